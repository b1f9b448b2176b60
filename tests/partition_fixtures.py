"""Partitioned hard disks for the end-to-end table, made with sfdisk, GNU parted,
mkfs.fat --offset and mtools:

- hdd.img (64 MB): a primary FAT16 (C:, DOS/ZAP.COM), an extended partition
  with two logical drives (D:, UTIL/ZAP2.COM and the long name "Util Pack.com";
  E:, GAME.COM), and a second primary (F:, LAST.COM), which DOS letters last.
- hdd_small.img (8 MB): a primary (C:, ZAP.COM) and one logical drive (D:,
  ZAP2.COM), small enough to be held inside a ZIP.
- hdd_loop.img: hdd_small.img whose logical drive's record links to a
  record that links to itself.
- pc98.img (16 MB): a PC-98 table (parted's) of two FAT16 volumes of
  1024-byte sectors (C:, A.COM; D:, B.COM).
- hdd_fats.img (16 MB): an MBR of two FAT volumes, the first of four FATs
  (C:, ZAP.COM), the second of three (D:, ZAP2.COM).
- gpt.img (24 MB): a GUID partition table (sfdisk's): a basic data FAT
  volume (C:, DOS/ZAP.COM), a Linux partition, an EFI system partition
  (D:, EFI/BOOT/ZAP2.COM), a basic data FAT volume (E:, GAME.COM); 7z lists
  its four partitions.
- gpt_one.img (4 MB): one basic data FAT volume (ZAP.COM).
- gpt_small.img (8 MB): a basic data FAT volume (C:, ZAP.COM) and an EFI
  system partition (D:, ZAP2.COM); gpt_header.img, gpt_array.img and
  gpt_both.img are it with a byte changed in the primary header, in the
  primary entry array, in both headers.
"""
import json
import os
import shutil
import struct
import subprocess
import tempfile

MB = 1 << 20


def _run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def _put_file(work, image, offset, path, data):
    """`data` as `path` ("DOS/ZAP.COM") on the volume at byte `offset`."""
    local = os.path.join(work, "file")
    with open(local, "wb") as f:
        f.write(data)
    target = "%s@@%d" % (image, offset)
    folders = path.split("/")[:-1]
    for depth in range(1, len(folders) + 1):
        subprocess.run(["mmd", "-D", "s", "-i", target, "::" + "/".join(folders[:depth])],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _run("mcopy", "-i", target, local, "::" + path)


def _mbr_disk(work, image, megabytes, layout, files):
    """A disk of `layout` (sfdisk's script) whose FAT partitions, in table
    order (primaries, then logical drives), get `files`: a list of
    {path: bytes} each (None for a partition left alone; "mkfs.fat": the
    options it is made with)."""
    with open(image, "wb") as f:
        f.truncate(megabytes * MB)
    subprocess.run(["sfdisk", "-q", image], input=layout.encode(), check=True,
                   stdout=subprocess.DEVNULL)
    table = json.loads(subprocess.run(["sfdisk", "-J", image], stdout=subprocess.PIPE,
                                      check=True).stdout)["partitiontable"]["partitions"]
    volumes = [p for p in table if p["type"] != "5"]
    for partition, contents in zip(volumes, files):
        if contents is None:
            continue
        options = contents.pop("mkfs.fat", [])
        _run("mkfs.fat", *options, "--offset", str(partition["start"]), image,
             str(partition["size"] // 2))
        for path, data in contents.items():
            _put_file(work, image, partition["start"] * 512, path, data)
    return image


BASIC_DATA = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"
EFI_SYSTEM = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B"
LINUX_DATA = "0FC63DAF-8483-4772-8E79-3D69D8477DE4"


def _gpt_disks(work, out, compack, exe2com, both):
    gpt = os.path.join(out, "gpt.img")
    _mbr_disk(work, gpt, 24,
              "label: gpt\nlabel-id: 7A710003-0000-4000-8000-000000000001\n"
              "2048,6M,%s\n,2M,%s\n,6M,%s\n,,%s\n" % (BASIC_DATA, LINUX_DATA, EFI_SYSTEM,
                                                        BASIC_DATA),
              [{"DOS/ZAP.COM": compack}, None, {"EFI/BOOT/ZAP2.COM": exe2com},
               {"GAME.COM": both}])
    listed = subprocess.run(["7z", "l", "-slt", gpt], stdout=subprocess.PIPE, check=True).stdout
    assert listed.count(b"\nPath = ") == 5, "7z lists the table and its four partitions"
    _mbr_disk(work, os.path.join(out, "gpt_one.img"), 4,
              "label: gpt\nlabel-id: 7A710003-0000-4000-8000-000000000002\n2048,,%s\n"
              % BASIC_DATA, [{"ZAP.COM": compack}])
    small = _mbr_disk(work, os.path.join(out, "gpt_small.img"), 8,
                      "label: gpt\nlabel-id: 7A710003-0000-4000-8000-000000000003\n"
                      "2048,3M,%s\n,,%s\n" % (BASIC_DATA, EFI_SYSTEM),
                      [{"ZAP.COM": compack}, {"ZAP2.COM": exe2com}])
    with open(small, "rb") as f:
        disk = f.read()
    last_header = len(disk) - 512
    for name, places in (("gpt_header.img", [512 + 56]), ("gpt_array.img", [1024 + 128 + 56]),
                         ("gpt_both.img", [512 + 56, last_header + 56])):
        damaged = bytearray(disk)
        for at in places:  # a byte of the disk's GUID, or of a partition's own
            damaged[at] ^= 0x01
        with open(os.path.join(out, name), "wb") as f:
            f.write(damaged)


def write_disks(out, compack, exe2com, both):
    work = tempfile.mkdtemp()
    _mbr_disk(work, os.path.join(out, "hdd.img"), 64,
              "label: dos\nlabel-id: 0x7a710001\n2048,16M,6\n,32M,5\n,,6\n,16M,6\n,,6\n",
              [{"DOS/ZAP.COM": compack}, {"LAST.COM": compack},
               {"UTIL/ZAP2.COM": exe2com, "Util Pack.com": both}, {"GAME.COM": both}])
    small = _mbr_disk(work, os.path.join(out, "hdd_small.img"), 8,
                      "label: dos\nlabel-id: 0x7a710002\n2048,3M,6\n,,5\n,,6\n",
                      [{"ZAP.COM": compack}, {"ZAP2.COM": exe2com}])
    with open(small, "rb") as f:
        disk = bytearray(f.read())
    # A second record in the gap before D:, linked from D:'s, that links to
    # itself.
    extended = struct.unpack_from("<I", disk, 446 + 16 + 8)[0]
    first, second = extended * 512, (extended + 1) * 512
    struct.pack_into("<BxxxII", disk, first + 446 + 16 + 4, 0x05, 1, 1)
    struct.pack_into("<BxxxII", disk, second + 446 + 16 + 4, 0x05, 1, 1)
    disk[second + 510:second + 512] = b"\x55\xaa"
    with open(os.path.join(out, "hdd_loop.img"), "wb") as f:
        f.write(disk)

    _mbr_disk(work, os.path.join(out, "hdd_fats.img"), 16,
              "label: dos\nlabel-id: 0x7a710004\n2048,6M,6\n,,6\n",
              [{"mkfs.fat": ["-f", "4"], "ZAP.COM": compack},
               {"mkfs.fat": ["-f", "3"], "ZAP2.COM": exe2com}])
    _gpt_disks(work, out, compack, exe2com, both)

    pc98 = os.path.join(out, "pc98.img")
    with open(pc98, "wb") as f:
        f.truncate(16 * MB)
    _run("parted", "-s", pc98, "mklabel", "pc98", "mkpart", "primary", "fat16", "1MiB", "8MiB",
         "mkpart", "primary", "fat16", "8MiB", "15MiB")
    # mkfs.fat counts --offset in the volume's own sectors.
    for offset in (1024, 8192):
        _run("mkfs.fat", "-S", "1024", "--offset", str(offset), pc98, "7168")
    _put_file(work, pc98, 1 * MB, "A.COM", compack)
    _put_file(work, pc98, 8 * MB, "B.COM", exe2com)
    shutil.rmtree(work)
