"""The PC-98 and preservation floppy images among the containers (container_fixtures.py calls
write_images): a PC-98 2HD floppy (77 cylinders, 2 heads, 8 sectors of 1024 bytes) made by
mkfs.fat and mcopy, as it is (.hdm), behind an Anex86 header (.fdi), as D88 track records
(.d88, .d77, .d68) and as ImageDisk tracks (.imd); hard disks of one FAT volume behind Anex86
(.hdi) and T98-Next (.nhd) headers, and the same with a PC-98 partition table made by parted;
and damaged and cut-off forms of each. The headers and records are written here, byte by byte.

Every floppy holds PAC.COM (compack-ed), GAMES/EXE2.COM (exe2com-ed) and FILL.COM, compack-ed
and starting with a whole sector of 0xE9, which ImageDisk keeps as one byte.
"""
import os
import shutil
import struct
import subprocess
import tempfile
import zipfile

SECTOR = 1024
SECTORS = 8
HEADS = 2
CYLINDERS = 77
TRACK = SECTOR * SECTORS
# The order the sectors lie in on each track, as a formatter interleaves them.
INTERLEAVE = [1, 4, 7, 2, 5, 8, 3, 6]


def run(*command, cwd=None, input=None):
    subprocess.run(command, cwd=cwd, input=input, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def fat_disk(work, name, mkfs_options, blocks, files, offset=0):
    """A FAT volume made by mkfs.fat over `blocks` KiB (at `offset` bytes of a disk already
    there), holding `files` ({path: bytes}, folders made as needed): the disk's bytes."""
    path = os.path.join(work, name)
    if offset:
        run("mkfs.fat", "--offset", str(offset // 512), *mkfs_options, path, str(blocks))
    else:
        run("mkfs.fat", "-C", *mkfs_options, path, str(blocks))
    image = path + ("@@%d" % offset if offset else "")
    folders = set()
    for inner, data in files.items():
        folder = os.path.dirname(inner)
        if folder and folder not in folders:
            run("mmd", "-i", image, "::" + folder)
            folders.add(folder)
        source = os.path.join(work, "file")
        with open(source, "wb") as f:
            f.write(data)
        run("mcopy", "-i", image, source, "::" + inner)
    with open(path, "rb") as f:
        return f.read()


def anex86_header(size, sector, sectors, heads, cylinders, kind=0x90, header=4096):
    fields = struct.pack("<8I", 0, kind, header, size, sector, sectors, heads, cylinders)
    return fields.ljust(header, b"\0")


def nhd_header(cylinders, heads, sectors, sector, header=512):
    fields = b"T98HDDIMAGE.R0\0".ljust(0x110, b"\0")
    fields += struct.pack("<IIHHH", header, cylinders, heads, sectors, sector)
    return fields.ljust(header, b"\0")


def tracks_of(disk):
    """(cylinder, head, [(number, bytes)] in the interleaved order) for every track."""
    for cylinder in range(len(disk) // (HEADS * TRACK)):
        for head in range(HEADS):
            start = (cylinder * HEADS + head) * TRACK
            yield cylinder, head, [(r, disk[start + (r - 1) * SECTOR:start + r * SECTOR])
                                   for r in INTERLEAVE]


def d88(disk, count_of=None, extra=None):
    """The disk as a D88 image: a header of 164 track offsets, each track its sector records
    in the interleaved order. `count_of`(track, record) gives the sector count a record says
    in place of its track's; `extra`
    adds one more record (cylinder, head, number, bytes) at the end of its track."""
    tracks = []
    for cylinder, head, sectors in tracks_of(disk):
        if extra and extra[:2] == (cylinder, head):
            sectors = sectors + [(extra[2], extra[3])]
        records = b""
        for index, (number, data) in enumerate(sectors):
            said = len(sectors) if count_of is None else count_of(len(tracks), index)
            records += struct.pack("<4BHBBB5xH", cylinder, head, number, 3, said, 0, 0, 0,
                                   len(data)) + data
        tracks.append(records)
    offsets = []
    at = 0x2B0
    for records in tracks:
        offsets.append(at)
        at += len(records)
    offsets += [0] * (164 - len(offsets))
    header = bytes(17) + bytes(9) + bytes([0, 0x20]) + struct.pack("<I", at)
    return header + struct.pack("<164I", *offsets) + b"".join(tracks)


def imd(disk, size_code=3, record_type=None, repeat=None):
    """The disk as an ImageDisk image: the heads of each cylinder in reverse order, sectors
    in the interleaved order, sectors of one repeated byte kept as that byte, the last
    sector of the disk (free space) unavailable, and cylinder 1 head 1 with cylinder and
    head maps. `record_type` replaces the first record's type; `repeat` writes that
    track a second time."""
    out = bytearray(b"IMD 1.18: 20/12/2026 12:00:00\r\nA PC-98 2HD floppy\x1a")
    listed = []
    for cylinder, head, sectors in tracks_of(disk):
        listed.insert(len(listed) - head, (cylinder, head, sectors))
    if repeat:
        listed.append(next(t for t in listed if t[:2] == repeat))
    for cylinder, head, sectors in listed:
        maps = cylinder == 1 and head == 1
        out += bytes([3, cylinder, head | (0xC0 if maps else 0), len(sectors), size_code])
        out += bytes(number for number, _ in sectors)
        if maps:
            out += bytes([cylinder] * len(sectors)) + bytes([head] * len(sectors))
        for number, data in sectors:
            last = (cylinder + 1) * HEADS * TRACK == len(disk) and head == HEADS - 1 \
                and number == SECTORS
            if last:
                assert not any(data), "the disk's last sector is free"
                out += b"\0"
            elif data == bytes([data[0]]) * len(data):
                out += bytes([2, data[0]])
            else:
                out += b"\1" + data
    if record_type is not None:
        first_record = out.index(b"\x1a") + 1 + 5 + SECTORS
        out[first_record] = record_type
    return bytes(out)


def write_images(out, compack, exe2com):
    work = tempfile.mkdtemp()

    def put(name, data):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)

    files = {"PAC.COM": compack, "GAMES/EXE2.COM": exe2com,
             "FILL.COM": b"\xe9" * SECTOR + compack}
    floppy = fat_disk(work, "2hd", ["-S", "1024", "-g", "2/8", "-f", "2", "-r", "192", "-s", "1",
                                    "-M", "0xFE"], SECTOR * SECTORS * HEADS * CYLINDERS // 1024,
                      files)
    assert len(floppy) == 1261568
    size = len(floppy)
    put("pc98.hdm", floppy)
    put("pc98.fdi", anex86_header(size, SECTOR, SECTORS, HEADS, CYLINDERS) + floppy)
    # The header's size one sector short of its shape; the disk cut one sector short.
    put("badsize.fdi", anex86_header(size - SECTOR, SECTOR, SECTORS, HEADS, CYLINDERS) + floppy)
    put("cut.fdi", anex86_header(size, SECTOR, SECTORS, HEADS, CYLINDERS) + floppy[:-SECTOR])

    whole_d88 = d88(floppy)
    for suffix in ("d88", "d77", "d68"):
        put("pc98." + suffix, whole_d88)
    put("cut.d88", whole_d88[:-SECTOR])
    # The tracks past the last pointed at the disk's end, as some writers leave them.
    end_pointed = bytearray(whole_d88)
    for track in range(CYLINDERS * HEADS, 164):
        struct.pack_into("<I", end_pointed, 0x20 + 4 * track, len(whole_d88))
    put("endpointed.d88", bytes(end_pointed))
    # A track whose third record says it has 9 sectors; a track holding sector 5 twice; the
    # second track's offset past the disk's end.
    put("badcount.d88", d88(floppy, lambda track, index: 9 if (track, index) == (3, 2)
                            else SECTORS))
    put("twice.d88", d88(floppy, extra=(2, 0, 5, bytes(SECTOR))))
    past = bytearray(whole_d88)
    past[0x24:0x28] = struct.pack("<I", len(whole_d88) + 16)
    put("badtrack.d88", bytes(past))

    whole_imd = imd(floppy)
    put("pc98.imd", whole_imd)
    put("cut.imd", whole_imd[:-SECTOR // 2])
    put("badcode.imd", imd(floppy, size_code=7))
    put("badrecord.imd", imd(floppy, record_type=9))
    put("twice.imd", imd(floppy, repeat=(5, 1)))
    # The ImageDisk floppy inside a ZIP.
    with zipfile.ZipFile(os.path.join(out, "floppies.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("disks/PC98.IMD", whole_imd)

    # Hard disks of 4 MiB, 8 heads of 32 sectors, one FAT16 volume on the whole disk: 512-byte
    # sectors, and 256-byte ones (the same volume's fields in sectors of half the size).
    hard = fat_disk(work, "hard", ["-F", "16", "-s", "1"], 4096, {"PAC.COM": compack,
                                                                  "UTIL/EXE2.COM": exe2com})
    put("pc98.hdi", anex86_header(len(hard), 512, 32, 8, 32, kind=0) + hard)
    put("cut.hdi", anex86_header(len(hard), 512, 32, 8, 32, kind=0) + hard[:-512])
    put("pc98.nhd", nhd_header(32, 8, 32, 512) + hard)
    put("cut.nhd", nhd_header(32, 8, 32, 512) + hard[:-512])
    put("nosignature.nhd", b"X98" + (nhd_header(32, 8, 32, 512) + hard)[3:])
    half = bytearray(hard)
    struct.pack_into("<HBH", half, 11, 256, half[13] * 2, struct.unpack_from("<H", half, 14)[0] * 2)
    struct.pack_into("<H", half, 19, struct.unpack_from("<H", half, 19)[0] * 2)
    struct.pack_into("<H", half, 22, struct.unpack_from("<H", half, 22)[0] * 2)
    put("sector256.hdi", anex86_header(len(half), 256, 32, 8, 64, kind=0) + bytes(half))

    # The same files in the one partition of a PC-98 partition table made by parted (4 heads
    # of 32 sectors, as parted takes a file's shape), its volume at 1 MiB.
    partitioned = os.path.join(work, "partitioned")
    with open(partitioned, "wb") as f:
        f.truncate(8 << 20)
    run("parted", "-s", partitioned, "mklabel", "pc98", "mkpart", "primary", "fat16", "1MiB",
        "100%")
    disk = fat_disk(work, "partitioned", ["-F", "16", "-s", "1"], 7 * 1024,
                    {"PAC.COM": compack, "UTIL/EXE2.COM": exe2com}, offset=1 << 20)
    put("parted.hdi", anex86_header(len(disk), 512, 32, 4, 128, kind=0) + disk)
    put("parted.nhd", nhd_header(128, 4, 32, 512) + disk)
    shutil.rmtree(work)
