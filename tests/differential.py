#!/usr/bin/env python3
"""tarvik -a against the archivers themselves: differential.py TARVIK [--seeds N] [--first S]

Each seed makes a random collection: marked, unmarked and nearly marked .COM
files, other files, names in mixed case, folders, and containers holding
collections of their own, nested up to three deep. Every container is
packed with the real archiver (zip, 7z, lha, arj, gcab, tar with gzip,
bzip2, xz and zstd, genisoimage, mkfs.fat with mtools, sfdisk, qemu-img for
VHDs), and the same collection is unpacked again by the same tools (a VHD
converted back to a raw disk by qemu-img) into folders named after their
containers with ".~" added. Then `tarvik -a -s` over the packed tree
must say what `tarvik -s` says over the unpacked one, in every listing
(default, -m, -t, -c, -e, -0), each name in the unpacked tree mapped to
container{inner} ("x.zip.~/sub/y.lzh.~/a.com" is "x.zip{sub/y.lzh:a.com}").
Lines are compared as sets, since a container keeps its own order; standard
error whole. Names are 8.3 names, as a FAT image holds them, and unique in
any case within their folder.
"""
import argparse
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
import tempfile
import zipfile

from bounded_run import run_bounded, timed_out_text

SIG_COMPACK = b"!too short memories"
SIG_EXE2COM = b"!too short$broken$ memories"
UNPACKED = ".~"
MODES = [[], ["-m"], ["-t"], ["-c"], ["-e"], ["-0"]]


def com_bytes(rng):
    """A .COM image of one of the kinds the rule tells apart, or one that just misses."""
    size = rng.choice([0, 1, 40, 300, 700, 3000, 3000, 20000, 20000, rng.randrange(300, 70000)])
    body = bytearray(rng.randbytes(size))
    if size > 0:
        body[0] = rng.choice([0xE9] * 8 + [0xE8, 0x4D])
    marks = [SIG_COMPACK, SIG_EXE2COM, SIG_COMPACK + b"\0" + SIG_EXE2COM, SIG_COMPACK[:-1] + b"x"]
    mark = rng.choice(marks + [b""])
    if mark and size >= 256 + len(mark):
        # In the last 256 bytes, most often, or just before them.
        back = rng.choice([len(mark), len(mark), len(mark) + 5, 256, 257 + len(mark)])
        body[size - back:size - back + len(mark)] = mark
    return bytes(body)


def name83(rng, taken, extension):
    """A new 8.3 name in mixed case, none in `taken` (folded) yet."""
    while True:
        base = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz0123456789_")
                       for _ in range(rng.randint(1, 8)))
        case = rng.randrange(4)
        full = base + extension
        full = full.upper() if case == 0 else full.lower() if case == 1 else \
            full[0].upper() + full[1:].lower() if case == 2 else \
            "".join(c.upper() if rng.random() < 0.5 else c for c in full)
        if full.lower() not in taken:
            taken.add(full.lower())
            return full


class Container:
    def __init__(self, kind, items):
        self.kind = kind
        self.items = items  # [(path, bytes or Container)]


# 7z's methods and filters, solid or not, headers compressed or not, as
# `7z a` takes them.
SEVEN_Z_OPTIONS = {
    "7z-lzma": ["-m0=LZMA"], "7z-lzma2": ["-m0=LZMA2"], "7z-ppmd": ["-m0=PPMd"],
    "7z-bzip2": ["-m0=BZip2"], "7z-deflate": ["-m0=Deflate"], "7z-deflate64": ["-m0=Deflate64"],
    "7z-copy": ["-m0=Copy"], "7z-bcj-ppmd": ["-m0=BCJ", "-m1=PPMd"],
    "7z-bcj2": ["-m0=BCJ2", "-m1=LZMA"], "7z-arm64": ["-m0=ARM64", "-m1=LZMA2"],
    "7z-armt": ["-m0=ARMT", "-m1=LZMA"], "7z-ppc": ["-m0=PPC", "-m1=LZMA2"],
    "7z-sparc": ["-m0=SPARC", "-m1=LZMA"], "7z-ia64": ["-m0=IA64", "-m1=LZMA2"],
    "7z-arm": ["-m0=ARM", "-m1=LZMA"], "7z-delta": ["-m0=Delta:4", "-m1=LZMA"],
    "7z-not-solid": ["-m0=LZMA2", "-ms=off"], "7z-plain-header": ["-m0=PPMd", "-mhc=off"],
}

# Every packer: the suffix its file takes, and whether it holds folders.
KINDS = {
    "zip-0": (".zip", True), "zip-9": (".zip", True), "zip-bzip2": (".zip", True),
    "zip-deflate64": (".zip", True), "zipsfx": (".exe", True),
    "zipsfx-0": (".exe", True),
    **{kind: (".7z", True) for kind in SEVEN_Z_OPTIONS},
    "lh0": (".lzh", True), "lh5": (".lzh", True), "lh6": (".lzh", True), "lh7": (".lha", True),
    "arj-m0": (".arj", True), "arj-m1": (".arj", True), "arj-m2": (".arj", True),
    "arj-m3": (".arj", True), "arj-m4": (".arj", True), "arjsfx": (".exe", True),
    "arjsfx-m0": (".exe", True),
    "cab": (".cab", False), "cab-mszip": (".cab", False),
    "tar": (".tar", True), "tar-gz": (".tar.gz", True), "tgz": (".tgz", True),
    "tar-bz2": (".tar.bz2", True), "tbz2": (".tbz2", True), "tar-xz": (".tar.xz", True),
    "txz": (".txz", True), "tar-zst": (".tar.zst", True), "tzst": (".tzst", True),
    "iso": (".iso", True), "floppy": (".img", True), "disk": (".img", True),
    "vhd-fixed": (".vhd", True), "vhd-dynamic": (".vhd", True),
}


FAT_KINDS = ("floppy", "disk")
# The hard disk converted by qemu-img, and read back through a raw disk it
# converts the VHD to.
VHD_KINDS = {"vhd-fixed": "subformat=fixed", "vhd-dynamic": "subformat=dynamic"}
IMAGE_KINDS = FAT_KINDS + tuple(VHD_KINDS)


def is_83_suffix(suffix):
    return suffix.count(".") == 1 and len(suffix) <= 4


def collection(rng, depth, folders=True, in_image=False):
    """Items of a random collection (paths with '/'), containers `depth` deep
    at most; `in_image`: for a FAT image, which holds no other image."""
    items = []
    taken = {"": set()}
    folder_names = [""]
    for _ in range(rng.randint(2, 9)):
        folder = rng.choice(folder_names)
        roll = rng.random()
        if folders and roll < 0.12 and folder.count("/") < 2:
            sub = (folder + "/" if folder else "") + name83(rng, taken[folder], "")
            folder_names.append(sub)
            taken[sub] = set()
            continue
        prefix = folder + "/" if folder else ""
        if depth > 0 and roll < 0.3:
            # A FAT image holds no other image, and only 8.3 names: no .tar.gz.
            kind = rng.choice([kind for kind in sorted(KINDS) if not in_image
                               or (kind not in IMAGE_KINDS and is_83_suffix(KINDS[kind][0]))])
            suffix, holds_folders = KINDS[kind]
            inner = collection(rng, depth - 1, holds_folders, in_image or kind in IMAGE_KINDS)
            items.append((prefix + name83(rng, taken[folder], suffix), Container(kind, inner)))
        elif roll < 0.8:
            items.append((prefix + name83(rng, taken[folder], ".com"), com_bytes(rng)))
        elif depth > 0 and roll < 0.85 and not in_image:
            name = name83(rng, taken[folder], ".com")
            taken[folder].add((name + ".gz").lower())
            items.append((prefix + name + ".gz", Container("gz", [(name, com_bytes(rng))])))
        else:
            items.append((prefix + name83(rng, taken[folder], rng.choice([".txt", ".bin", ".exe"])),
                          com_bytes(rng)))
    return items


def run(*command, cwd=None, data=None):
    subprocess.run(command, cwd=cwd, input=data, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def write_items(folder, items, work):
    """`items` into `folder`, each container packed by its archiver."""
    os.makedirs(folder, exist_ok=True)
    for path, content in items:
        target = os.path.join(folder, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if isinstance(content, Container):
            content = pack(content, work)
        with open(target, "wb") as f:
            f.write(content)


def file_paths(items):
    return [path for path, _ in items]


def tar_of(files, staging):
    buffer = io.BytesIO()
    with tarfile_module().open(fileobj=buffer, mode="w", format=tarfile_module().GNU_FORMAT) as t:
        for path in files:
            t.add(os.path.join(staging, path), arcname=path)
    return buffer.getvalue()


def tarfile_module():
    import tarfile
    return tarfile


def fat_image(staging, files, disk):
    image = os.path.join(staging, "..", os.path.basename(staging) + ".img")
    if disk:
        # 4 MiB, so that an image stored in a container stored in another
        # stays within what a walk holds at once (16 MiB).
        with open(image, "wb") as f:
            f.truncate(4 << 20)
        subprocess.run(["sfdisk", "-q", image], input=b"2048,,6\n", check=True,
                       stdout=subprocess.DEVNULL)
        run("mkfs.fat", "--offset", "2048", image, str((4 << 20) // 1024 - 1024))
        target = image + "@@1M"
    else:
        run("mkfs.fat", "-C", image, "1440")
        target = image
    made = set()
    for path in files:
        parts = path.split("/")
        for depth in range(1, len(parts)):
            folder = "/".join(parts[:depth])
            if folder not in made:
                run("mmd", "-i", target, "::" + folder)
                made.add(folder)
        run("mcopy", "-i", target, os.path.join(staging, path), "::" + path)
    with open(image, "rb") as f:
        return f.read()


def pack(container, work):
    """The bytes of `container` as its archiver writes them."""
    staging = tempfile.mkdtemp(dir=work)
    write_items(staging, container.items, work)
    files = file_paths(container.items)
    kind = container.kind
    out = os.path.join(work, os.path.basename(staging) + "_packed")
    if kind == "gz":
        with open(os.path.join(staging, files[0]), "rb") as f:
            return gzip.compress(f.read())
    if kind in ("zip-0", "zip-9"):
        run("zip", "-q", "-X", "-" + kind[-1], out + ".zip", *files, cwd=staging)
        out += ".zip"
    elif kind in ("zip-bzip2", "zip-deflate64"):
        method = {"zip-bzip2": "BZip2", "zip-deflate64": "Deflate64"}[kind]
        run("7z", "a", "-tzip", "-mm=" + method, out + ".zip", *files, cwd=staging)
        out += ".zip"
    elif kind.startswith("zipsfx"):
        run("zip", "-q", "-X", *(["-0"] if kind == "zipsfx-0" else []), out + ".zip", *files,
            cwd=staging)
        with open(out + ".zip", "rb") as f:
            archive = f.read()
        with open(out, "wb") as f:
            f.write((b"MZ" + struct.pack("<HH", 0, 1)).ljust(512, b"\0") + archive)
        run("zip", "-q", "-A", out)
    elif kind.startswith("7z-"):
        run("7z", "a", "-t7z", *SEVEN_Z_OPTIONS[kind], out + ".7z", *files, cwd=staging)
        out += ".7z"
    elif kind.startswith("lh"):
        options = {"lh0": "c2zq", "lh5": "c1q", "lh6": "c2o6q", "lh7": "c2o7q"}[kind]
        run("lha", options, out, *files, cwd=staging)
    elif kind.startswith("arj"):
        sfx = kind.startswith("arjsfx")
        options = (["-je"] if sfx else []) + (["-" + kind[-2:]] if kind[-2] == "m" else [])
        run("arj", "a", "-y", *options, out if sfx else out + ".arj", *files, cwd=staging)
        out = out if sfx else out + ".arj"
        if not os.path.exists(out):
            out += ".exe"
    elif kind.startswith("cab"):
        run("gcab", "-c", *(["-z"] if kind == "cab-mszip" else []), out, *files, cwd=staging)
    elif kind in ("tar", "tar-gz", "tgz", "tar-bz2", "tbz2", "tar-xz", "txz", "tar-zst", "tzst"):
        tarred = tar_of(files, staging)
        if kind in ("tar-gz", "tgz"):
            tarred = gzip.compress(tarred)
        elif kind in ("tar-bz2", "tbz2"):
            tarred = bz2.compress(tarred)
        elif kind in ("tar-xz", "txz"):
            tarred = lzma.compress(tarred)
        elif kind in ("tar-zst", "tzst"):
            tarred = subprocess.run(["zstd", "-q", "-c"], input=tarred, check=True,
                                    stdout=subprocess.PIPE).stdout
        return tarred
    elif kind == "iso":
        run("genisoimage", "-quiet", "-R", "-J", "-o", out, staging)
    elif kind in FAT_KINDS:
        return fat_image(staging, files, kind == "disk")
    elif kind in VHD_KINDS:
        raw = os.path.join(work, os.path.basename(staging) + "_raw")
        with open(raw, "wb") as f:
            f.write(fat_image(staging, files, True))
        run("qemu-img", "convert", "-f", "raw", "-O", "vpc", "-o", VHD_KINDS[kind], raw, out)
    with open(out, "rb") as f:
        return f.read()


def unpack(kind, archive, folder):
    """`archive` unpacked by its own archiver into `folder`."""
    os.makedirs(folder)
    if kind == "gz":
        with open(archive, "rb") as f:
            data = gzip.decompress(f.read())
        with open(os.path.join(folder, os.path.basename(archive)[:-3]), "wb") as f:
            f.write(data)
    elif kind in ("zip-0", "zip-9") or kind.startswith("zipsfx"):
        run("unzip", "-q", archive, "-d", folder)
    elif kind.startswith("zip") or kind.startswith("7z") or kind == "iso":
        run("7z", "x", "-o" + folder, archive)
    elif kind.startswith("lh"):
        run("lha", "xqw=" + folder, archive)
    elif kind.startswith("arj"):
        run("arj", "x", "-y", archive, folder + "/")
    elif kind.startswith("cab"):
        run("gcab", "-x", "-C", folder, archive)
    elif kind.startswith("t"):
        run("tar", "-xf", archive, "-C", folder)
    elif kind in FAT_KINDS:
        source = archive + ("@@1M" if kind == "disk" else "")
        run("mcopy", "-s", "-n", "-i", source, "::*", folder)
    elif kind in VHD_KINDS:
        raw = archive + ".raw"
        run("qemu-img", "convert", "-f", "vpc", "-O", "raw", archive, raw)
        run("mcopy", "-s", "-n", "-i", raw + "@@1M", "::*", folder)
        os.remove(raw)


def unpack_items(folder, items):
    """Each container among `items` in `folder` unpacked beside itself (its
    name and ".~"), and its own containers after it; the container removed."""
    for path, content in items:
        if not isinstance(content, Container):
            continue
        archive = os.path.join(folder, path)
        unpacked = archive + UNPACKED
        unpack(content.kind, archive, unpacked)
        os.remove(archive)
        unpack_items(unpacked, content.items)


def entry_name(name, separator):
    """A name of the unpacked tree as -a names it: each container's ".~"
    folder closed into '{', the levels inside joined by ':'."""
    mark = UNPACKED.encode() + separator
    if mark not in name:
        return name
    outer, inner = name.split(mark, 1)
    return outer + b"{" + inner.replace(mark, b":") + b"}"


def listing(output, separator, mapped):
    """The lines of `output` as (name, label), sorted."""
    lines = []
    for line in output.replace(b"\0", b"\n").split(b"\n"):
        if not line:
            continue
        name, _, label = line.partition(b" ")
        lines.append((entry_name(name, separator) if mapped else name, label.strip()))
    return sorted(lines)


def tarvik(binary, folder, options):
    result = run_bounded([binary, "-s"] + options, 60, cwd=folder, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    return result.stdout, result.stderr


def marked(size, seed=0):
    """A .COM of `size` bytes, 0x22 to 0xFF after the jump, with the compack mark."""
    rng = random.Random(seed)
    return (b"\xe9" + bytes(rng.randrange(0x22, 0x100) for _ in range(size - 1 - len(SIG_COMPACK)))
            + SIG_COMPACK)


# Collections made the same way every run, one for each kind of fault the
# random ones once found: an archive stored by a self-extractor, PPMd over
# a block boundary, empty containers, FAT short names in lower case, a
# tar's short names, a ZIP storing a ZIP.
PK = marked(3000)
FIXED = [
    [("SFX.EXE", Container("arjsfx-m0", [("IN.LZH", Container("lh5", [("PK.COM", PK)]))]))],
    [("SFX.EXE", Container("arjsfx-m0", [("IN.ZIP", Container("zip-0", [("PK.COM", PK)]))]))],
    [("SFX.EXE", Container("zipsfx-0", [("IN.CAB", Container("cab", [("X.COM", PK)])),
                                       ("PK.COM", PK)]))],
    [("P.7Z", Container("7z-ppmd", [("X.COM", marked(99004, 1))]))],
    [("EMPTY.COM.gz", Container("gz", [("EMPTY.COM", b"")])), ("A.COM", PK)],
    [("F.IMG", Container("floppy", [("pk.com", PK), ("low.COM", PK), ("UP.com", PK),
                                     ("sub/Mixed.com", PK)]))],
    [("T.TXZ", Container("txz", [("A.COM", PK)])), ("T.TBZ2", Container("tbz2", [("B.COM", PK)])),
     ("T.TZST", Container("tzst", [("C.COM", PK)]))],
    [("OUT.ZIP", Container("zip-0", [("IN.ZIP", Container("zip-0", [("PK.COM", PK)]))]))],
]


def check_seed(binary, seed, work):
    """The differences for `seed`'s collection (a negative one: FIXED's,
    from the end): a list of texts, empty when they agree."""
    items = FIXED[seed] if seed < 0 else collection(random.Random(seed), 3)
    root = tempfile.mkdtemp(dir=work)
    packed = os.path.join(root, "packed")
    unpacked = os.path.join(root, "unpacked")
    write_items(packed, items, root)
    shutil.copytree(packed, unpacked)
    unpack_items(unpacked, items)
    differences = []
    for options in MODES:
        separator = b"\\" if "-m" in options else b"/"
        try:
            out_a, err_a = tarvik(binary, packed, ["-a"] + options)
            out_plain, err_plain = tarvik(binary, unpacked, options)
        except subprocess.TimeoutExpired as timed_out:
            differences.append("seed %d, %s: tarvik %s %s" % (
                seed, " ".join(options) or "default", " ".join(timed_out.cmd[1:]),
                timed_out_text(timed_out.timeout)))
            continue
        got = listing(out_a, separator, False)
        expected = listing(out_plain, separator, True)
        if got != expected or err_a != err_plain:
            differences.append("seed %d, %s:\n  -a:    %r %r\n  plain: %r %r" % (
                seed, " ".join(options) or "default", got, err_a, expected, err_plain))
    shutil.rmtree(root)
    return differences


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("tarvik")
    parser.add_argument("--seeds", type=int, default=30, help="random collections to make")
    parser.add_argument("--first", type=int, default=1, help="the first seed")
    arguments = parser.parse_args()
    binary = os.path.abspath(arguments.tarvik)
    work = tempfile.mkdtemp(prefix="tarvik-differential-")
    failed = 0
    seeds = list(range(-len(FIXED), 0)) + list(range(arguments.first,
                                                     arguments.first + arguments.seeds))
    try:
        for seed in seeds:
            differences = check_seed(binary, seed, work)
            for difference in differences:
                print(difference)
            failed += 1 if differences else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d of %d collections agree (%d fixed, %d from seeds %d to %d)" % (
        len(seeds) - failed, len(seeds), len(FIXED), arguments.seeds, arguments.first,
        arguments.first + arguments.seeds - 1))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
