"""End-to-end cases of partitioned hard disks: every FAT volume, each path led
by the drive letter DOS gives it (fixtures: tests/partition_fixtures.py), and
of FAT volumes of other layouts (tests/fat_layout_fixtures.py)."""
from containers import CONTAINERS, entry_line, unreadable, zip_of
from fat_layout_fixtures import long_folders
from harness import File

C = b"(compack-ed)"
E = b"(exe2com-ed)"
B = b"(exe2com-ed and compack-ed)"


def count_line(n):
    if n == 0:
        return b"\nThere are no (compack-ed or/and exe2com-ed) files.\n"
    if n == 1:
        return b"\nThere is 1 (compack-ed or/and exe2com-ed) file.\n"
    return b"\nThere are %d (compack-ed or/and exe2com-ed) files.\n" % n


HDD = File(CONTAINERS["hdd.img"])
# C: first, the logical drives D: and E:, then the other primary F:.
HDD_ENTRIES = [(b"C:/DOS/ZAP.COM", b"C:/DOS/ZAP.COM", C),
               (b"D:/UTIL/ZAP2.COM", b"D:/UTIL/ZAP2.COM", E),
               (b"D:/UTILPA~1.COM", b"D:/Util Pack.com", B),
               (b"E:/GAME.COM", b"E:/GAME.COM", B),
               (b"F:/LAST.COM", b"F:/LAST.COM", C)]


def dos_style(text):
    return text.upper().replace(b"/", b"\\")


# A ZIP holding the small disk, and beside it an entry whose stored name
# begins like a drive: only a disk's volumes have drive letters.
PACKED = b"\xe9" + bytes(600) + b"!too short memories"
DISK_ZIP = zip_of([("DISKS/HDD.IMG", CONTAINERS["hdd_small.img"]), ("C:/PAC.COM", PACKED)])

PARTITION_CASES = [
    dict(name="-a: every FAT volume of a hard disk, in the order DOS letters them",
         tree={"disks/hdd.img": HDD}, args=["-a", "disks"],
         stdout=b"".join(entry_line(b"disks/", b"hdd.img", short.lower(), label)
                         for short, _, label in HDD_ENTRIES),
         stderr=count_line(5)),
    dict(name="-a -m: the drive letters as DOS prints them",
         tree={"disks/hdd.img": HDD}, args=["-a", "-m", "disks"],
         stdout=b"".join(entry_line(b"DISKS\\", b"HDD.IMG", dos_style(short), label)
                         for short, _, label in HDD_ENTRIES),
         stderr=count_line(5)),
    dict(name="-a -t: the drive letters as DOS writes them, the names as stored",
         tree={"Disks/HDD.img": HDD}, args=["-a", "-t", "disks"],
         stdout=b"".join(entry_line(b"Disks/", b"HDD.img", stored, label)
                         for _, stored, label in HDD_ENTRIES),
         stderr=count_line(5)),
    dict(name="-a: a hard disk inside a ZIP, beside an entry named like a drive",
         tree={"c/disks.zip": File(DISK_ZIP)}, args=["-a", "c"],
         stdout=entry_line(b"c/", b"disks.zip", b"disks/hdd.img:c:/zap.com", C)
         + entry_line(b"c/", b"disks.zip", b"disks/hdd.img:d:/zap2.com", E)
         + entry_line(b"c/", b"disks.zip", b"c?/pac.com", C),
         stderr=count_line(3)),
    dict(name="-a: a chain of extended boot records that loops: the volumes before it stand",
         tree={"c/loop.img": File(CONTAINERS["hdd_loop.img"])}, args=["-a", "c"],
         stdout=entry_line(b"c/", b"loop.img", b"c:/zap.com", C)
         + entry_line(b"c/", b"loop.img", b"d:/zap2.com", E),
         stderr=unreadable(b"c/loop.img") + count_line(2)),
    dict(name="-a: a PC-98 hard disk of 1024-byte sectors, its geometry parted's",
         tree={"c/pc98.img": File(CONTAINERS["pc98.img"])}, args=["-a", "c"],
         stdout=entry_line(b"c/", b"pc98.img", b"c:/a.com", C)
         + entry_line(b"c/", b"pc98.img", b"d:/b.com", E),
         stderr=count_line(2)),
    dict(name="-a --json: each volume's path with its drive letter, as stored",
         tree={"c/hdd.img": File(CONTAINERS["hdd_small.img"])}, args=["-a", "--json", "c"],
         stdout=b'{"path": "c/hdd.img", "entry": ["C:/ZAP.COM"], "mark": "compack", "size": 3000}\n'
         b'{"path": "c/hdd.img", "entry": ["D:/ZAP2.COM"], "mark": "exe2com", "size": 700}\n'
         b'{"count": 2}\n',
         paths=[[b"c/hdd.img", b"C:/ZAP.COM"], [b"c/hdd.img", b"D:/ZAP2.COM"]]),
    dict(name="-a: a GPT disk's FAT volumes in table order, an EFI system partition's too",
         tree={"c/gpt.img": File(CONTAINERS["gpt.img"])}, args=["-a", "c"],
         stdout=entry_line(b"c/", b"gpt.img", b"c:/dos/zap.com", C)
         + entry_line(b"c/", b"gpt.img", b"d:/efi/boot/zap2.com", E)
         + entry_line(b"c/", b"gpt.img", b"e:/game.com", B),
         stderr=count_line(3)),
    dict(name="-a -t: a GPT disk's drive letters as DOS writes them",
         tree={"c/GPT.IMG": File(CONTAINERS["gpt.img"])}, args=["-a", "-t", "c"],
         stdout=entry_line(b"c/", b"GPT.IMG", b"C:/DOS/ZAP.COM", C)
         + entry_line(b"c/", b"GPT.IMG", b"D:/EFI/BOOT/ZAP2.COM", E)
         + entry_line(b"c/", b"GPT.IMG", b"E:/GAME.COM", B),
         stderr=count_line(3)),
    dict(name="-a: a GPT disk of one FAT volume names no drive",
         tree={"c/one.img": File(CONTAINERS["gpt_one.img"])}, args=["-a", "c"],
         stdout=entry_line(b"c/", b"one.img", b"zap.com", C), stderr=count_line(1)),
    dict(name="-a: a GPT disk whose primary header is damaged: the backup's table",
         tree={"c/header.img": File(CONTAINERS["gpt_header.img"])}, args=["-a", "c"],
         stdout=entry_line(b"c/", b"header.img", b"c:/zap.com", C)
         + entry_line(b"c/", b"header.img", b"d:/zap2.com", E),
         stderr=count_line(2)),
    dict(name="-a: a GPT disk whose primary entry array is damaged: the backup's table",
         tree={"c/array.img": File(CONTAINERS["gpt_array.img"])}, args=["-a", "c"],
         stdout=entry_line(b"c/", b"array.img", b"c:/zap.com", C)
         + entry_line(b"c/", b"array.img", b"d:/zap2.com", E),
         stderr=count_line(2)),
    dict(name="-a: a GPT disk whose both headers are damaged",
         tree={"c/both.img": File(CONTAINERS["gpt_both.img"])}, args=["-a", "c"],
         stdout=b"", stderr=unreadable(b"c/both.img") + count_line(0)),
    dict(name="-a: an MBR disk whose volumes have four and three FATs",
         tree={"c/fats.img": File(CONTAINERS["hdd_fats.img"])}, args=["-a", "c"],
         stdout=entry_line(b"c/", b"fats.img", b"c:/zap.com", C)
         + entry_line(b"c/", b"fats.img", b"d:/zap2.com", E),
         stderr=count_line(2)),
    dict(name="-a: a floppy of three FATs",
         tree={"c/fats3.img": File(CONTAINERS["fats3.img"])}, args=["-a", "c"],
         stdout=entry_line(b"c/", b"fats3.img", b"pac.com", C), stderr=count_line(1)),
    dict(name="-a: a floppy of 2048-byte sectors whose root count ends inside a sector",
         tree={"c/big.img": File(CONTAINERS["sectors2048.img"])}, args=["-a", "c"],
         stdout=entry_line(b"c/", b"big.img", b"pac.com", C)
         + entry_line(b"c/", b"big.img", b"games/zap.com", E),
         stderr=count_line(2)),
    dict(name="-a: folders 40 deep on a floppy, then the file beside the first",
         tree={"c/deep.img": File(CONTAINERS["deep.img"])}, args=["-a", "c"],
         stdout=entry_line(b"c/", b"deep.img", b"d/" * 40 + b"zap.com", E)
         + entry_line(b"c/", b"deep.img", b"pac.com", C),
         stderr=count_line(2)),
    dict(name="-a: a long path of 1,062 bytes: the 8.3 one named",
         tree={"c/long.img": File(CONTAINERS["long_path.img"])}, args=["-a", "c"],
         stdout=entry_line(b"c/", b"long.img", b"longfo~1/" * 5 + b"zap.com", E)
         + entry_line(b"c/", b"long.img", b"pac.com", C),
         stderr=count_line(2)),
    dict(name="-a -t: a long path of 1,062 bytes is too long, as much of it as fits told; "
         "the walk goes on",
         tree={"c/long.img": File(CONTAINERS["long_path.img"])}, args=["-a", "-t", "c"],
         stdout=entry_line(b"c/", b"long.img", b"PAC.COM", C),
         stderr=b"  Path too long: c/long.img{"
         + ("/".join(long_folders()) + "/Zap.com").encode()[:1023] + b"}\n" + count_line(1)),
]
