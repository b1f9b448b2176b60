#!/usr/bin/env python3
"""Builds the containers that container_walk_test looks into: container_fixtures.py FOLDER OLD_ZIP.

Each fixture is made here with Python's zipfile and tarfile, byte by byte, or
with Debian's 7z, lha, arj, gcab, genisoimage, mkfs.fat with mtools, and sfdisk.
The .COM images: COMPACK, EXE2COM and BOTH carry their marks in their last
bytes; JUMP starts with the jump but carries no mark; PLAIN starts with 'M'.
"""
import bz2
import gzip
import io
import lzma
import os
import random
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import zipfile
import zlib

import disk_image_fixtures
import fat_layout_fixtures
import fat_name_fixtures
import partition_fixtures
import qcow_fixtures
import raw_image_fixtures
import slash_name_fixtures

SIG_COMPACK = b"!too short memories"
SIG_EXE2COM = b"!too short$broken$ memories"


def com(size, mark=b"", first=b"\xe9"):
    body = first + bytes((i * 7 + 3) % 251 for i in range(size - 1 - len(mark)))
    return body + mark


COMPACK = com(3000, SIG_COMPACK)
EXE2COM = com(700, SIG_EXE2COM)
BOTH = com(5000, SIG_COMPACK + b"\0" + SIG_EXE2COM)
JUMP = com(900)
PLAIN = com(900, SIG_COMPACK, b"M")
# A program's part in front of an archive, a whole number of 512-byte pages
# as such programs are (a RAR is looked for on 16-byte bounds only).
STUB = b"MZ" + bytes(range(256)) * 8 + bytes(510)

out = sys.argv[1]
old_zip = os.path.abspath(sys.argv[2])  # the tests' archiver of the PKZIP 1.x methods
work = tempfile.mkdtemp()


def put(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


def zip_bytes(entries, method=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as z:
        for name, data, *entry_method in entries:
            z.writestr(name, data, compress_type=entry_method[0] if entry_method else method)
    return buffer.getvalue()


def run(*command, cwd=None):
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def tree(files):
    """A fresh folder holding `files` ({relative path: bytes})."""
    root = tempfile.mkdtemp(dir=work)
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    return root


MIXED = [("sub/PAC.COM", COMPACK), ("EXE2.COM", EXE2COM), ("README.TXT", COMPACK),
         ("BOTH.COM", BOTH), ("JUMP.COM", JUMP), ("plain.com", PLAIN)]

# ZIP: every method zipfile writes, one per entry.
put("methods.zip", zip_bytes([("STORED.COM", COMPACK, zipfile.ZIP_STORED),
                              ("DEFLATE.COM", EXE2COM, zipfile.ZIP_DEFLATED),
                              ("BZIP2.COM", BOTH, zipfile.ZIP_BZIP2),
                              ("LZMA.COM", COMPACK, zipfile.ZIP_LZMA)]))
put("mixed.zip", zip_bytes(MIXED))

# Names as stored: a CP437 byte (zipfile writes non-ASCII names only as
# flagged UTF-8, so the byte goes in afterwards) and a flagged UTF-8 name.
names = zip_bytes([("PAC~.COM", COMPACK), ("caf\u00e9.com", EXE2COM)])
put("cp437.zip", names.replace(b"PAC~.COM", b"PAC\x80.COM"))

# Self-extracting: a program's part, then the archive (zipfile appends to it).
with open(os.path.join(out, "sfx.exe"), "wb") as f:
    f.write(STUB)
with zipfile.ZipFile(os.path.join(out, "sfx.exe"), "a") as z:
    z.writestr("PAC.COM", COMPACK)
put("program.exe", STUB + COMPACK)
with open(os.path.join(out, "sfx.exe"), "rb") as f:
    put("nested_sfx.zip", zip_bytes([("SETUP.EXE", f.read()), ("TOOL.EXE", STUB + COMPACK)]))

# Programs whose MZ header says where the image ends (the bytes in its last
# page, its pages): one whose image ends at the file's end holds nothing
# behind it; one that ends sooner, or a header that says nothing that fits,
# may. Each of 2,560 bytes or more; and a self-extractor whose header is true.
def mz_program(size):
    return (b"MZ" + struct.pack("<HH", size % 512, (size + 511) // 512)).ljust(size, b"\x90")


put("programs.zip", zip_bytes([("FITS.EXE", mz_program(3000)),
                               ("PAGES.EXE", mz_program(2560)),
                               ("LONG.EXE", mz_program(4096)[:3000]),
                               ("NOTMZ.EXE", b"\x90" * 3000),
                               ("TAIL.EXE", mz_program(2048) + b"tail" * 238)], zipfile.ZIP_STORED))
put("truesfx.exe", mz_program(1536) + zip_bytes([("PAC.COM", COMPACK)]))
put("truesfx.zip", zip_bytes([("SETUP.EXE", mz_program(1536) + zip_bytes([("PAC.COM", COMPACK)])),
                              ("TOOL.EXE", mz_program(2560))]))

# Deflated entries of 20 KiB: a .COM without the jump and a program whose
# header fills it, whose first bytes say all; and a .COM with the jump.
put("firstbytes.zip", zip_bytes([("PLAIN.COM", b"M" + bytes(range(256)) * 80),
                                 ("FITS.EXE", mz_program(20 * 1024))]))
put("jumpfirst.zip", zip_bytes([("JUMP.COM", b"\xE9" + bytes(range(256)) * 80)]))

# Nesting: a ZIP in a ZIP, a ZIP in a ZIP in an .exe, and nine levels.
inner = zip_bytes([("PAC.COM", COMPACK)])
inner_zip = inner
put("nested.zip", zip_bytes([("games/arc.zip", inner), ("TOP.COM", EXE2COM)]))
def nest(count):
    """`count` ZIPs one inside the other (l1.zip, l2.zip, ...), PAC.COM in the last."""
    level = inner
    for depth in range(count - 1, 0, -1):
        level = zip_bytes([("l%d.zip" % depth, level)])
    return level


put("deep8.zip", nest(8))
put("deep9.zip", nest(9))

# A container inside that cannot be read, and one too big to hold: the
# entries after them are still read.
put("nested_bad.zip", zip_bytes([("bad.zip", b"no zip " * 30), ("AFTER.COM", COMPACK)]))
big = zip_bytes([("FILLER.DAT", bytes(17 << 20))], zipfile.ZIP_STORED)
put("nested_big.zip", zip_bytes([("big.zip", big), ("AFTER.COM", COMPACK)]))

# Damage: a flipped byte inside a deflated .COM (its checksum fails), a ZIP
# cut off after its first entry, and a .zip that is none.
damaged = bytearray(zip_bytes([("BAD.COM", com(20000, SIG_COMPACK)), ("GOOD.COM", EXE2COM)]))
at = damaged.index(b"BAD.COM") + len(b"BAD.COM") + 200
damaged[at] ^= 0xFF
put("damaged.zip", bytes(damaged))
cut = zip_bytes([("FIRST.COM", COMPACK, zipfile.ZIP_STORED), ("SECOND.COM", BOTH)])
put("cut.zip", cut[:cut.index(b"SECOND.COM") + 40])
put("none.zip", b"this is no archive at all " * 20)

# Bombs: a jump followed by 100 MB of zeros stops at the limit; a non-jump
# bomb whose deflate data is broken halfway is never decoded that far.
def deflated_zeros(first, megabytes):
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    parts = [packer.compress(first)]
    zeros = bytes(1 << 20)
    for _ in range(megabytes):
        parts.append(packer.compress(zeros))
    parts.append(packer.flush())
    crc = zlib.crc32(first)
    for _ in range(megabytes):
        crc = zlib.crc32(zeros, crc)
    return b"".join(parts), crc, len(first) + (megabytes << 20)


def raw_zip(name, packed, crc, size):
    """A one-entry deflate ZIP around already deflated bytes."""
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0, crc, len(packed), size,
                        len(name), 0) + name
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0, crc, len(packed),
                          size, len(name), 0, 0, 0, 0, 0, 0) + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local) + len(packed), 0)
    return local + packed + central + end


packed, crc, size = deflated_zeros(b"\xe9", 100)
put("bomb.zip", raw_zip(b"BOMB.COM", packed, crc, size))
packed, crc, size = deflated_zeros(b"MZ", 100)
broken = bytearray(packed)
for i in range(len(broken) // 2, len(broken) // 2 + 64):
    broken[i] = 0xFF
put("broken_bomb.zip", raw_zip(b"JUNK.COM", bytes(broken), crc, size))

# Encryption: 7z's ZipCrypto and 7z's own AES.
files = tree({"PAC.COM": COMPACK, "OPEN.COM": EXE2COM})
run("7z", "a", "-tzip", "-psecret", os.path.join(out, "locked.zip"), "PAC.COM", cwd=files)
run("7z", "a", "-tzip", os.path.join(out, "locked.zip"), "OPEN.COM", cwd=files)
run("7z", "a", "-t7z", "-psecret", os.path.join(out, "locked.7z"), "PAC.COM", cwd=files)
run("7z", "a", "-t7z", "-psecret", "-mhe=on", os.path.join(out, "locked-header.7z"), "PAC.COM",
    cwd=files)

# 7z, solid and plain, with a folder.
files = tree({"games/PAC.COM": COMPACK, "BOTH.COM": BOTH, "JUMP.COM": JUMP})
run("7z", "a", "-t7z", os.path.join(out, "solid.7z"), "games", "BOTH.COM", "JUMP.COM", cwd=files)

# tar, compressed or not, a single compressed file, and a sparse entry.
def tar_bytes(entries, mode="w"):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode=mode, format=tarfile.USTAR_FORMAT) as t:
        for name, data in entries:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            t.addfile(info, io.BytesIO(data))
        folder = tarfile.TarInfo("empty")
        folder.type = tarfile.DIRTYPE
        t.addfile(folder)
    return buffer.getvalue()


TARRED = [("sub/PAC.COM", COMPACK), ("BOTH.COM", BOTH), ("plain.com", PLAIN)]
put("plain.tar", tar_bytes(TARRED))
put("packed.tgz", gzip.compress(tar_bytes(TARRED)))
put("packed.tar.bz2", bz2.compress(tar_bytes(TARRED)))
put("packed.tar.xz", lzma.compress(tar_bytes(TARRED)))
put("PAC.COM.gz", gzip.compress(COMPACK))
put("arc.zip.xz", lzma.compress(inner))
put("not.gz", b"no gzip here " * 10)
files = tree({"TARRED.TAR": tar_bytes(TARRED)})
run("zstd", "-q", "TARRED.TAR", "-o", os.path.join(out, "packed.tar.zst"), cwd=files)
files = tree({})
with open(os.path.join(files, "HOLE.COM"), "wb") as f:
    f.write(b"\xe9")
    f.seek(600 << 10)
    f.write(SIG_EXE2COM)
run("tar", "--sparse", "--format=posix", "-cf", os.path.join(out, "sparse.tar"), "HOLE.COM",
    cwd=files)

# RAR 4, byte by byte: stored entries (method 0x30), each header with the low
# 16 bits of its CRC-32.
def rar_header(kind, flags, body):
    rest = struct.pack("<BHH", kind, flags, 7 + len(body)) + body
    return struct.pack("<H", zlib.crc32(rest) & 0xFFFF) + rest


def rar_bytes(entries):
    data = b"Rar!\x1a\x07\x00" + rar_header(0x73, 0, bytes(6))
    for name, content in entries:
        body = struct.pack("<IIBIIBBHI", len(content), len(content), 0, zlib.crc32(content),
                           0x5A210000, 20, 0x30, len(name), 0x20) + name
        data += rar_header(0x74, 0x8000, body) + content
    return data + rar_header(0x7B, 0x4000, b"")


put("stored.rar", rar_bytes([(b"games\\PAC.COM", COMPACK), (b"BOTH.COM", BOTH)]))
# libarchive looks for a RAR 64 KiB into a program, as its own programs are longer.
put("rarsfx.exe", STUB.ljust(72 << 10, b"\0") + rar_bytes([(b"PAC.COM", COMPACK)]))

# CAB (MSZIP), plain and behind a program.
files = tree({"PAC.COM": COMPACK, "EXE2.COM": EXE2COM})
run("gcab", "-c", "-z", os.path.join(out, "packed.cab"), "PAC.COM", "EXE2.COM", cwd=files)
with open(os.path.join(out, "packed.cab"), "rb") as f:
    put("cabsfx.exe", STUB + f.read())

# LZH: each header level, lh5 to lh7 and stored, a folder, a program in
# front, and one cut off in its second entry.
files = tree({"PAC.COM": COMPACK, "EXE2.COM": EXE2COM, "BOTH.COM": BOTH, "JUMP.COM": JUMP,
              "sub/DEEP.COM": COMPACK})
run("lha", "c0q", os.path.join(out, "level0.lzh"), "PAC.COM", "JUMP.COM", cwd=files)
run("lha", "c1q", os.path.join(out, "level1.lzh"), "PAC.COM", "sub/DEEP.COM", cwd=files)
run("lha", "c2o6q", os.path.join(out, "lh6.lzh"), "EXE2.COM", "BOTH.COM", cwd=files)
run("lha", "c2o7q", os.path.join(out, "lh7.lha"), "BOTH.COM", cwd=files)
run("lha", "czq", os.path.join(out, "stored.lzh"), "EXE2.COM", "PAC.COM", cwd=files)
with open(os.path.join(out, "level1.lzh"), "rb") as f:
    lzh = f.read()
put("lzhsfx.exe", STUB + lzh)
with open(os.path.join(out, "stored.lzh"), "rb") as f:
    lzh = f.read()
put("cut.lzh", lzh[:lzh.index(b"PAC.COM") + 300])
# A method no reader has: the level 0 header's method renamed, its sum redone.
with open(os.path.join(out, "level0.lzh"), "rb") as f:
    lzh = bytearray(f.read())
lzh[2:7] = b"-lhx-"
lzh[1] = sum(lzh[2:2 + lzh[0]]) & 0xFF
put("unknown.lzh", bytes(lzh))
# Methods lhasa does not decode, on stored bytes that any guess would pass.
run("lha", "c0zq", os.path.join(out, "stored0.lzh"), "EXE2.COM", "PAC.COM", cwd=files)
with open(os.path.join(out, "stored0.lzh"), "rb") as f:
    stored0 = f.read()
for method in (b"-lh2-", b"-lh3-"):
    lzh = bytearray(stored0)
    lzh[2:7] = method
    lzh[1] = sum(lzh[2:2 + lzh[0]]) & 0xFF
    put("old%s.lzh" % method.decode()[1:4], bytes(lzh))
# lk7, whose headers lhasa refuses, on an entry in a folder, at each header
# level (a folder's name is stored in the name, or in an extended header).
for level in (0, 1, 2):
    name = "lk7-level%d.lzh" % level
    run("lha", "c%dzq" % level, os.path.join(out, name), "sub/DEEP.COM", "PAC.COM", cwd=files)
    with open(os.path.join(out, name), "rb") as f:
        lzh = bytearray(f.read())
    lzh[2:7] = b"-lk7-"
    if level < 2:
        lzh[1] = sum(lzh[2:2 + lzh[0]]) & 0xFF
    put(name, bytes(lzh))

# ZIPs of the PKZIP 1.x methods, packed by the tests' own encoders (old_zip),
# and of Deflate64, by 7z: each on the same five files.
OLD_NAMES = ["PAC.COM", "EXE2.COM", "BOTH.COM", "JUMP.COM", "PLAIN.COM"]
OLD_METHODS = ["shrink", "reduce1", "reduce2", "reduce3", "reduce4", "implode4k", "implode8k",
               "implode4k-literals", "implode8k-literals"]
files = tree({"PAC.COM": COMPACK, "EXE2.COM": EXE2COM, "BOTH.COM": BOTH, "JUMP.COM": JUMP,
              "PLAIN.COM": PLAIN, "stub.exe": STUB})
for method in OLD_METHODS:
    run(old_zip, os.path.join(out, "old-%s.zip" % method), method, *OLD_NAMES, cwd=files)
run("7z", "a", "-tzip", "-mm=Deflate64", os.path.join(out, "deflate64.zip"), *OLD_NAMES, cwd=files)
# libarchive's deflate and ours in one ZIP, a name given twice; an imploded
# ZIP behind a program.
run(old_zip, os.path.join(out, "old-mixed.zip"), "deflate", "PAC.COM", "implode4k", "EXE2.COM",
    "deflate", "BOTH.COM", "shrink", "PAC.COM", cwd=files)
run(old_zip, os.path.join(out, "oldsfx.exe"), "implode8k", "PAC.COM", "BOTH.COM",
    "--in-front", "stub.exe", cwd=files)
# An LZH inside an imploded ZIP: taken whole through our decoder.
shutil.copy(os.path.join(out, "level1.lzh"), os.path.join(files, "INNER.LZH"))
run(old_zip, os.path.join(out, "old-nested.zip"), "implode4k-literals", "INNER.LZH", cwd=files)
# Damage: a byte of EXE2.COM's imploded bytes changed; a ZIP cut off in its
# third entry, its directory gone with it.
with open(os.path.join(out, "old-implode4k.zip"), "rb") as f:
    old = f.read()
put("old-cut.zip", old[:old.index(b"BOTH.COM") + 200])
old = bytearray(old)
old[old.index(b"EXE2.COM") + len("EXE2.COM") + 40] ^= 0x55
put("old-corrupt.zip", bytes(old))

# ARJ, with Debian's arj: each method (several runs of `arj a` add to one
# archive), a folder, a program in front (-je), a garbled entry (-g), and
# volumes (-v) with an entry in two of them. Patched copies, their header
# CRC-32 redone: DOS names with '\' (one of them Shift-JIS, whose second
# byte is 0x5C), a method no reader has, a header whose CRC-32 is wrong, and
# archives cut off in an entry's data and in a header.
def arj_add(archive, names, files, *options):
    run("arj", "a", "-y", *options, os.path.join(out, archive), *names, cwd=files)


def arj_headers(data):
    """(offset, basic header size) of each header of the ARJ `data`, the main one first."""
    at = data.index(b"\x60\xea")
    while True:
        size = struct.unpack_from("<H", data, at + 2)[0]
        if size == 0:
            return
        yield at, size
        end = at + 4 + size + 4
        while struct.unpack_from("<H", data, end)[0]:
            end += 2 + struct.unpack_from("<H", data, end)[0] + 4
        end += 2
        main = data[at + 4 + 6] == 2  # its data size field means something else
        at = end + (0 if main else struct.unpack_from("<I", data, at + 4 + 12)[0])


def arj_patched(data, name, new_name=None, host=None, flags=None, method=None, crc=True):
    """`data` with the header of entry `name` changed (a new name of the same length)."""
    data = bytearray(data)
    for at, size in arj_headers(bytes(data)):
        basic = at + 4
        name_at = basic + data[basic]
        if data[name_at:data.index(b"\0", name_at)] != name:
            continue
        if new_name is not None:
            data[name_at:name_at + len(name)] = new_name
        for offset, value in ((3, host), (4, flags), (5, method)):
            if value is not None:
                data[basic + offset] = value
        stored = zlib.crc32(data[basic:basic + size]) ^ (0 if crc else 1)
        struct.pack_into("<I", data, basic + size, stored)
        return bytes(data)
    raise KeyError(name)


def arj_file(name):
    with open(os.path.join(out, name), "rb") as f:
        return f.read()


files = tree({"M0.COM": COMPACK, "M1.COM": EXE2COM, "M2.COM": BOTH, "M3.COM": COMPACK,
              "M4.COM": EXE2COM, "sub/DEEP.COM": COMPACK, "JUMP.COM": JUMP, "plain.com": PLAIN,
              "PAC.COM": COMPACK, "EXE2.COM": EXE2COM, "OPEN.COM": EXE2COM})
for method in range(5):
    arj_add("methods.arj", ["M%d.COM" % method], files, "-m%d" % method)
arj_add("methods.arj", ["sub/DEEP.COM", "JUMP.COM", "plain.com"], files)
arj_add("sfx", ["PAC.COM", "EXE2.COM"], files, "-je")
os.rename(os.path.join(out, "sfx"), os.path.join(out, "arjsfx.exe"))
arj_add("locked.arj", ["OPEN.COM"], files)
arj_add("locked.arj", ["PAC.COM"], files, "-gsecret")

# Volumes of 15 KB: BIG.COM (a jump, then bytes that pack to about half)
# goes on from the first into the second; in the other set MZ.COM does so
# without the jump. The second volume, named .a01 by arj, as an .arj.
letters = random.Random(17)
spread = bytes(letters.choice(b"ABCDEFGHIJKLMNOP") for _ in range(40000))
files = tree({"EXE2.COM": EXE2COM, "BIG.COM": b"\xe9" + spread, "MZ.COM": b"MZ" + spread,
              "PAC.COM": COMPACK})
arj_add("volume.arj", ["EXE2.COM", "BIG.COM"], files, "-v15K")
os.rename(os.path.join(out, "volume.a01"), os.path.join(out, "volume2.arj"))
arj_add("split.arj", ["PAC.COM", "MZ.COM"], files, "-v15K")
os.remove(os.path.join(out, "split.a01"))

# Names as a DOS host stores them without the flag for '/': a folder, a
# folder named with a Shift-JIS character whose second byte is 0x5C, and a
# name that is such a character and more; and a Unix name with a '\'.
files = tree({"sub/DEEP.COM": COMPACK, "ab/PAC.COM": EXE2COM, "XYE.COM": BOTH, "a_b.COM": COMPACK})
arj_add("dosnames.arj", ["sub/DEEP.COM", "ab/PAC.COM", "XYE.COM", "a_b.COM"], files)
DOS_HOST, NO_FLAGS = 0, 0
dos = arj_file("dosnames.arj")
dos = arj_patched(dos, b"sub/DEEP.COM", b"sub\\DEEP.COM", DOS_HOST, NO_FLAGS)
dos = arj_patched(dos, b"ab/PAC.COM", b"\x95\\\\PAC.COM", DOS_HOST, NO_FLAGS)
dos = arj_patched(dos, b"XYE.COM", b"\x95\\E.COM", DOS_HOST, NO_FLAGS)
dos = arj_patched(dos, b"a_b.COM", b"a\\b.COM")
put("dosnames.arj", dos)
methods = arj_file("methods.arj")
put("unknown.arj", arj_patched(methods, b"M1.COM", method=7))
put("badcrc.arj", arj_patched(methods, b"M2.COM", crc=False))
headers = list(arj_headers(methods))
second_data = headers[2][0] + headers[2][1] + 10  # the second entry's header, its CRC and end
put("cut.arj", methods[:second_data + 100])
put("cut_header.arj", methods[:headers[3][0] + 20])
put("no_end.arj", methods[:-4])

# Every method's bytes against the originals and what arj and 7z extract:
# text, code-like bytes, runs, bytes that do not pack (stored), one byte and none.
data_rng = random.Random(29)
words = [bytes(data_rng.choice(b"etaoinshrdlu") for _ in range(data_rng.randint(1, 9)))
         for _ in range(2000)]
text = b" ".join(data_rng.choice(words) for _ in range(40000))[:200000]
vocabulary = data_rng.randbytes(4096)
code = bytearray()
while len(code) < 200000:
    start = data_rng.randrange(4096 - 64)
    code += vocabulary[start:start + data_rng.randint(4, 64)]
runs = b"".join(bytes([data_rng.randrange(256)]) * data_rng.randint(1, 600) for _ in range(300))
ARJ_BYTES = {"TEXT.TXT": text, "CODE.BIN": bytes(code[:200000]), "RUNS.BIN": runs,
             "NOISE.BIN": data_rng.randbytes(30000), "ONE.BIN": b"\xe9", "EMPTY.BIN": b""}
def originals_in(folder, contents):
    """`folder`/original made to hold `contents` ({name: bytes}): its path."""
    originals = os.path.join(folder, "original")
    os.makedirs(originals)
    for name, data in contents.items():
        os.makedirs(os.path.dirname(os.path.join(originals, name)), exist_ok=True)
        with open(os.path.join(originals, name), "wb") as f:
            f.write(data)
    return originals


bytes_folder = os.path.join(out, "arj_bytes")
originals = originals_in(bytes_folder, ARJ_BYTES)
for method in range(1, 5):
    archive = os.path.join(bytes_folder, "m%d.arj" % method)
    run("arj", "a", "-y", "-m%d" % method, archive, *ARJ_BYTES, cwd=originals)
    run("arj", "e", "-y", archive, os.path.join(bytes_folder, "m%d.arj-by-arj" % method) + "/")
    run("7z", "x", "-o" + os.path.join(bytes_folder, "m%d.arj-by-7z" % method), archive)

# ISO 9660: Rock Ridge and Joliet, Joliet alone, and a ZIP inside.
files = tree({"games/arc.zip": inner, "PAC.COM": COMPACK, "docs/BOTH.COM": BOTH})
run("genisoimage", "-quiet", "-R", "-J", "-o", os.path.join(out, "rockridge.iso"), files)
run("genisoimage", "-quiet", "-J", "-o", os.path.join(out, "joliet.iso"), files)
# A CD image compressed whole, larger than any container held in memory:
# read through the stream where it lies, as the CD it is.
big_cd = tree({"PAC.COM": COMPACK, "FILL.DAT": bytes(17 << 20)})
run("genisoimage", "-quiet", "-o", os.path.join(out, "big.iso"), big_cd)
with open(os.path.join(out, "big.iso"), "rb") as image:
    put("big.iso.gz", gzip.compress(image.read(), mtime=0))
os.remove(os.path.join(out, "big.iso"))
# Rock Ridge, Joliet and FAT long names that hold a '/' of their own.
slash_name_fixtures.write_images(out, COMPACK, BOTH)


# The same CD in raw 2352-byte sectors, as rips keep it: Mode 1 (a sync
# pattern, the address in BCD, the mode, 2048 bytes, error codes left zero)
# and Mode 2 Form 1 (a subheader before the data).
def raw_sectors(iso, mode, cut=None, damaged_sector=None):
    raw = bytearray()
    for index in range(len(iso) // 2048):
        address = index + 150
        header = bytes(int("%02d" % part, 16) for part in (address // 4500, address // 75 % 60,
                                                           address % 75))
        sync = b"\x00" + b"\xff" * 10 + b"\x00"
        if index == damaged_sector:
            sync = bytes(12)
        data = iso[index * 2048:(index + 1) * 2048]
        if mode == 1:
            raw += sync + header + b"\x01" + data + bytes(288)
        else:
            raw += sync + header + b"\x02" + b"\x00\x00\x08\x00" * 2 + data + bytes(280)
    return bytes(raw[:cut])


with open(os.path.join(out, "rockridge.iso"), "rb") as f:
    rockridge = f.read()
put("mode1.bin", raw_sectors(rockridge, 1))
put("mode2.iso", raw_sectors(rockridge, 2))
put("raw.img", raw_sectors(rockridge, 1))
# A disk image's name on the CD as it is, which no FAT volume holds.
put("plaincd.img", rockridge)
# The volume descriptors lie in sectors 16 and on: the root folder is lost.
put("nosync.bin", raw_sectors(rockridge, 1, damaged_sector=16))
put("cutraw.bin", raw_sectors(rockridge, 1, cut=2352 * 17 + 100))
put("firmware.bin", bytes(range(256)) * 40)
put("rawcd.zip", zip_bytes([("CD.BIN", raw_sectors(rockridge, 2)), ("FIRMWARE.BIN", bytes(4096))]))

# FAT: a floppy with a folder, a long name, a hidden and a system file; a
# hard disk image with a partition table; and a .img that is no FAT image.
floppy = os.path.join(out, "floppy.img")
run("mkfs.fat", "-C", floppy, "1440")
for name, data in {"PAC.COM": COMPACK, "Long Name Pack.com": EXE2COM, "HIDDEN.COM": BOTH,
                   "SYSTEM.COM": BOTH, "JUMP.COM": JUMP}.items():
    path = os.path.join(tree({name: data}), name)
    run("mcopy", "-i", floppy, path, "::" + name)
run("mmd", "-i", floppy, "::GAMES")
run("mcopy", "-i", floppy, os.path.join(tree({"B.COM": BOTH}), "B.COM"), "::GAMES/B.COM")
run("mattrib", "-i", floppy, "+h", "::HIDDEN.COM")
run("mattrib", "-i", floppy, "+s", "::SYSTEM.COM")
disk = os.path.join(out, "disk.img")
with open(disk, "wb") as f:
    f.truncate(8 << 20)
subprocess.run(["sfdisk", "-q", disk], input=b"2048,,6\n", check=True, stdout=subprocess.DEVNULL)
run("mkfs.fat", "--offset", "2048", disk, str((8 << 20) // 1024 - 1024))
run("mcopy", "-i", disk + "@@1M", os.path.join(tree({"PAC.COM": COMPACK}), "PAC.COM"), "::PAC.COM")
# A disk's boot signature, and no FAT volume: zeros alone are no disk.
nofat = bytearray(1474560)
nofat[510:512] = b"\x55\xaa"
put("nofat.img", bytes(nofat))

# Archives behind a program that store other archives: the program's own
# archive is the container, the stored one an entry of it. arj's
# self-extractors storing an LZH and a ZIP (-m0); a ZIP behind a 512-byte
# program (its MZ header counting one page), its offsets counted from the
# file's start as `zip -A` leaves them, storing a CAB.
files = tree({"PK.COM": COMPACK, "EXE2.COM": EXE2COM})
run("lha", "aq", "in.lzh", "PK.COM", cwd=files)
with open(os.path.join(files, "in.zip"), "wb") as f:
    f.write(zip_bytes([("PK.COM", COMPACK)], zipfile.ZIP_STORED))
run("gcab", "-c", "in.cab", "EXE2.COM", cwd=files)
for stored in ("lzh", "zip"):
    run("arj", "a", "-y", "-je", "-m0", "arj" + stored, "in." + stored, cwd=files)
    os.rename(os.path.join(files, "arj" + stored), os.path.join(out, "arj%s.exe" % stored))
ONE_PAGE = (b"MZ" + struct.pack("<HH", 0, 1)).ljust(512, b"\0")
with open(os.path.join(out, "zipcab.exe"), "wb") as f:
    f.write(ONE_PAGE)
with zipfile.ZipFile(os.path.join(out, "zipcab.exe"), "a") as z:
    with open(os.path.join(files, "in.cab"), "rb") as cab:
        z.writestr("in.cab", cab.read(), compress_type=zipfile.ZIP_STORED)
    z.writestr("PK.COM", COMPACK)

# Empty containers: a gzip of an empty file, a ZIP of no entries (its end
# record alone); and a ZIP that stores a ZIP.
put("EMPTY.COM.gz", gzip.compress(b"", mtime=0))
put("empty.zip", zip_bytes([]))
put("stored_nested.zip", zip_bytes([("arc.zip", inner_zip, zipfile.ZIP_STORED),
                                    ("TOP.COM", EXE2COM, zipfile.ZIP_STORED)]))

# Cut short: ZIPs whose entries are all there, the end record lost, and the
# directory with it; a .tar.gz and a .COM.gz whose CRC-32 and whose ISIZE
# are wrong.
whole = zip_bytes([("PAC.COM", COMPACK), ("EXE2.COM", EXE2COM)])
put("noend.zip", whole[:whole.rindex(b"PK\5\6")])
put("nodir.zip", whole[:whole.index(b"PK\1\2")])
def gzip_broken(data, field):
    """`data` gzipped, one bit of its trailer's CRC-32 (field 0) or ISIZE (4) flipped."""
    packed = bytearray(gzip.compress(data, mtime=0))
    packed[len(packed) - 8 + field] ^= 0x01
    return bytes(packed)


put("badcrc.tar.gz", gzip_broken(tar_bytes(TARRED), 0))
put("badsize.tgz", gzip_broken(tar_bytes(TARRED), 4))
put("BADCRC.COM.gz", gzip_broken(COMPACK, 0))
# One whose first byte says no is decoded no further than its start, and
# its CRC-32 is never reached.
put("MZBIG.COM.gz", gzip_broken(com(300000, SIG_COMPACK, b"M"), 0))

# A tar's short names.
put("packed.txz", lzma.compress(tar_bytes(TARRED)))
put("packed.tbz", bz2.compress(tar_bytes(TARRED)))
put("packed.tbz2", bz2.compress(tar_bytes(TARRED)))
with open(os.path.join(out, "packed.tar.zst"), "rb") as f:
    put("packed.tzst", f.read())

# The decode limit, 1 MiB, met exactly and passed by one byte: ZIP entries
# (their sizes known) and single .gz streams (sizes found on the way).
AT_LIMIT = com(1 << 20, SIG_COMPACK)
OVER_LIMIT = com((1 << 20) + 1, SIG_COMPACK)
put("limit.zip", zip_bytes([("AT.COM", AT_LIMIT), ("OVER.COM", OVER_LIMIT)]))
put("AT.COM.gz", gzip.compress(AT_LIMIT, mtime=0))
put("OVER.COM.gz", gzip.compress(OVER_LIMIT, mtime=0))

# FAT short names with case flags, as mcopy writes names given in lower
# case; a mixed-case name gets a long name instead.
cases = os.path.join(out, "cases.img")
run("mkfs.fat", "-C", cases, "1440")
for name, data in (("pk.com", COMPACK), ("low.COM", EXE2COM), ("UP.com", BOTH),
                   ("Mixed.com", COMPACK)):
    run("mcopy", "-i", cases, os.path.join(tree({name: data}), name), "::" + name)
run("mmd", "-i", cases, "::games")
run("mcopy", "-i", cases, os.path.join(tree({"b.com": BOTH}), "b.com"), "::games/b.com")

# FAT long names that say otherwise than the 8.3 names DOS knows.
fat_name_fixtures.write_image(out, COMPACK)

# FAT floppies of three FATs, of 2048-byte sectors, of folders 40 deep.
fat_layout_fixtures.write_images(out, COMPACK, EXE2COM)

# 7z, every method and filter at sizes around blocks and buffers, solid and
# not, headers compressed or not, an empty file, a file in a folder and an
# empty folder, and what 7z extracts from each. A filter over PPMd, BZip2 or
# Deflate is read through liblzma as stored LZMA2 chunks; ARM64 and the
# others over LZMA and LZMA2 in one chain of liblzma's.
SEVEN_Z_METHODS = {"lzma": ["-m0=LZMA"], "lzma2": ["-m0=LZMA2"], "ppmd4": ["-m0=PPMd:o=4"],
                   "ppmd6": ["-m0=PPMd:o=6"], "ppmd8": ["-m0=PPMd:o=8"],
                   "ppmd16": ["-m0=PPMd:o=16:mem=4m"], "bzip2": ["-m0=BZip2"],
                   "deflate": ["-m0=Deflate"], "deflate64": ["-m0=Deflate64"], "copy": ["-m0=Copy"],
                   "bcj-lzma": ["-m0=BCJ", "-m1=LZMA"], "bcj2-lzma": ["-m0=BCJ2", "-m1=LZMA"],
                   "bcj-ppmd": ["-m0=BCJ", "-m1=PPMd"], "arm-lzma2": ["-m0=ARM", "-m1=LZMA2"],
                   "armt-lzma": ["-m0=ARMT", "-m1=LZMA"], "arm64-lzma2": ["-m0=ARM64", "-m1=LZMA2"],
                   "ppc-lzma2": ["-m0=PPC", "-m1=LZMA2"], "sparc-lzma": ["-m0=SPARC", "-m1=LZMA"],
                   "ia64-lzma2": ["-m0=IA64", "-m1=LZMA2"], "delta-lzma": ["-m0=Delta:4", "-m1=LZMA"],
                   "delta-bzip2": ["-m0=Delta:2", "-m1=BZip2"],
                   "arm64-deflate": ["-m0=ARM64", "-m1=Deflate"],
                   "bcj-delta-lzma2": ["-m0=BCJ", "-m1=Delta:3", "-m2=LZMA2"],
                   "lzma-plain-header": ["-m0=LZMA", "-mhc=off"],
                   "ppmd-plain-header": ["-m0=PPMd", "-mhc=off"]}
seven_rng = random.Random(31)
spread_bytes = lambda size: bytes(seven_rng.randrange(0x22, 0x100) for _ in range(size))
SEVEN_Z_BYTES = {"EMPTY.BIN": b"", "ONE.BIN": b"\xe9", "TEXT.TXT": text[:70000],
                 "CODE.BIN": bytes(code[:66000]), "SUB/DEEP.TXT": text[1000:9000]}
for size in (4095, 4096, 4097, 65535, 65536, 65537, 99004):
    SEVEN_Z_BYTES["R%d.BIN" % size] = spread_bytes(size)
seven = os.path.join(out, "sevenzip")
seven_originals = originals_in(seven, SEVEN_Z_BYTES)
os.mkdir(os.path.join(seven_originals, "HOLLOW"))
for method, options in SEVEN_Z_METHODS.items():
    for solid in ("on", "off"):
        archive = os.path.join(seven, "%s-solid-%s.7z" % (method, solid))
        run("7z", "a", "-t7z", "-ms=" + solid, *options, archive, *SEVEN_Z_BYTES, "HOLLOW",
            cwd=seven_originals)
        run("7z", "x", "-o" + archive + "-by-7z", archive)

# A 7z of differences, as 7z u writes one: the files gone since the base
# archive are anti items (files, a ZIP among them, a folder and the file in
# it), which name nothing to look at; the new file beside them is read.
files = tree({"PAC.COM": COMPACK, "OLD.COM": EXE2COM, "OLD.ZIP": zip_bytes([("IN.COM", COMPACK)]),
              "SUB/GONE.COM": COMPACK})
run("7z", "a", "-t7z", os.path.join(work, "base.7z"), "PAC.COM", "OLD.COM", "OLD.ZIP", "SUB",
    cwd=files)
shutil.rmtree(os.path.join(files, "SUB"))
os.remove(os.path.join(files, "OLD.COM"))
os.remove(os.path.join(files, "OLD.ZIP"))
with open(os.path.join(files, "NEW.COM"), "wb") as f:
    f.write(EXE2COM)
run("7z", "u", os.path.join(work, "base.7z"), "-u-", "-up0q3x2z0!" + os.path.join(out, "anti.7z"),
    "*", cwd=files)

# A solid 7z of PAC.COM then a 200 KB text, one byte of the text's
# compressed bytes flipped: 7z extracts PAC.COM and blames the text alone.
files = tree({"PAC.COM": COMPACK, "TEXT.TXT": text})
run("7z", "a", "-t7z", "-ms=on", os.path.join(work, "solid.7z"), "PAC.COM", "TEXT.TXT", cwd=files)
with open(os.path.join(work, "solid.7z"), "rb") as f:
    damaged = bytearray(f.read())
packed_size = struct.unpack_from("<Q", damaged, 12)[0]
damaged[32 + packed_size * 2 // 3] ^= 0x55
put("damaged-solid.7z", bytes(damaged))


# 7z headers made by hand, around one stored (Copy) folder holding PAC.COM.
def seven_number(value):
    """7z's number: the first byte's leading ones count the bytes after it."""
    for extra in range(8):
        if value < 1 << (7 * (extra + 1)):
            high = value >> (8 * extra)
            return bytes([(0xFF00 >> extra) & 0xFF | high]) + value.to_bytes(8, "little")[:extra]
    return b"\xff" + value.to_bytes(8, "little")


def seven_archive(packed, header):
    tail = struct.pack("<QQI", len(packed), len(header), zlib.crc32(header))
    return b"7z\xbc\xaf\x27\x1c\x00\x04" + struct.pack("<I", zlib.crc32(tail)) + tail + packed + header


def seven_header(files=1, folders=1, coders=1, packs=1, pack_size=None, unpack_size=None,
                 name="PAC.COM".encode("utf-16-le") + b"\0\0", coder=b"\x01\x00"):
    n = seven_number
    folder = n(coders) + coder * coders + b"".join(n(i) + n(i + 1) for i in range(coders - 1))
    streams = (b"\x06" + n(0) + n(packs) + b"\x09" + n(len(COMPACK) if pack_size is None else pack_size)
               + b"\x00" + b"\x07\x0b" + n(folders) + b"\x00" + folder + b"\x0c"
               + b"".join(n(len(COMPACK) if unpack_size is None else unpack_size)
                          for _ in range(coders))
               + b"\x0a\x01" + struct.pack("<I", zlib.crc32(COMPACK)) + b"\x00\x00")
    names = b"\x00" + name
    return (b"\x01\x04" + streams + b"\x05" + n(files) + b"\x11" + n(len(names)) + names
            + b"\x00\x00")


put("handmade.7z", seven_archive(COMPACK, seven_header()))
put("files-past.7z", seven_archive(COMPACK, seven_header(files=1 << 30)))
# Within the count 7z allows, past the bytes that could hold them.
put("packs-past.7z", seven_archive(COMPACK, seven_header(packs=1 << 19)))
put("folders-past.7z", seven_archive(COMPACK, seven_header(folders=1 << 30)))
put("pack-past.7z", seven_archive(COMPACK, seven_header(pack_size=1 << 40)))
put("coders-65.7z", seven_archive(COMPACK, seven_header(coders=65)))
put("name-unended.7z", seven_archive(COMPACK, seven_header(name=b"P\0A\0C\0")))
put("name-8193.7z", seven_archive(COMPACK, seven_header(name=("a" * 8193).encode("utf-16-le") + b"\0\0")))
put("size-huge.7z", seven_archive(COMPACK, seven_header(unpack_size=1 << 50)))
# LZMA declaring a dictionary of 4 GiB: more than any walk's decoder may take.
put("dictionary-4g.7z", seven_archive(COMPACK, seven_header(coder=b"\x23\x03\x01\x01\x05\x5d\xff\xff\xff\xff")))
put("header-crc.7z", seven_archive(COMPACK, seven_header()).replace(
    "PAC".encode("utf-16-le"), "PAK".encode("utf-16-le")))
bad_crc = bytearray(seven_archive(COMPACK, seven_header()))
bad_crc[8] ^= 1  # the start header's own CRC
put("start-crc.7z", bytes(bad_crc))
# PAC.COM's bytes, one changed, under the CRC of the original.
put("entry-crc.7z", seven_archive(COMPACK[:-1] + b"?", seven_header()))
# An encoded header whose folder holds, stored, that very encoded header
# again: each decodes to the next, for ever.
loop_tail = (b"\x06" + seven_number(0) + seven_number(1) + b"\x09" + seven_number(0) + b"\x00"
             + b"\x07\x0b\x01\x00\x01\x01\x00\x0c")
size_guess = 0
for _ in range(4):
    loop = b"\x17" + loop_tail.replace(b"\x09" + seven_number(0), b"\x09" + seven_number(size_guess)) \
        + seven_number(size_guess) + b"\x00\x00"
    size_guess = len(loop)
put("header-loop.7z", seven_archive(loop, loop))
# An encoded header packed by LZMA declaring a 4 GiB dictionary: refused
# before it is decoded.
put("header-dictionary.7z", seven_archive(b"\0" * 16, b"\x17" + loop_tail.replace(
    b"\x01\x01\x00\x0c", b"\x01\x23\x03\x01\x01\x05\x5d\xff\xff\xff\xff\x0c").replace(
    b"\x09" + seven_number(0), b"\x09" + seven_number(16)) + seven_number(100) + b"\x00\x00"))

# Compressed streams for the decoders over the libraries (codecs/): made by
# gzip, bzip2 (-1: blocks of 100 kB), xz and zstd, each also as members or
# streams one after another (and gzip's and bzip2's with bytes after the
# last that begin none, which both tools ignore), damaged at four fifths, cut short; raw LZMA2 behind
# the x86 BCJ filter (Python's lzma) and raw LZMA1 without an end mark (the
# stream 7z writes into a .7z), each with its properties; and a large
# window or dictionary for the memory bound.
def packed_by(command, data):
    return subprocess.run(command, input=data, stdout=subprocess.PIPE, check=True).stdout


codecs = os.path.join(out, "codecs")
os.makedirs(codecs)
# Calls as x86 code makes them (E8 and a near offset), for the BCJ filter.
calls = b"".join(b"\x90\x8b\xc3\xe8" + struct.pack("<i", data_rng.randrange(-40000, 40000))
                 for _ in range(4000))
CODEC_PLAIN = text + bytes(code[:100000]) + calls
codec_half = len(CODEC_PLAIN) // 2
CODEC_TOOLS = {"gz": ["gzip", "-9n"], "bz2": ["bzip2", "-1"], "xz": ["xz"], "zst": ["zstd", "-q"]}


def codec_put(name, data):
    with open(os.path.join(codecs, name), "wb") as f:
        f.write(data)


codec_put("plain.bin", CODEC_PLAIN)
for suffix, command in CODEC_TOOLS.items():
    whole = packed_by(command + ["-c"], CODEC_PLAIN)
    codec_put("whole." + suffix, whole)
    halves = [packed_by(command + ["-c"], part)
              for part in (CODEC_PLAIN[:codec_half], CODEC_PLAIN[codec_half:])]
    padding = b"\0" * 4 if suffix == "xz" else b""  # xz's stream padding
    codec_put("joined." + suffix, halves[0] + padding + halves[1])
    flipped = bytearray(whole)
    flipped[len(whole) * 4 // 5] ^= 0x55
    codec_put("damaged." + suffix, bytes(flipped))
    codec_put("cut." + suffix, whole[:len(whole) * 9 // 10])
    codec_put("untrailed." + suffix, whole[:-4])
# gzip's checks, which its decoder makes beside inflate: a member's CRC-32
# or length changed (the first member's of two too), and a header that
# carries its own CRC (FHCRC, which gzip checks but does not write), right
# and wrong.
gzip_whole = packed_by(CODEC_TOOLS["gz"] + ["-c"], CODEC_PLAIN)
gzip_halves = [packed_by(CODEC_TOOLS["gz"] + ["-c"], part)
               for part in (CODEC_PLAIN[:codec_half], CODEC_PLAIN[codec_half:])]


def trailer_changed(member, back):
    changed = bytearray(member)
    changed[len(member) - back] ^= 0x01
    return bytes(changed)


codec_put("crc.gz", trailer_changed(gzip_whole, 8))
codec_put("length.gz", trailer_changed(gzip_whole, 1))
codec_put("first-crc.gz", trailer_changed(gzip_halves[0], 5) + gzip_halves[1])
GZIP_FHCRC = 0x02
assert gzip_whole[3] == 0  # -n: no name, so the header is its ten fixed bytes
hcrc_header = gzip_whole[:3] + bytes([GZIP_FHCRC]) + gzip_whole[4:10]
header_crc = struct.pack("<H", zlib.crc32(hcrc_header) & 0xFFFF)
codec_put("hcrc.gz", hcrc_header + header_crc + gzip_whole[10:])
codec_put("bad-hcrc.gz", hcrc_header + bytes([header_crc[0] ^ 1, header_crc[1]]) + gzip_whole[10:])
for suffix in ("gz", "bz2"):
    codec_put("tailed." + suffix, packed_by(CODEC_TOOLS[suffix] + ["-c"], CODEC_PLAIN)
              + b"\0\0\0\0 not a member")
codec_put("bigdict.xz", packed_by(["xz", "--lzma2=dict=64MiB", "-c"], CODEC_PLAIN))
codec_put("bigwindow.zst", packed_by(["zstd", "-q", "--long=26", "-c"], CODEC_PLAIN))
codec_put("hugewindow.zst", packed_by(["zstd", "-q", "--long=28", "-c"], CODEC_PLAIN))
bcj_filters = [{"id": lzma.FILTER_X86}, {"id": lzma.FILTER_LZMA2, "preset": 6}]
codec_put("bcj-lzma2.raw", lzma.compress(CODEC_PLAIN, format=lzma.FORMAT_RAW, filters=bcj_filters))
codec_put("bcj-lzma2.props", lzma._encode_filter_properties(bcj_filters[1]))
marked_lzma1 = [{"id": lzma.FILTER_LZMA1, "preset": 6}]
codec_put("marked-lzma1.raw", lzma.compress(CODEC_PLAIN, format=lzma.FORMAT_RAW,
                                            filters=marked_lzma1))
codec_put("marked-lzma1.props", lzma._encode_filter_properties(marked_lzma1[0]))
codec_put("bigdict-lzma2.props",
          lzma._encode_filter_properties({"id": lzma.FILTER_LZMA2, "dict_size": 64 << 20}))
lzma1_folder = tree({"PLAIN.BIN": CODEC_PLAIN})
run("7z", "a", "-t7z", "-m0=LZMA", "-mf=off", "-mhc=off", "one.7z", "PLAIN.BIN", cwd=lzma1_folder)
with open(os.path.join(lzma1_folder, "one.7z"), "rb") as f:
    seven_z = f.read()
# The one packed stream lies between the signature header and the plain
# header, which names the coder (id 03 01 01) and its 5 property bytes.
pack_end = 32 + struct.unpack_from("<Q", seven_z, 12)[0]
coder = seven_z.index(b"\x03\x01\x01\x05", pack_end)
codec_put("lzma1.raw", seven_z[32:pack_end])
codec_put("lzma1.props", seven_z[coder + 4:coder + 9])

# Damage in a compressed tar: A.COM, then a text of 200 KB, one byte of the
# text's compressed data flipped, at the first hundredth of the stream from
# the first on where the tool itself still gives A.COM and the text's header
# whole (bzip2 and zstd decode whole blocks: only damage in a later block
# can leave it). Under the tar's short names too.
DAMAGE_TAR = tar_bytes([("A.COM", COMPACK), ("TEXT.TXT", text)])
TEXT_DATA = 512 + 3072 + 512  # A.COM's header and data, the text's header


def damaged_stream(command):
    packed = packed_by(command + ["-c"], DAMAGE_TAR)
    for hundredth in range(1, 100):
        flipped = bytearray(packed)
        flipped[len(packed) * hundredth // 100] ^= 0x55
        decoded = subprocess.run([command[0], "-dc"], input=bytes(flipped), capture_output=True)
        if decoded.returncode != 0 and decoded.stdout[:TEXT_DATA] == DAMAGE_TAR[:TEXT_DATA]:
            return bytes(flipped)
    sys.exit("%s: no damage leaves A.COM whole" % command[0])


for suffix, command in CODEC_TOOLS.items():
    put("damaged.tar." + suffix, damaged_stream(command))
# A cpio archive (the "newc" layout, written here), compressed with gzip.
def cpio_newc(entries):
    out = b""
    for number, (name, data) in enumerate(entries + [("TRAILER!!!", b"")]):
        named = name.encode() + b"\0"
        mode = 0 if name == "TRAILER!!!" else 0o100644  # a regular file
        fields = (number + 1, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(named), 0)
        out += b"070701" + b"".join(b"%08X" % field for field in fields) + named
        out += b"\0" * (-len(out) % 4) + data
        out += b"\0" * (-len(out) % 4)
    return out


put("packed.cpio.gz", gzip.compress(cpio_newc([("PAC.COM", COMPACK)]), mtime=0))

# A tar whose stream goes on for 4 MiB of zeros after its end: decoded to
# the stream's end, and counted as work.
put("tailed.tgz", gzip.compress(tar_bytes([("P.COM", COMPACK)]) + bytes(4 << 20), mtime=0))
put("damaged.tgz", damaged_stream(CODEC_TOOLS["gz"]))
put("damaged.txz", damaged_stream(CODEC_TOOLS["xz"]))

# PC-98 disk images and ImageDisk floppies.
disk_image_fixtures.write_images(out, COMPACK, EXE2COM)

# Files named as raw disk images that show no disk, or a disk's start.
raw_image_fixtures.write_images(out, rockridge, raw_sectors(rockridge, 1), COMPACK, EXE2COM)

# Partitioned hard disks: MBR with logical drives, GPT, and PC-98.
partition_fixtures.write_disks(out, COMPACK, EXE2COM, BOTH)

# QCOW and QCOW2 images (qemu-img, qemu-io), each beside the raw disk qemu-img reads out of it.
qcow_fixtures.write_images(out)

shutil.rmtree(work)
