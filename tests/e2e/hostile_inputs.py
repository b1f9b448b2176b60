"""Hostile inputs for -a, each made here in a few KB: bombs that decode to
gigabytes, a FAT image whose files share one looping chain, names that
would forge lines and entry paths too long to print.
Each row: a name, a function that makes the files in a folder, the words
after -a, and the output the run must give; every run must end within
TIME_LIMIT seconds and PEAK_RSS_LIMIT_KIB."""
import bz2
import io
import lzma
import os
import struct
import subprocess
import sys
import tarfile
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "samples"))
from comfile import EXE2COM, com_image  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "encoders"))
import teledisk  # noqa: E402

TIME_LIMIT = 2.0
PEAK_RSS_LIMIT_KIB = 512 * 1024
MIB = 1 << 20
GIB = 1 << 30
MARKED = com_image(1000, EXE2COM)
TOO_BIG = b"  Archive too big to search: "
E = b"(exe2com-ed)"


def write(folder, name, data):
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def tar_header(name, size):
    info = tarfile.TarInfo(name)
    info.size = size
    return info.tobuf(format=tarfile.GNU_FORMAT)


def tar_tail(name, data):
    """A file's header and padded data, then the end of the archive."""
    padding = b"\0" * (-len(data) % 512)
    return tar_header(name, len(data)) + data + padding + b"\0" * 1024


def xz_with_dictionary(data, dictionary_code, crc_made_again=True):
    """An xz stream of `data` whose block header declares the LZMA2
    dictionary of `dictionary_code` (40 is 4 GiB less one; more is no
    size), its CRC made again unless told otherwise."""
    stream = bytearray(lzma.compress(data, format=lzma.FORMAT_XZ, check=lzma.CHECK_NONE,
                                     filters=[{"id": lzma.FILTER_LZMA2, "preset": 0}]))
    header_size = (stream[12] + 1) * 4
    header = stream[12:12 + header_size]
    # The LZMA2 filter's one property byte is the last before the padding.
    assert header[2] == 0x21 and header[3] == 1, "one LZMA2 filter, flags as expected"
    header[4] = dictionary_code
    if crc_made_again:
        header[-4:] = struct.pack("<I", zlib.crc32(bytes(header[:-4])))
    stream[12:12 + header_size] = header
    return bytes(stream)


def make_xz_bomb(folder, count=1):
    """A .tar.xz: 2 GiB of zeros as one entry, then a marked m.com; each
    of its concatenated streams declares a 3 GiB dictionary."""
    zeros = xz_with_dictionary(b"\0" * (256 * MIB), 39)
    stream = (xz_with_dictionary(tar_header("zeros.bin", 2 * GIB), 39) + zeros * 8
              + xz_with_dictionary(tar_tail("m.com", MARKED), 39))
    for number in range(count):
        write(folder, "bomb%d.tar.xz" % number, stream)


def make_dictionary_bombs(folder):
    """In a few hundred bytes each: a .tar.xz whose one block declares a
    3 GiB dictionary; one of two streams, the second declaring it; and a
    ZIP storing a marked a.com, then such a .tar.xz."""
    marked_tar = tar_tail("m.com", MARKED)
    write(folder, "dict.tar.xz", xz_with_dictionary(marked_tar, 39))
    first = tar_header("a.com", len(MARKED)) + MARKED + b"\0" * (-len(MARKED) % 512)
    write(folder, "second.tar.xz", xz_with_dictionary(first, 20) + xz_with_dictionary(marked_tar, 39))
    write(folder, "inside.zip", zip_of([("a.com", MARKED),
                                       ("dict.tar.xz", xz_with_dictionary(marked_tar, 39))]))


def make_damaged_xz_headers(folder):
    """xz files whose one block header is damage, not a dictionary too
    big: one declaring a dictionary byte that is no size (41), as a
    .tar.xz and around one file; one declaring 3 GiB with a CRC that does
    not match."""
    marked_tar = tar_tail("m.com", MARKED)
    write(folder, "nosize.tar.xz", xz_with_dictionary(marked_tar, 41))
    write(folder, "m.com.xz", xz_with_dictionary(MARKED, 41))
    write(folder, "crc.tar.xz", xz_with_dictionary(marked_tar, 39, crc_made_again=False))


def make_xz9_archives(folder):
    """16 .tar.xz made by xz -9 (a 64 MiB dictionary, kept since xz reads
    from a pipe), each 48 MiB of zeros to fill it, then a marked m.com:
    walked all at once, their dictionaries would take 768 MiB."""
    tar = tar_header("zeros.bin", 48 * MIB) + b"\0" * (48 * MIB) + tar_tail("m.com", MARKED)
    packed = subprocess.run(["xz", "-9", "-c"], input=tar, stdout=subprocess.PIPE,
                            check=True).stdout
    for number in range(16):
        write(folder, "a%02d.tar.xz" % number, packed)


def make_bzip2_bomb(folder):
    """A .tar.bz2 of concatenated streams: 32 GiB of zeros, then m.com."""
    zeros = bz2.compress(b"\0" * (32 * MIB), 1)
    write(folder, "bomb.tar.bz2", bz2.compress(tar_header("zeros.bin", 32 * GIB)) + zeros * 1024
          + bz2.compress(tar_tail("m.com", MARKED)))


def make_solid_7z(folder):
    """A solid 7z whose first entry is 1 GiB of zeros, then m.com, both in
    one block (7z would start a new one after the zeros at -mx=1): 7z reads
    the zeros from a sparse file, so nothing big is written."""
    work = os.path.join(folder, "work")
    os.mkdir(work)
    with open(os.path.join(work, "a.bin"), "wb") as zeros:
        zeros.truncate(GIB)
    write(work, "m.com", MARKED)
    subprocess.run(["7z", "a", "-bd", "-ms=4g", "-mmt=off", "-mx=1", os.path.join(folder, "solid.7z"),
                    "a.bin", "m.com"], cwd=work, check=True, stdout=subprocess.DEVNULL)
    os.remove(os.path.join(work, "a.bin"))
    os.remove(os.path.join(work, "m.com"))
    os.rmdir(work)


def seven_zip_number(value):
    """7z's number: the first byte's leading ones count the bytes after it."""
    for extra in range(8):
        if value < 1 << (7 * (extra + 1)):
            return (bytes([(0xFF00 >> extra) & 0xFF | value >> (8 * extra)])
                    + value.to_bytes(8, "little")[:extra])
    return b"\xff" + value.to_bytes(8, "little")


def make_million_7z(folder):
    """A 7z header of 1,048,576 empty files named a.com (12 MB): read, and
    every one tested, within the time and memory."""
    count = 1 << 20
    names = b"\0" + ("a.com".encode("utf-16-le") + b"\0\0") * count
    every = b"\xff" * (count // 8)
    number = seven_zip_number
    header = (b"\x01\x05" + number(count) + b"\x0e" + number(len(every)) + every + b"\x0f"
              + number(len(every)) + every + b"\x11" + number(len(names)) + names + b"\x00\x00")
    tail = struct.pack("<QQI", 0, len(header), zlib.crc32(header))
    write(folder, "million.7z", b"7z\xbc\xaf\x27\x1c\x00\x04" + struct.pack("<I", zlib.crc32(tail))
          + tail + header)


def zip_of(entries, method=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as archive:
        for name, data in entries:
            archive.writestr(name, data)
    return buffer.getvalue()


def nested_zip(levels):
    """A ZIP of 16 copies of a ZIP of 16 copies ... of a marked .COM."""
    inner = zip_of([("M%02d.COM" % n, MARKED) for n in range(16)])
    for _ in range(levels - 1):
        inner = zip_of([("Z%02d.ZIP" % n, inner) for n in range(16)])
    return inner


def make_nested_zips(levels):
    return lambda folder: write(folder, "nest.zip", nested_zip(levels))


def fat16_looping_image():
    """A FAT16 floppy-style volume of 4,100 clusters of 512 bytes whose
    root holds 65,520 files, all starting at cluster 2 and as long as the
    volume, where the chain goes 2 -> 3 -> 2."""
    sector = 512
    root_entries = 65520
    fat_sectors = 17  # 4,102 entries of 2 bytes
    clusters = 4100
    root_sectors = root_entries * 32 // sector
    total = 1 + fat_sectors + root_sectors + clusters
    boot = bytearray(sector)
    boot[0:3] = b"\xeb\x3c\x90"
    boot[3:11] = b"MSDOS5.0"
    struct.pack_into("<HBHBHHBHHHII", boot, 11, sector, 1, 1, 1, root_entries, total, 0xF8,
                     fat_sectors, 32, 2, 0, 0)
    boot[510:512] = b"\x55\xaa"
    fat = bytearray(fat_sectors * sector)
    struct.pack_into("<HHHH", fat, 0, 0xFFF8, 0xFFFF, 3, 2)
    root = bytearray(root_sectors * sector)
    for number in range(root_entries):
        entry = ("F%05d  COM" % number).encode()
        struct.pack_into("<11sB14xHI", root, number * 32, entry, 0x20, 2, clusters * sector)
    data = bytearray(2 * sector)
    data[0] = 0xE9
    return bytes(boot + fat + root + data), total * sector


def make_fat_loop(folder):
    image, size = fat16_looping_image()
    path = os.path.join(folder, "loop.img")
    with open(path, "wb") as out:
        out.write(image)
        out.truncate(size)  # the clusters after the first two are a hole


FORGING_NAMES = [b"nl\n/srv/fake.com    (exe2com-ed)\nq/z.com", b"\x1b[1A\x1b[2Kesc.com",
                 b"cr\rHIDDEN.com", b"b.zip:c.com", b"del\x7f.com", b"br{a}.com"]
FORGED_AS = [b"nl?/srv/fake.com    (exe2com-ed)?q/z.com", b"?[1a?[2kesc.com", b"cr?hidden.com",
             b"b.zip?c.com", b"del?.com", b"br?a?.com"]


def make_forging_names(folder):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name in FORGING_NAMES:
            archive.writestr(name.decode("latin-1"), MARKED)
    write(folder, "names.zip", buffer.getvalue())


def make_disagreeing_names(folder):
    """A ZIP whose first local header names readme.txt where the central
    record names EVILXX.COM (both ten bytes), then a plain OTHER.COM."""
    data = zip_of([("EVILXX.COM", MARKED), ("OTHER.COM", MARKED)])
    write(folder, "names.zip", data.replace(b"EVILXX.COM", b"readme.txt", 1))


def make_shared_local_header(folder):
    """A ZIP of one deflated 1 MiB marked .COM and three central records,
    A.COM, B.COM and C.COM, that all point at its local header."""
    image = com_image(MIB, EXE2COM)
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    coded = packer.compress(image) + packer.flush()
    crc = zlib.crc32(image)
    local_name = b"A.COM"
    local = struct.pack("<4s5H3I2H", b"PK\3\4", 20, 0, 8, 0, 0, crc, len(coded), len(image),
                        len(local_name), 0) + local_name + coded
    records = b"".join(struct.pack("<4s6H3I5H2I", b"PK\1\2", 20, 20, 0, 8, 0, 0, crc, len(coded),
                                   len(image), len(name), 0, 0, 0, 0, 0x20, 0) + name
                       for name in (b"A.COM", b"B.COM", b"C.COM"))
    end = struct.pack("<4s4H2IH", b"PK\5\6", 0, 0, 3, 3, len(records), len(local), 0)
    write(folder, "shared.zip", local + records + end)


def make_many_logical_drives(folder):
    """A disk whose extended partition chains 70 boot records, each naming
    a logical drive at the one FAT12 volume of the disk (at sector 100,
    holding A.COM): DOS has letters for 24 of them."""
    sector = 512
    disk = bytearray(100 * sector)
    struct.pack_into("<BxxxII", disk, 446 + 4, 0x05, 1, 115)
    disk[510:512] = b"\x55\xaa"
    for record in range(1, 71):
        at = record * sector
        struct.pack_into("<BxxxII", disk, at + 446 + 4, 0x06, 100 - record, 16)
        if record < 70:
            struct.pack_into("<BxxxII", disk, at + 446 + 16 + 4, 0x05, record, 1)
        disk[at + 510:at + 512] = b"\x55\xaa"
    write(folder, "disk.img", disk + fat12_volume_of_a_com())


def fat12_volume_of_a_com():
    """16 sectors: a FAT12 volume holding A.COM."""
    sector = 512
    volume = bytearray(16 * sector)
    volume[0:11] = b"\xeb\x3c\x90MSDOS5.0"
    struct.pack_into("<HBHBHHBH", volume, 11, sector, 1, 1, 1, 16, 16, 0xF8, 1)
    volume[sector:sector + 6] = b"\xf8\xff\xff\x03\xf0\xff"  # A.COM: clusters 2, 3
    struct.pack_into("<11sB14xHI", volume, 2 * sector, b"A       COM", 0x20, 2, len(MARKED))
    volume[3 * sector:3 * sector + len(MARKED)] = MARKED
    return volume


def make_many_gpt_entries(folder):
    """A GUID partition table of the most entries it may have, 1 MiB of
    them, each an EFI system partition at the one FAT12 volume of the disk:
    there are letters for 24 of them."""
    sector = 512
    efi_system = bytes.fromhex("28732AC11FF8D211BA4B00A0C93EC93B")
    count, volume_lba = 8192, 2 + 8192 * 128 // sector
    array = bytearray(count * 128)
    for index in range(count):
        array[index * 128:index * 128 + 16] = efi_system
        struct.pack_into("<QQ", array, index * 128 + 32, volume_lba, volume_lba + 15)
    disk_sectors = volume_lba + 16 + 1
    header = bytearray(92)
    struct.pack_into("<8sII8xQQQQ16xQIII", header, 0, b"EFI PART", 0x10000, 92, 1,
                     disk_sectors - 1, volume_lba, volume_lba + 15, 2, count, 128,
                     zlib.crc32(array))
    struct.pack_into("<I", header, 16, zlib.crc32(header))
    mbr = bytearray(sector)
    struct.pack_into("<BxxxII", mbr, 446 + 4, 0xEE, 1, disk_sectors - 1)
    mbr[510:512] = b"\x55\xaa"
    disk = mbr + header + bytes(sector - len(header)) + array + fat12_volume_of_a_com()
    write(folder, "gpt.img", disk + bytes(sector))


QCOW_CLUSTER = 1 << 16


def qcow2_image(l1_size=1, disk_bytes=64 * MIB, l2_entries=(), backing=b""):
    """A QCOW2 (version 3) image of 64 KiB clusters: its header (and the
    backing file's name), the L1 table in the second cluster naming one L2
    table in the third, whose first entries are `l2_entries`; what lies
    after the tables is written by the caller."""
    header = struct.pack(">IIQIIQIIQQIIQQQQII", 0x514649FB, 3, 104 if backing else 0,
                         len(backing), 16, disk_bytes, 0, l1_size, QCOW_CLUSTER, 0, 0, 0, 0,
                         0, 0, 0, 4, 104)
    image = bytearray((header + bytes(8) + backing).ljust(QCOW_CLUSTER, b"\0"))
    image += struct.pack(">Q", 2 * QCOW_CLUSTER).ljust(QCOW_CLUSTER, b"\0")
    image += b"".join(struct.pack(">Q", entry) for entry in l2_entries).ljust(QCOW_CLUSTER, b"\0")
    return image


def make_qcow2_large_l1(folder, count=4):
    """QCOW2 images whose L1 tables are 128 MiB (0x1000000 entries, for a
    disk of 8 PiB), each a sparse file of a few KB on disk."""
    for number in range(count):
        path = os.path.join(folder, "l1-%d.qcow2" % number)
        write(folder, "l1-%d.qcow2" % number, bytes(qcow2_image(0x1000000, 1 << 53)))
        os.truncate(path, QCOW_CLUSTER + 0x1000000 * 8)


def make_qcow2_hostile(folder):
    """A 128 MiB L1 table, L2 entries pointing past the image and into its
    header, a compressed cluster that deflates to 64 MiB, and two images
    each the other's backing file: side by side."""
    make_qcow2_large_l1(folder, 1)
    write(folder, "past-end.qcow2", bytes(qcow2_image(l2_entries=[1 << 40])))
    compressed = 1 << 62
    sectors_at = 62 - (16 - 8)
    write(folder, "in-header.qcow2",
          bytes(qcow2_image(l2_entries=[compressed | 3 << sectors_at | 64])))
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    bomb = packer.compress(bytes(64 * MIB)) + packer.flush()
    assert len(bomb) < 128 * 1024, "within the 256 sectors an entry can name"
    image = qcow2_image(l2_entries=[compressed | (len(bomb) // 512) << sectors_at
                                    | 3 * QCOW_CLUSTER])
    write(folder, "bomb.qcow2", bytes(image + bomb))
    write(folder, "a.qcow2", bytes(qcow2_image(backing=b"b.qcow2")))
    write(folder, "b.qcow2", bytes(qcow2_image(backing=b"a.qcow2")))


def unreadable_set(*names):
    return {b"  Archive can't be read: " + name for name in names}


def listed(text, label=E):
    """A default-listing line of a file in the folder searched: its text
    padded to 20 columns (a longer one gets one space), then the label."""
    return text + b" " * max(1, 20 - len(text)) + label + b"\n"


def make_teledisk_bomb(folder):
    """A ZIP of 2,000 TeleDisk images, each 4 MiB of zeros in 9 KB: 256
    cylinders of two tracks of one 8 KiB sector, each a repeated pattern."""
    tracks = b"".join(teledisk.track_record(cylinder, head, [
        teledisk.sector_record(cylinder, head, 1, bytes(8192))])
        for cylinder in range(256) for head in range(2))
    disk = teledisk.header(False) + tracks + b"\xff"
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for number in range(2000):
            archive.writestr("d%04d.td0" % number, disk)
    write(folder, "disks.zip", buffer.getvalue())


def marked_floppy(folder):
    """A 1.44 MB FAT12 floppy holding M.COM, made with mkfs.fat and mcopy."""
    image = os.path.join(folder, "floppy.tmp")
    subprocess.run(["mkfs.fat", "-C", image, "1440"], check=True, stdout=subprocess.DEVNULL)
    write(folder, "m.tmp", MARKED)
    subprocess.run(["mcopy", "-i", image, os.path.join(folder, "m.tmp"), "::M.COM"], check=True)
    with open(image, "rb") as f:
        floppy = f.read()
    os.remove(image)
    os.remove(os.path.join(folder, "m.tmp"))
    return floppy


def sparse_image(folder, name, pieces, size):
    """A sparse file of `size` bytes holding each (offset, bytes) of `pieces`."""
    with open(os.path.join(folder, name), "wb") as out:
        out.truncate(size)
        for offset, data in pieces:
            out.seek(offset)
            out.write(data)


VDI_BLOCKS = 1 << 24        # a map of 64 MiB, the most VirtualBox's fields allow here
VDI_BLOCK_BYTES = 1 << 20


def make_vdi_maps(folder, count=16):
    """VDI images of 16 TiB disks, each map of 64 MiB in a sparse file: every
    entry zero, so every block is the one stored, which holds a floppy."""
    header = bytearray(0x200)
    struct.pack_into("<IIII", header, 0x40, 0xBEDA107F, 0x00010001, 0x190, 1)
    data_at = 0x200 + VDI_BLOCKS * 4
    struct.pack_into("<II", header, 0x154, 0x200, data_at)
    struct.pack_into("<QII", header, 0x170, VDI_BLOCKS * VDI_BLOCK_BYTES, VDI_BLOCK_BYTES, 0)
    struct.pack_into("<II", header, 0x180, VDI_BLOCKS, 1)
    floppy = marked_floppy(folder)
    for number in range(count):
        sparse_image(folder, "v%02d.vdi" % number, [(0, bytes(header)), (data_at, floppy)],
                     data_at + VDI_BLOCK_BYTES)


def vhd_record(record, checksum_at):
    record[checksum_at:checksum_at + 4] = bytes(4)
    record[checksum_at:checksum_at + 4] = struct.pack(">I", ~sum(record) & 0xFFFFFFFF)
    return bytes(record)


VHD_ENTRIES = 1 << 31       # a table of 8 GiB
VHD_BLOCK_BYTES = 2 << 20


def make_vhd_tables(folder, count=4):
    """Dynamic VHDs of 4 PiB disks, each table of 2^31 entries (8 GiB) in a
    sparse file: every entry but the first zero (the block at the image's
    start), the first the block that holds a floppy."""
    disk_bytes = VHD_ENTRIES * VHD_BLOCK_BYTES
    footer = bytearray(512)
    footer[0:8] = b"conectix"
    struct.pack_into(">IQ", footer, 12, 0x00010000, 512)
    struct.pack_into(">QQ", footer, 40, disk_bytes, disk_bytes)
    struct.pack_into(">I", footer, 60, 3)
    header = bytearray(1024)
    header[0:8] = b"cxsparse"
    struct.pack_into(">QQIII", header, 8, (1 << 64) - 1, 1536, 0x00010000, VHD_ENTRIES,
                     VHD_BLOCK_BYTES)
    block_at = 1536 + VHD_ENTRIES * 4
    end = block_at + 512 + VHD_BLOCK_BYTES
    floppy = marked_floppy(folder)
    for number in range(count):
        footer[68:84] = struct.pack(">QQ", 0x7AB, number)
        record = vhd_record(footer, 64)
        sparse_image(folder, "t%d.vhd" % number,
                     [(0, record), (512, vhd_record(header, 36)),
                      (1536, struct.pack(">I", block_at // 512)), (block_at, b"\xff" * 512),
                      (block_at + 512, floppy), (end, record)], end + 512)


def sparse_vmdk(folder):
    """The marked floppy as a monolithicSparse VMDK (qemu-img)."""
    raw = os.path.join(folder, "floppy.raw")
    write(folder, "floppy.raw", marked_floppy(folder))
    vmdk = os.path.join(folder, "floppy.tmp")
    subprocess.run(["qemu-img", "convert", "-f", "raw", "-O", "vmdk", "-o",
                    "subformat=monolithicSparse", raw, vmdk], check=True)
    with open(vmdk, "rb") as f:
        image = bytearray(f.read())
    os.remove(raw)
    os.remove(vmdk)
    return image


def make_vmdk_tables(folder, capacity=None, descriptor_sectors=None, prefix="d", count=16):
    """VMDKs of the floppy, each in a sparse file of 1 GiB, whose header
    declares a disk of `capacity` sectors (its descriptor saying so too) or
    a descriptor of `descriptor_sectors`."""
    image = sparse_vmdk(folder)
    if capacity is not None:
        sectors, = struct.unpack_from("<Q", image, 12)
        struct.pack_into("<Q", image, 12, capacity)
        descriptor_at = struct.unpack_from("<Q", image, 28)[0] * 512
        end = image.index(b"\0", descriptor_at)
        text = image[descriptor_at:end].replace(b"RW %d SPARSE" % sectors,
                                                b"RW %d SPARSE" % capacity)
        image[descriptor_at:descriptor_at + len(text)] = text
    if descriptor_sectors is not None:
        struct.pack_into("<Q", image, 36, descriptor_sectors)
    for number in range(count):
        sparse_image(folder, "%s%02d.vmdk" % (prefix, number), [(0, bytes(image))], GIB)


def unreadable_then(last):
    """A check of messages: images that hold no volume, then `last`."""
    def check(messages):
        lines = messages.split(b"\n")
        return (messages.endswith(last)
                and all(line.startswith(b"  Archive can't be read: disks.zip{d") for line in lines[:-2]))
    return check


def make_forging_file(folder):
    write(folder, "a\nb.com", MARKED)


def make_overlong_paths(folder):
    names = [b"a" * 1100 + b".com", b"FIRST.COM", b"d/" * 600 + b"deep.com",
             b"x" * 65000 + b".com", b"LAST.COM"]
    write(folder, "long.zip", zip_of([(name.decode(), MARKED) for name in names]))


def too_long(inner):
    """The message for an entry whose path is cut to the 1,023 bytes that fit."""
    return b"  Path too long: long.zip{" + inner[:1023] + b"}\n"


def count_line(count):
    """The count line; none (-c and -e print bare names) for None."""
    if count is None:
        return b""
    if count == 0:
        return b"\nThere are no (compack-ed or/and exe2com-ed) files.\n"
    if count == 1:
        return b"\nThere is 1 (compack-ed or/and exe2com-ed) file.\n"
    return b"\nThere are %d (compack-ed or/and exe2com-ed) files.\n" % count


def too_deep_then(last):
    """A check of messages: containers nested too deep, then `last`."""
    def check(messages):
        lines = messages.split(b"\n")
        return (messages.endswith(last)
                and all(line.startswith(b"  Archive nested too deep: ") for line in lines[:-2]))
    return check


ROWS = [
    # name, make, words, standard output, the messages before the count line, the count
    ("xz dictionary bomb", make_xz_bomb, ["-a"], b"", TOO_BIG + b"bomb0.tar.xz\n", 0),
    ("xz block headers that are damage", make_damaged_xz_headers, ["-a"], b"",
     {b"  Archive can't be read: " + name
      for name in (b"nosize.tar.xz", b"m.com.xz", b"crc.tar.xz")}, 0),
    # In the order the folder lists them: the lines as a set.
    ("four xz bombs side by side", lambda folder: make_xz_bomb(folder, 4), ["-a"], b"",
     {TOO_BIG + b"bomb%d.tar.xz" % n for n in range(4)}, 0),
    ("xz streams declaring 3 GiB dictionaries", make_dictionary_bombs, ["-a"],
     listed(b"inside.zip{a.com}"),
     {TOO_BIG + name for name in (b"dict.tar.xz", b"second.tar.xz", b"inside.zip")}, 1),
    # Maps and tables read as reads reach them: each image costs a few KiB.
    ("16 VDI images with maps of 64 MiB", make_vdi_maps, ["-a"],
     {listed(b"v%02d.vdi{m.com}" % number)[:-1] for number in range(16)}, b"", 16),
    ("4 VHDs with tables of 2^31 entries", make_vhd_tables, ["-a"],
     {listed(b"t%d.vhd{m.com}" % number)[:-1] for number in range(4)}, b"", 4),
    # libvmdk allocates what each declares: counted before it opens them.
    ("16 VMDKs whose descriptors take 32 MiB", lambda folder: make_vmdk_tables(
        folder, descriptor_sectors=1 << 16), ["-a"],
     {listed(b"d%02d.vmdk{m.com}" % number)[:-1] for number in range(16)}, b"", 16),
    ("16 VMDKs of grain directories of 2^20 entries", lambda folder: make_vmdk_tables(
        folder, capacity=1 << 36), ["-a"], b"",
     {TOO_BIG + b"d%02d.vmdk" % number for number in range(16)}, 0),
    ("16 xz -9 archives side by side", make_xz9_archives, ["-a"],
     {listed(b"a%02d.tar.xz{m.com}" % number)[:-1] for number in range(16)}, b"", 16),
    ("bzip2 streams of 32 GiB", make_bzip2_bomb, ["-a"], b"", TOO_BIG + b"bomb.tar.bz2\n", 0),
    ("a solid 7z whose first entry is 1 GiB", make_solid_7z, ["-a"], b"", TOO_BIG + b"solid.7z\n",
     0),
    ("a 7z header of a million empty files", make_million_7z, ["-a"], b"", b"", 0),
    # Each image's decoding counts: the walk stops long before the last.
    ("TeleDisk images of 4 MiB in 9 KB each", make_teledisk_bomb, ["-a", "-c"], b"",
     unreadable_then(TOO_BIG + b"disks.zip\n"), None),
    ("ZIPs nested 6 levels", make_nested_zips(6), ["-a", "-c"], b"", TOO_BIG + b"nest.zip\n", None),
    # The walk goes as deep as it may before the work stops it.
    ("ZIPs nested 9 levels", make_nested_zips(9), ["-a", "-c"], b"",
     too_deep_then(TOO_BIG + b"nest.zip\n"), None),
    # Names are listed in lower case, as without -t. The first file's chain is followed to its length and found not to end
    # there; the second one's finds the volume's steps spent.
    ("FAT16 files sharing a looping chain", make_fat_loop, ["-a", "-c"], b"",
     b"loop.img{f00000.com} can't be opened.\nloop.img{f00001.com} can't be opened.\n"
     b"  Archive can't be read: loop.img\n", None),
    ("names that forge lines", make_forging_names, ["-a"],
     b"".join(listed(b"names.zip{" + name + b"}") for name in FORGED_AS), b"", len(FORGED_AS)),
    ("a file name that forges a line", make_forging_file, [],
     listed(b"a?b.com"), b"", 1),
    # -0: names on disk as stored, for programs to open; entries masked all the same.
    ("a file name with -0", make_forging_file, ["-e", "-0"], b"a\nb.com\0", b"", None),
    ("entry names with -0", make_forging_names, ["-a", "-e", "-0"],
     b"".join(b"names.zip{" + name + b"}\0" for name in FORGED_AS), b"", None),
    # Entries are the central directory's records, as unzip and 7-Zip list them.
    ("a local header naming another file", make_disagreeing_names, ["-a"],
     listed(b"names.zip{evilxx.com}") + listed(b"names.zip{other.com}"), b"", 2),
    ("three records sharing a local header", make_shared_local_header, ["-a"],
     b"".join(listed(b"shared.zip{%s.com}" % name) for name in (b"a", b"b", b"c")), b"", 3),
    ("a chain of 70 logical drives, all one volume", make_many_logical_drives, ["-a"],
     b"".join(listed(b"disk.img{%c:/a.com}" % letter) for letter in b"cdefghijklmnopqrstuvwxyz"),
     b"  Archive can't be read: disk.img\n", 24),
    ("a GUID partition table of 8192 entries, all one volume", make_many_gpt_entries, ["-a"],
     b"".join(listed(b"gpt.img{%c:/a.com}" % letter) for letter in b"cdefghijklmnopqrstuvwxyz"),
     b"  Archive can't be read: gpt.img\n", 24),
    # Read a piece at a time, as the disk asks: no table is held whole.
    ("four QCOW2 images with L1 tables of 128 MiB", make_qcow2_large_l1, ["-a"], b"",
     unreadable_set(*(b"l1-%d.qcow2" % number for number in range(4))), 0),
    ("QCOW2 tables past the image, in its header, a bomb, a loop", make_qcow2_hostile, ["-a"],
     b"", unreadable_set(b"l1-0.qcow2", b"past-end.qcow2", b"in-header.qcow2", b"bomb.qcow2",
                         b"a.qcow2", b"b.qcow2"), 0),
    ("entry paths too long to print", make_overlong_paths, ["-a"],
     listed(b"long.zip{first.com}") + listed(b"long.zip{last.com}"),
     too_long(b"a" * 1100) + too_long(b"d/" * 600) + too_long(b"x" * 1100), 2),
]


if __name__ == "__main__":
    # Makes one row's files in a process of its own: the runner stays small,
    # so that the peak RSS its children inherit is not the making's.
    ROWS[int(sys.argv[1])][1](sys.argv[2])
