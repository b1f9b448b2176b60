"""A FAT16 image whose long names say otherwise than its 8.3 names, made with
mkfs.fat and mcopy, then its root folder's entries rewritten byte by byte
(mtools picks 8.3 names of its own, and writes no long name holding U+0000):

- names.img (16 MB): PAC.COM named "readme.txt", ZAP.TXT named "zap.com",
  NUL.COM named "a", U+0000, "b.com"; each a marked .COM, in that order.
"""
import os
import struct
import subprocess
import tempfile

ENTRY_BYTES = 32
LONG_PIECE = 0x0F
UNIT_PLACES = (1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30)


def _run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def _checksum(short_name):
    total = 0
    for byte in short_name:
        total = (((total & 1) << 7) + (total >> 1) + byte) & 0xFF
    return total


def _root_folder(image):
    """The byte range of a FAT12/16 volume's fixed root folder."""
    sector, reserved, fats, entries, fat_sectors = (
        struct.unpack_from("<H", image, 11)[0], struct.unpack_from("<H", image, 14)[0],
        image[16], struct.unpack_from("<H", image, 17)[0], struct.unpack_from("<H", image, 22)[0])
    start = (reserved + fats * fat_sectors) * sector
    return start, start + entries * ENTRY_BYTES


def _rename(image, written, long_name, short_name):
    """The file mcopy wrote with the long name `written` given the long name
    `long_name` (as many UTF-16 units) and the 8.3 name `short_name` (11
    bytes as stored), its pieces' checksum with it."""
    start, end = _root_folder(image)
    pieces = []
    for at in range(start, end, ENTRY_BYTES):
        if image[at + 11] == LONG_PIECE:
            pieces.append(at)
            continue
        units = [struct.unpack_from("<H", image, piece + place)[0]
                 for piece in reversed(pieces) for place in UNIT_PLACES]
        if "".join(map(chr, units)).startswith(written + "\0"):
            break
        pieces = []
    else:
        raise ValueError("no long name %r" % written)
    assert len(long_name) == len(written)
    image[at:at + 11] = short_name
    for number, piece in enumerate(reversed(pieces)):
        image[piece + 13] = _checksum(short_name)
        for index, place in enumerate(UNIT_PLACES):
            unit = number * 13 + index
            if unit < len(long_name):
                struct.pack_into("<H", image, piece + place, ord(long_name[unit]))


def write_image(out, marked):
    path = os.path.join(out, "names.img")
    _run("mkfs.fat", "-F", "16", "-C", path, str(16 * 1024))
    renames = (("Readme.txt", "readme.txt", b"PAC     COM"), ("Zap.com", "zap.com", b"ZAP     TXT"),
               ("A@b.com", "a\0b.com", b"NUL     COM"))
    with tempfile.TemporaryDirectory() as work:
        for written, _, _ in renames:
            local = os.path.join(work, written)
            with open(local, "wb") as f:
                f.write(marked)
            _run("mcopy", "-i", path, local, "::" + written)
    with open(path, "rb") as f:
        image = bytearray(f.read())
    for written, long_name, short_name in renames:
        _rename(image, written, long_name, short_name)
    with open(path, "wb") as f:
        f.write(image)
