"""Files named as raw disk images that hold no disk, or the start of one, for
the end-to-end table (tests/e2e/cases_raw_images.py), made byte by byte and
with mkfs.fat and mtools:

- noise.img: 64 KiB of random bytes, none of a disk's signs where they lie.
- zeros.img: a floppy's size of zeros.
- bootcode.img: a boot loader's first sector, a jump and code and messages,
  its BPB's place zeroed, without the signature 55 AA, and a stage after it.
- nosize.img: a FAT12 volume of 1000 KiB (no size a DOS 1.x floppy has)
  whose boot sector says it has one sector, its signature cleared: a BPB's
  fields and nothing else.
- brokenchain.img: a FAT12 floppy holding PAC.COM, whose chain in the FAT is
  freed after its first cluster, and EXE2.COM.
- cutcd.img: an ISO 9660 volume cut off after its primary volume descriptor.
- cutraw.img: a CD in raw sectors cut off after its volume descriptor.
- noise.zip: noise.img as X.IMG beside PAC.COM.
"""
import os
import random
import subprocess
import tempfile
import zipfile

SIGNATURE_AT = 510
SECTOR = 512
FLOPPY_BYTES = 1474560
ISO_SECTOR = 2048


def _run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def _put(out, name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


def _noise():
    noise = bytearray(random.Random(510).randbytes(64 << 10))
    # Where a disk's signs lie, bytes that are none of them.
    noise[SIGNATURE_AT] = 0x00
    noise[11:13] = b"\x00\x00"   # bytes per sector
    noise[0] = 0x01              # no sync pattern
    return bytes(noise)


def _boot_code():
    sector = bytearray(SECTOR)
    sector[0:3] = b"\xeb\x63\x90"
    code = b"\xfa\x31\xc0\x8e\xd8\x8e\xd0\xbc\x00\x7c\xfb\xbe\x7c\x7d\xe8\x1a\x00\xeb\xfe"
    sector[0x65:0x65 + len(code)] = code
    messages = b"LOADER \x00Geom\x00Hard Disk\x00Read\x00 Error\r\n\x00"
    sector[0x180:0x180 + len(messages)] = messages
    stage = bytes((i * 13 + 5) % 256 for i in range(30 * SECTOR))
    return bytes(sector) + stage


def _floppy(work, files, kilobytes=1440):
    image = os.path.join(work, "floppy.img")
    if os.path.exists(image):
        os.remove(image)
    _run("mkfs.fat", "-C", image, str(kilobytes))
    for name, data in files:
        local = os.path.join(work, name)
        with open(local, "wb") as f:
            f.write(data)
        _run("mcopy", "-i", image, local, "::" + name)
    with open(image, "rb") as f:
        return bytearray(f.read())


def _free_after_first_cluster(image):
    """Frees cluster 3 in the first FAT and its copy: the chain of the file
    written first (clusters 2, 3, ...) breaks after its first cluster."""
    fat_sectors = image[22] | image[23] << 8
    for fat in range(image[16]):
        start = SECTOR + fat * fat_sectors * SECTOR
        # FAT12: clusters 2 and 3 share bytes 3 to 5; cluster 3 is the upper 12 bits.
        image[start + 4] &= 0x0F
        image[start + 5] = 0


def write_images(out, rockridge, raw_sectors, compack, exe2com):
    """`rockridge` an ISO 9660 volume's bytes, `raw_sectors` the same CD in
    raw sectors; `compack` and `exe2com` the marked files."""
    work = tempfile.mkdtemp()
    noise = _noise()
    _put(out, "noise.img", noise)
    _put(out, "zeros.img", bytes(FLOPPY_BYTES))
    _put(out, "bootcode.img", _boot_code())
    no_size = _floppy(work, [], 1000)
    no_size[19:21] = b"\x01\x00"
    no_size[SIGNATURE_AT:SIGNATURE_AT + 2] = b"\x00\x00"
    _put(out, "nosize.img", bytes(no_size))
    broken = _floppy(work, [("PAC.COM", compack), ("EXE2.COM", exe2com)])
    _free_after_first_cluster(broken)
    _put(out, "brokenchain.img", bytes(broken))
    _put(out, "cutcd.img", rockridge[:17 * ISO_SECTOR])
    _put(out, "cutraw.img", raw_sectors[:2352 * 17 + 100])
    with zipfile.ZipFile(os.path.join(out, "noise.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("X.IMG", noise)
        z.writestr("PAC.COM", compack)
    subprocess.run(["rm", "-rf", work], check=True)
