#!/usr/bin/env python3
"""The benchmark: tarvik beside floor programs of ours, grep and YARA.

    python3 bench/run.py [--tool build/tarvik] [--before OTHER] [--runs 5] [--only CASE,...]

Generates its trees from a fixed seed in a temporary folder, runs every tool
several times, and prints medians and ratios: on a warm and on a cold cache,
pinned to one CPU, for paths named one by one and for -s over a tree, with
system calls per examined file, peak memory at 10,000 / 20,000 / 40,000 files
and the 40k/20k time ratio; the CPU seconds of a run, and wall times while every
CPU is busy with other work; -a over a folder of ZIPs beside a libarchive
floor and ugrep, and over a CD image of ZIPs (bytes read, peak memory); -a
over archives of the DOS-era methods (shrink, reduce, implode, Deflate64,
ARJ 1-4) beside `7z x` of the same; -a over a FAT16 disk, raw, as a VHD and as
a QCOW2 (time and bytes read against the raw image's); -a over a tar of a
few thousand entries as .tar.gz, .tar.xz and .tar.zst beside bsdtar -tf and
the compressors' own decoders; -a over a folder of 7z archives and one large
solid 7z beside `7z t`; one folder of a million
small .COM files and -s over 100,000 and 1,000,000 of them in folders of 100,
beside find | xargs -P$(nproc) grep and the floor, with CPU seconds.
--before runs another build of tarvik beside
the first in every case, as "tarvik before". --only runs the named cases alone (and makes only
the trees they need); --list names them. It reports figures; it passes or
fails nothing.
"""
import argparse
import io
import os
import random
import shlex
import shutil
import statistics
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile

PARALLEL = "parallel floor (C)"
CASEBLIND = "case-blind floor (C)"
PEER = "find | xargs grep"
HERE = os.path.dirname(os.path.abspath(__file__))
SEED = 20261220
COMPACK = b"!too short memories"
EXE2COM = b"!too short$broken$ memories"
MARKS = [COMPACK, EXE2COM, COMPACK + b"\0" + EXE2COM]
WINDOW = 256
JUMP = 0xE9
KIB = 1024
FLAT_COM_FILES = 20000
FLAT_OTHER_FILES = 20000
DEEP_FOLDERS = 2000
DEEP_FILES_PER_FOLDER = 10
SCALE_FILES = [10000, 20000, 40000]
SYSCALL_FILES = 2000
PATHS_PER_RUN = 1000  # tarvik takes at most 1024 paths; the deep tree goes in batches
COMMAND_LINE_PATHS = 1024  # as many as one command line takes
NAMED_FOLDER_FILES = 40000
NAMED_FILES = 1000
ALTERNATING_FILES = 20000  # in each of the two folders
ALTERNATING_PATHS = 1024   # as many as one run takes
LEVELS = 3
FOLDERS_PER_LEVEL = 10
LEVEL_FILES = 10
MILLION_FILES = 1000000      # in the one folder of the million case
SMALL_SIZES = (64, 1 * KIB)  # bytes of each .COM file in the trees of many files
SUBDIR_FILES = 100           # .COM files in each folder of the -s trees of many files
# The -s trees of many files: top folders, and the folders of SUBDIR_FILES .COM in each.
MANY_SUBDIRS = {"subdirs-100k": (10, 100), "subdirs-1m": (100, 100)}
ARCHIVES = 200               # ZIPs in the folder of the archives case
ARCHIVE_COM_FILES = 20
ARCHIVE_OTHER_NAMES = ["README.TXT", "FILE_ID.DIZ", "SETUP.EXE", "DATA.DAT", "ORDER.FRM"]
ISO_ARCHIVES = 40            # of those ZIPs on one CD image
SOLID_7Z_COPIES = 50         # the large solid 7z of the 7z case: as many archives' files
ARCHIVE_FLOOR = "archive floor (C)"
DECODER_ENTRY_BYTES = 1000000  # within -a's decoding limit of 1 MiB
DECODER_ENTRIES = 16           # in each archive: enough work to outweigh each tool's start
# The decoders case's methods: the archive's name, its suffix, how it is packed.
DECODER_METHODS = [
    ("SHRINK", ".ZIP", ["old_zip", "shrink"]),
    ("REDUCE4", ".ZIP", ["old_zip", "reduce4"]),
    ("IMPL4K", ".ZIP", ["old_zip", "implode4k"]),
    ("IMPL8KL", ".ZIP", ["old_zip", "implode8k-literals"]),
    ("DEFL64", ".ZIP", ["7z", "a", "-tzip", "-mm=Deflate64"]),
    ("ARJ1", ".ARJ", ["arj", "a", "-y", "-m1"]),
    ("ARJ2", ".ARJ", ["arj", "a", "-y", "-m2"]),
    ("ARJ3", ".ARJ", ["arj", "a", "-y", "-m3"]),
    ("ARJ4", ".ARJ", ["arj", "a", "-y", "-m4"]),
]
NOT_READ_BY_7Z = ["REDUCE4"]  # 7-Zip has no reduce: measured alone
DROP_CACHES = "/proc/sys/vm/drop_caches"
IMAGE_DISK_BYTES = 500 * 1000 * 1000  # the images case's FAT16 hard disk
IMAGE_PARTITION_START = 1 << 20
IMAGE_FOLDERS = 4                      # of IMAGE_FOLDER_FILES marked .COM files each
IMAGE_FOLDER_FILES = 25
# The images case's disks: the raw one and qemu-img's conversions of it.
IMAGE_FORMATS = [("DISK.IMG", None), ("DISK.VHD", ["-O", "vpc", "-o", "subformat=dynamic"]),
                 ("DISK.QCOW2", ["-O", "qcow2"]), ("ZLIB.QCOW2", ["-O", "qcow2", "-c"]),
                 ("ZSTD.QCOW2", ["-O", "qcow2", "-c", "-o", "compression_type=zstd"]),
                 ("XL2.QCOW2", ["-O", "qcow2", "-o", "extended_l2=on"])]
STREAM_ENTRIES = 4000  # in the tar of the compressed-streams case, 1 to 16 KiB each
# Its compressed streams: the file, the compressor that makes it, and the
# same tool's decoder for the floor.
STREAM_KINDS = [("ENTRIES.TAR.GZ", ["gzip", "-c"], ["gzip", "-dc"]),
                ("ENTRIES.TAR.XZ", ["xz", "-c"], ["xz", "-dc"]),
                ("ENTRIES.TAR.ZST", ["zstd", "-q", "-c"], ["zstd", "-q", "-dc"])]

FAT_FOLDER_FILES = 60000      # .COM files in the one folder of the FAT32 image
FAT_IMAGE_BYTES = 100 << 20   # that image (clusters of one sector, so FAT32 at this size)
TARGZ_ENTRIES = 100000        # .COM files in the tar.gz
EXE_ZIP_ENTRIES = 10000       # in the ZIP whose every fourth entry is a program
EXE_ISO_FILES = 100000        # on the CD image whose every fourth file is a program
EXE_SIZES = (1 * KIB, 8 * KIB)  # each entry of the ZIP; a program's MZ header counts its bytes
ISO_EXE_SIZES = (1 * KIB, 8 * KIB)  # each program on the CD image
PROGRAM_RENAMED = ".DAT"      # the programs' suffix in the same container renamed
TREE_ZIPS = (10, 100)         # folders, and ZIPs of TREE_ZIP_ENTRIES .COM in each
TREE_ZIP_ENTRIES = 4
TREE_ZIP_SIZES = (64, 2 * KIB)
SMALL_ZIPS = 1000             # the same small ZIPs, in one folder
PROGRAM_EVERY = 4             # every fourth entry a program

YARA_RULE = r"""
rule packed_stub
{
    strings:
        $compack = "!too short memories"
        $exe2com = "!too short$broken$ memories"
    condition:
        uint8(0) == 0xE9 and
        ($compack in (filesize - 256 .. filesize) or $exe2com in (filesize - 256 .. filesize))
}
"""


class Generator:
    """Deterministic file contents: slices of one seeded block of bytes."""

    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.pool = self.rng.randbytes(2 * 64 * KIB)

    def content(self, size):
        start = self.rng.randrange(len(self.pool) - size)
        return bytearray(self.pool[start:start + size])

    def code_like(self, size):
        """Bytes that deflate shrinks about as much as DOS programs: runs of
        4 to 64 bytes from a 4 KiB vocabulary."""
        words = self.pool[:4 * KIB]
        out = bytearray()
        while len(out) < size:
            start = self.rng.randrange(len(words) - 64)
            out += words[start:start + self.rng.randint(4, 64)]
        return out[:size]

    def com_image(self, code_like=False, sizes=(1 * KIB, 64 * KIB)):
        """1 to 64 KiB (or `sizes`); 10% start with 0xE9 and half of those carry a mark."""
        size = self.rng.randint(*sizes)
        image = self.code_like(size) if code_like else self.content(size)
        draw = self.rng.random()
        image[0] = JUMP if draw < 0.10 else 0x4D
        if draw < 0.05:
            self.put_mark(image)
        return image

    def put_mark(self, image):
        mark = self.rng.choice(MARKS)
        # Within the last WINDOW bytes, and past the first byte of a shorter file.
        end = len(image) - self.rng.randint(0, min(WINDOW, len(image) - 1) - len(mark))
        image[end - len(mark):end] = mark


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def make_com_folder(folder, count, generator, other_files=0):
    os.makedirs(folder)
    for i in range(count):
        write(os.path.join(folder, "F%05d.COM" % i), generator.com_image())
    for i in range(other_files):
        extension = "EXE" if i % 2 else "TXT"
        size = generator.rng.randint(1 * KIB, 64 * KIB)
        write(os.path.join(folder, "G%05d.%s" % (i, extension)), generator.content(size))


def make_small_com_folder(folder, count, generator, name_format):
    """`count` .COM files of SMALL_SIZES bytes, made with bare system calls: a
    million files through Python's file objects take minutes."""
    os.makedirs(folder)
    folder_fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for i in range(count):
            fd = os.open(name_format % i, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644,
                         dir_fd=folder_fd)
            os.write(fd, generator.com_image(sizes=SMALL_SIZES))
            os.close(fd)
    finally:
        os.close(folder_fd)


def make_small_subdirs(folder, generator, tops, subfolders):
    """`tops` folders of `subfolders` folders of SUBDIR_FILES small .COM files."""
    for top in range(tops):
        for sub in range(subfolders):
            make_small_com_folder(os.path.join(folder, "G%03d" % top, "D%03d" % sub),
                                  SUBDIR_FILES, generator, "F%03d.COM")


def make_syscall_folders(root, generator):
    """Files that all start with 0xE9 (half marked), none that do, other names, nothing."""
    folders = {name: os.path.join(root, name) for name in ("jump", "plain", "other", "empty")}
    for folder in folders.values():
        os.makedirs(folder)
    for i in range(SYSCALL_FILES):
        image = generator.content(4 * KIB)
        image[0] = JUMP
        if i % 2:
            generator.put_mark(image)
        write(os.path.join(folders["jump"], "J%05d.COM" % i), image)
        image[0] = 0x4D
        write(os.path.join(folders["plain"], "P%05d.COM" % i), image)
        write(os.path.join(folders["other"], "T%05d.TXT" % i), image)
    return folders


def make_named_folder(folder, generator):
    """40,000 small .COM files, named F000000.COM on."""
    os.makedirs(folder)
    for i in range(NAMED_FOLDER_FILES):
        image = generator.content(2 * KIB)
        image[0] = JUMP if i % 10 == 0 else 0x4D
        if i % 20 == 0:
            generator.put_mark(image)
        write(os.path.join(folder, "F%06d.COM" % i), image)


def make_alternating(root, generator):
    """Two folders of ALTERNATING_FILES small .COM files with mixed-case names."""
    for folder in ("One", "Two"):
        os.makedirs(os.path.join(root, folder))
        for i in range(ALTERNATING_FILES):
            image = generator.content(2 * KIB)
            image[0] = JUMP if i % 10 == 0 else 0x4D
            if i % 20 == 0:
                generator.put_mark(image)
            write(os.path.join(root, folder, "Prog%05d.Com" % i), image)


def make_levels(folder, generator, depth=LEVELS):
    """A tree of LEVELS levels of FOLDERS_PER_LEVEL mixed-case folders of LEVEL_FILES .COM each."""
    for i in range(FOLDERS_PER_LEVEL):
        sub = os.path.join(folder, "Level%d_%d" % (LEVELS - depth + 1, i))
        make_com_folder(sub, LEVEL_FILES, generator)
        if depth > 1:
            make_levels(sub, generator, depth - 1)


def make_archives(folder, generator):
    """ARCHIVES deflated ZIPs of ARCHIVE_COM_FILES .COM files and five others each."""
    os.makedirs(folder)
    for i in range(ARCHIVES):
        with zipfile.ZipFile(os.path.join(folder, "A%03d.ZIP" % i), "w", zipfile.ZIP_DEFLATED) as z:
            for k in range(ARCHIVE_COM_FILES):
                z.writestr("PROG%02d.COM" % k, bytes(generator.com_image(code_like=True)))
            for name in ARCHIVE_OTHER_NAMES:
                z.writestr(name, bytes(generator.code_like(generator.rng.randint(1 * KIB, 64 * KIB))))


def make_seven_zips(folder, generator):
    """ARCHIVES 7z archives as `7z a` writes them (solid LZMA2) of the files
    a ZIP of the archives case holds, and one solid 7z of SOLID_7Z_COPIES
    times as many."""
    os.makedirs(folder)
    staging = folder + "-files"
    for i in range(ARCHIVES + 1):
        copies = SOLID_7Z_COPIES if i == ARCHIVES else 1
        os.makedirs(staging)
        for k in range(ARCHIVE_COM_FILES * copies):
            with open(os.path.join(staging, "PROG%03d.COM" % k), "wb") as f:
                f.write(bytes(generator.com_image(code_like=True)))
        for copy in range(copies):
            for name in ARCHIVE_OTHER_NAMES:
                with open(os.path.join(staging, "%d%s" % (copy, name)), "wb") as f:
                    f.write(bytes(generator.code_like(generator.rng.randint(1 * KIB, 64 * KIB))))
        name = "SOLID.7Z" if i == ARCHIVES else "A%03d.7Z" % i
        subprocess.run(["7z", "a", "-bd", os.path.join(folder, name), "."], cwd=staging,
                       check=True, stdout=subprocess.DEVNULL)
        shutil.rmtree(staging)


def make_streams(folder, generator):
    """One tar of STREAM_ENTRIES code-like files (a tenth of them .COM), as
    each of STREAM_KINDS."""
    os.makedirs(folder)
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        for i in range(STREAM_ENTRIES):
            if i % 10 == 0:
                data = generator.com_image(code_like=True, sizes=(1 * KIB, 16 * KIB))
                name = "PROG%04d.COM" % i
            else:
                data = generator.code_like(generator.rng.randint(1 * KIB, 16 * KIB))
                name = "DATA/F%04d.DAT" % i
            info = tarfile.TarInfo(name)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(bytes(data)))
    for name, pack, _ in STREAM_KINDS:
        write(os.path.join(folder, name),
              subprocess.run(pack, input=buffer.getvalue(), stdout=subprocess.PIPE,
                             check=True).stdout)


def make_iso(folder, archives):
    """A CD image holding the first ISO_ARCHIVES ZIPs of the folder `archives`."""
    staging = folder + "-files"
    os.makedirs(os.path.join(staging, "GAMES"))
    for name in sorted(os.listdir(archives))[:ISO_ARCHIVES]:
        shutil.copy(os.path.join(archives, name), os.path.join(staging, "GAMES", name))
    os.makedirs(folder)
    subprocess.run(["genisoimage", "-quiet", "-R", "-J", "-o", os.path.join(folder, "CD.ISO"),
                    staging], check=True)
    shutil.rmtree(staging)


def make_images(folder, generator):
    """A mostly empty FAT16 disk of IMAGE_DISK_BYTES holding a few folders of
    marked .COM files, raw (a sparse file) and as each of IMAGE_FORMATS."""
    os.makedirs(folder)
    raw = os.path.join(folder, IMAGE_FORMATS[0][0])
    with open(raw, "wb") as f:
        f.truncate(IMAGE_DISK_BYTES)
    subprocess.run(["sfdisk", "-q", raw], input=b"2048,,6\n", check=True,
                   stdout=subprocess.DEVNULL)
    kib = (IMAGE_DISK_BYTES - IMAGE_PARTITION_START) // KIB
    subprocess.run(["mkfs.fat", "-F", "16", "--offset", str(IMAGE_PARTITION_START // 512), raw,
                    str(kib)], check=True, stdout=subprocess.DEVNULL)
    volume = "%s@@%d" % (raw, IMAGE_PARTITION_START)
    staging = folder + "-files"
    for i in range(IMAGE_FOLDERS):
        os.makedirs(os.path.join(staging, "DIR%d" % i))
        for k in range(IMAGE_FOLDER_FILES):
            image = generator.com_image()
            image[0] = JUMP
            generator.put_mark(image)
            write(os.path.join(staging, "DIR%d" % i, "F%05d.COM" % k), image)
    subprocess.run(["mcopy", "-s", "-i", volume] + [os.path.join(staging, name)
                                                   for name in sorted(os.listdir(staging))]
                   + ["::"], check=True)
    shutil.rmtree(staging)
    for name, options in IMAGE_FORMATS[1:]:
        subprocess.run(["qemu-img", "convert", "-f", "raw"] + options
                       + [raw, os.path.join(folder, name)], check=True)


def make_decoder_archives(folder, generator, old_zip):
    """For each method of DECODER_METHODS, an archive of DECODER_ENTRIES
    text-like and one of as many code-like .COM files of DECODER_ENTRY_BYTES
    (a jump first and a mark last, so that -a decodes them whole), and of each
    format one archive of a single byte, for what each tool costs to start."""
    os.makedirs(folder)
    staging = os.path.join(folder, "staging")
    os.makedirs(staging)
    words = [bytes(generator.rng.choice(b"etaoinshrdlucmfwyp") for _ in range(generator.rng.randint(1, 10)))
             for _ in range(4000)]
    text = bytearray()
    while len(text) < DECODER_ENTRY_BYTES:
        text += generator.rng.choice(words) + generator.rng.choice([b" ", b" ", b" ", b"\r\n"])
    images = {"TEXT": text[:DECODER_ENTRY_BYTES], "CODE": generator.code_like(DECODER_ENTRY_BYTES)}
    for kind, image in images.items():
        image[0] = JUMP
        image[-len(COMPACK):] = COMPACK
        for i in range(DECODER_ENTRIES):
            write(os.path.join(staging, "%s%02d.COM" % (kind, i)), image)
    write(os.path.join(staging, "TINY.COM"), bytes([JUMP]))

    def pack(archive, names, packer):
        path = os.path.join(folder, archive)
        # old_zip takes the archive before its method; 7z and arj after their options.
        command = [old_zip, path] + packer[1:] if packer[0] == "old_zip" else packer + [path]
        subprocess.run(command + names, cwd=staging, check=True, stdout=subprocess.DEVNULL)
    for method, suffix, packer in DECODER_METHODS:
        for kind in images:
            pack(f"{method}-{kind}{suffix}", ["%s%02d.COM" % (kind, i) for i in range(DECODER_ENTRIES)],
                 packer)
    pack("TINY.ZIP", ["TINY.COM"], ["old_zip", "implode4k"])
    pack("TINY.ARJ", ["TINY.COM"], ["arj", "a", "-y", "-m1"])
    shutil.rmtree(staging)


def mz_program(generator, sizes):
    """Code-like bytes behind an MZ header whose bytes in the last page and
    pages count the whole file: a program with nothing behind its image."""
    size = generator.rng.randint(*sizes)
    image = generator.code_like(size)
    image[0:6] = b"MZ" + (size % 512).to_bytes(2, "little") + ((size + 511) // 512).to_bytes(2, "little")
    return bytes(image)


def program_mix(generator, count, com_sizes, exe_sizes):
    """(name, bytes) of `count` files, every PROGRAM_EVERY-th an .EXE, the rest .COM."""
    for i in range(count):
        if i % PROGRAM_EVERY == PROGRAM_EVERY - 1:
            yield "P%06d.EXE" % i, mz_program(generator, exe_sizes)
        else:
            yield "F%06d.COM" % i, bytes(generator.com_image(code_like=True, sizes=com_sizes))


def renamed(name):
    return name[:-4] + PROGRAM_RENAMED if name.endswith(".EXE") else name


def make_fat_folder(folder, generator):
    """A FAT32 image of one folder of FAT_FOLDER_FILES small .COM files (mtools
    copies them in, about a minute)."""
    staging = folder + "-files"
    make_small_com_folder(os.path.join(staging, "GAMES"), FAT_FOLDER_FILES, generator, "F%05d.COM")
    os.makedirs(folder)
    image = os.path.join(folder, "FAT32.IMG")
    with open(image, "wb") as f:
        f.truncate(FAT_IMAGE_BYTES)
    subprocess.run(["mkfs.fat", "-F", "32", "-s", "1", image], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["mcopy", "-s", "-i", image, os.path.join(staging, "GAMES"), "::"], check=True)
    shutil.rmtree(staging)


def make_targz(folder, generator):
    """A tar.gz of TARGZ_ENTRIES small .COM files."""
    import tarfile
    os.makedirs(folder)
    with tarfile.open(os.path.join(folder, "GAMES.TGZ"), "w:gz") as tar:
        for i in range(TARGZ_ENTRIES):
            data = bytes(generator.com_image(code_like=True, sizes=SMALL_SIZES))
            header = tarfile.TarInfo("games/F%06d.COM" % i)
            header.size = len(data)
            tar.addfile(header, io.BytesIO(data))


def make_exe_zip(folder, generator):
    """A ZIP of EXE_ZIP_ENTRIES entries, every fourth a program, and the same
    ZIP with the programs renamed."""
    os.makedirs(folder)
    entries = list(program_mix(generator, EXE_ZIP_ENTRIES, EXE_SIZES, EXE_SIZES))
    for archive, name_of in (("EXES.ZIP", lambda name: name), ("RENAMED.ZIP", renamed)):
        with zipfile.ZipFile(os.path.join(folder, archive), "w", zipfile.ZIP_DEFLATED) as z:
            for name, data in entries:
                z.writestr(name_of(name), data)


def make_exe_iso(folder, generator):
    """A CD image of EXE_ISO_FILES files in folders of 1,000, every fourth a
    program, and the same image with the programs renamed."""
    staging = folder + "-files"
    for i, (name, data) in enumerate(program_mix(generator, EXE_ISO_FILES, SMALL_SIZES, ISO_EXE_SIZES)):
        sub = os.path.join(staging, "D%03d" % (i // 1000))
        if i % 1000 == 0:
            os.makedirs(sub)
        write(os.path.join(sub, name), data)
    os.makedirs(folder)
    for image in ("EXES.ISO", "RENAMED.ISO"):
        if image == "RENAMED.ISO":
            for sub in os.listdir(staging):
                for name in os.listdir(os.path.join(staging, sub)):
                    if name != renamed(name):
                        os.rename(os.path.join(staging, sub, name),
                                  os.path.join(staging, sub, renamed(name)))
        subprocess.run(["genisoimage", "-quiet", "-o", os.path.join(folder, image), staging],
                       check=True)
    shutil.rmtree(staging)


def make_small_zips(folder, generator, folders, zips):
    """`folders` folders of `zips` deflated ZIPs of TREE_ZIP_ENTRIES small .COM
    files (one folder: the ZIPs in `folder` itself)."""
    for f in range(folders):
        sub = os.path.join(folder, "D%02d" % f) if folders > 1 else folder
        os.makedirs(sub)
        for i in range(zips):
            with zipfile.ZipFile(os.path.join(sub, "Z%04d.ZIP" % i), "w", zipfile.ZIP_DEFLATED) as z:
                for k in range(TREE_ZIP_ENTRIES):
                    z.writestr("PROG%d.COM" % k,
                               bytes(generator.com_image(code_like=True, sizes=TREE_ZIP_SIZES)))


def make_deep(folder, generator, name_format):
    for i in range(DEEP_FOLDERS):
        make_com_folder(os.path.join(folder, name_format % i), DEEP_FILES_PER_FOLDER, generator)


class Trees:
    """The trees, each made on first use from its own seed, so that any subset of
    cases sees the same files."""

    def __init__(self, root, old_zip):
        self.root = root
        self.old_zip = old_zip
        self.made = {}

    def __getitem__(self, name):
        if name not in self.made:
            started = time.perf_counter()
            generator = Generator(SEED + sum(map(ord, str(name))))
            path = os.path.join(self.root, "tree-%s" % name)
            if name == "flat":
                make_com_folder(path, FLAT_COM_FILES, generator, FLAT_OTHER_FILES)
            elif name == "deep":
                make_deep(path, generator, "D%04d")
            elif name == "mixed":
                # Neither the lower-case nor the upper-case name is stored.
                make_deep(path, generator, "Dir%04d")
            elif name == "syscalls":
                path = make_syscall_folders(path, generator)
            elif name == "named":
                make_named_folder(os.path.join(path, "flat"), generator)
            elif name == "alternating":
                make_alternating(path, generator)
            elif name == "levels":
                os.makedirs(path)
                make_levels(path, generator)
            elif name == "archives":
                make_archives(path, generator)
            elif name == "sevenzip":
                make_seven_zips(path, generator)
            elif name == "iso":
                make_iso(path, self["archives"])
            elif name == "decoders":
                make_decoder_archives(path, generator, self.old_zip)
            elif name == "images":
                make_images(path, generator)
            elif name == "streams":
                make_streams(path, generator)
            elif name == "fat-folder":
                make_fat_folder(path, generator)
            elif name == "targz":
                make_targz(path, generator)
            elif name == "exe-zip":
                make_exe_zip(path, generator)
            elif name == "exe-iso":
                make_exe_iso(path, generator)
            elif name == "zip-tree":
                make_small_zips(path, generator, *TREE_ZIPS)
            elif name == "small-zips":
                make_small_zips(path, generator, 1, SMALL_ZIPS)
            elif name == "million":
                make_small_com_folder(path, MILLION_FILES, generator, "F%07d.COM")
            elif name in MANY_SUBDIRS:
                make_small_subdirs(path, generator, *MANY_SUBDIRS[name])
            else:
                make_com_folder(path, name, generator)
            os.sync()  # no write-back while the clocks run
            print(f"  (tree {name} made in {time.perf_counter() - started:.1f} s)")
            self.made[name] = path
        return self.made[name]

    def remove(self, name):
        """Gives back the disk of a tree no later case reads: a full run holds one
        tree of a million files at a time."""
        shutil.rmtree(self.made.pop(name), ignore_errors=True)


def com_files(folder):
    return sorted(name for name in os.listdir(folder) if name.upper().endswith(".COM"))


def tarvik_labels(tools):
    """{label: program} for the builds of tarvik measured."""
    return {label: tools[key] for label, key in (("tarvik", "tarvik"), ("tarvik before", "before"))
            if key in tools}


def tarvik_commands(tools, batches_of_words, prefix=()):
    """{label: [command, ...]} for every build of tarvik."""
    return {label: [list(prefix) + [program] + words for words in batches_of_words]
            for label, program in tarvik_labels(tools).items()}


def batches(words):
    return [words[i:i + PATHS_PER_RUN] for i in range(0, len(words), PATHS_PER_RUN)]


GREP = ["grep", "-l", "-F", "-e", COMPACK.decode(), "-e", EXE2COM.decode(), "--"]


def tool_commands(tree, tools, scratch, folders_as_paths=False):
    """{label: [command, ...]} run in `tree`: every tool over the same files."""
    if folders_as_paths:
        folders = sorted(os.listdir(tree))
        files = [os.path.join(f, name) for f in folders for name in com_files(os.path.join(tree, f))]
        tarvik = tarvik_commands(tools, batches(folders))
        floors = {"floor (C)": [[tools["floor"]] + batch for batch in batches(folders)]}
    else:
        files = com_files(tree)
        tarvik = tarvik_commands(tools, [[]])
        floors = {"floor (C)": [[tools["floor"]]], PARALLEL: [[tools["parallel"]]]}
    scan_list = os.path.join(scratch, os.path.basename(tree) + ".list")
    write(scan_list, "".join(os.path.join(tree, f) + "\n" for f in files).encode())
    yara = ["yara", tools["rule"], "--scan-list", scan_list]
    return {
        **tarvik,
        **floors,
        "grep -l -F": [GREP + files],
        "yara": [yara],
        "yara -p 1": [yara[:1] + ["-p", "1"] + yara[1:]],
    }


def drop_caches():
    subprocess.run(["sync"], check=True)
    with open(DROP_CACHES, "w") as f:
        f.write("3\n")


def run_once(commands, cwd, cold=False):
    """Wall time of the commands in turn; also checks that each one worked. A
    command may be a pair (words, file): the file is its standard input."""
    if cold:
        drop_caches()
    start = time.perf_counter()
    for command in commands:
        words, source = command if isinstance(command, tuple) else (command, os.devnull)
        with open(source, "rb") as stdin:
            status = subprocess.run(words, cwd=cwd, stdin=stdin, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL,
                                    env=dict(os.environ, LC_ALL="C")).returncode
        if status not in (0, 1):  # grep says 1 when nothing matches
            sys.exit(f"{command[0]} failed with status {status} in {cwd}")
    return time.perf_counter() - start


def median_times(commands_by_label, cwd, runs, cold=False):
    if not cold:
        for commands in commands_by_label.values():
            run_once(commands, cwd)  # warm the cache
    times = {label: [] for label in commands_by_label}
    for _ in range(runs):
        for label, commands in commands_by_label.items():
            times[label].append(run_once(commands, cwd, cold))
    return {label: statistics.median(values) for label, values in times.items()}


def print_times(title, medians, cache="a warm cache", peers=()):
    """The medians, and each build of tarvik against each floor and the `peers`."""
    tarvik = medians["tarvik"]
    print(f"\n{title}: median wall time on {cache}")
    print(f"  {'tool':<22}{'median':>10}{'vs tarvik':>12}")
    for label, value in medians.items():
        print(f"  {label:<22}{value * 1000:>8.1f} ms{value / tarvik:>11.2f}x")
    for ours in (label for label in medians if label.startswith("tarvik")):
        for label, value in medians.items():
            if "floor" in label or label in peers:
                print(f"  {ours} / {label}: {medians[ours] / value:.2f}x")


def strace_counts(command, cwd, scratch):
    """{syscall: calls} for one run of `command`."""
    out = os.path.join(scratch, "strace.txt")
    subprocess.run(["strace", "-f", "-c", "-o", out, "--"] + command, cwd=cwd,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    counts = {}
    with open(out) as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 5 and fields[0][0].isdigit() and fields[-1] != "total":
                counts[fields[-1]] = int(fields[3])
    return counts


TMPFS = "/dev/shm"  # where the same folders are copied to count on tmpfs too


def print_syscalls(folders, tools, scratch):
    print(f"\nSystem calls per examined file (strace -f -c, {SYSCALL_FILES} files a folder,"
          " less a run on an empty folder)")
    # tmpfs reads cannot take only what the caches hold: the same folders
    # there show what that costs.
    in_memory = None
    if os.path.isdir(TMPFS) and os.access(TMPFS, os.W_OK):
        in_memory = tempfile.mkdtemp(prefix="tarvik-bench-", dir=TMPFS)
        for kind in ("empty", "jump", "plain"):
            shutil.copytree(folders[kind], os.path.join(in_memory, kind))
    try:
        for label, tool in {**tarvik_labels(tools), "floor (C)": tools["floor"]}.items():
            print_syscall_lines(label, tool, folders, "", scratch)
            if in_memory:
                print_syscall_lines(label, tool, {kind: os.path.join(in_memory, kind)
                                                  for kind in ("empty", "jump", "plain")},
                                    " on tmpfs", scratch)
    finally:
        if in_memory:
            shutil.rmtree(in_memory, ignore_errors=True)


def print_syscall_lines(label, tool, folders, where, scratch):
    base = strace_counts([tool, folders["empty"]], scratch, scratch)
    for kind, title in (("jump", "starting with 0xE9 (half marked)"),
                        ("plain", ".COM not starting with 0xE9"),
                        ("other", "non-matching names (.TXT)")):
        if kind not in folders:
            continue
        counts = strace_counts([tool, folders[kind]], scratch, scratch)
        extra = {name: (counts.get(name, 0) - base.get(name, 0)) / SYSCALL_FILES
                 for name in set(counts) | set(base)}
        detail = ", ".join(f"{name} {value:.2f}" for name, value in sorted(extra.items())
                           if abs(value) >= 0.005)
        print(f"  {label:<14} {title + where:<34}{sum(extra.values()):>6.2f}  ({detail or 'none'})")


def print_path_syscalls(trees, tools, scratch):
    """What a path argument costs: a folder is looked up without regard to case."""
    print(f"\nSystem calls per folder given as a path ({PATHS_PER_RUN} folders of "
          f"{DEEP_FILES_PER_FOLDER} .COM files)")
    for tree in ("deep", "mixed"):
        folders = sorted(os.listdir(trees[tree]))[:PATHS_PER_RUN]
        # On a cache another case dropped, the first tool counted would wait
        # for the disk, and hand its files to the read-ahead workers.
        run_once([[tools["floor"]] + folders], trees[tree])
        for label, tool in {**tarvik_labels(tools), "floor": tools["floor"]}.items():
            counts = strace_counts([tool] + folders, trees[tree], scratch)
            calls = sum(counts.values()) / len(folders)
            top = sorted(counts.items(), key=lambda item: -item[1])[:6]
            detail = ", ".join(f"{name} {value / len(folders):.1f}" for name, value in top)
            print(f"  {tree:<6} {label:<14}{calls:>7.1f}  ({detail})")


def peak_rss_kib(command, cwd, scratch):
    # GNU time starts the tool from a small process: a child of Python would
    # count Python's own pages from before the exec.
    out = os.path.join(scratch, "rss.txt")
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out, "--"] + command, cwd=cwd,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out) as f:
        return int(f.read().split()[-1])


def print_scaling(trees, tools, runs, scratch):
    print("\nScaling: one folder of N .COM files")
    for label, program in tarvik_labels(tools).items():
        times = {}
        for count in SCALE_FILES:
            times[count] = median_times({label: [[program]]}, trees[count], runs)[label]
            rss = [peak_rss_kib([program], trees[count], scratch) for _ in range(runs)]
            print(f"  {label}, {count:>6} files: median {times[count] * 1000:7.1f} ms, "
                  f"peak RSS median {statistics.median(rss):.0f} KiB (min {min(rss)}, max {max(rss)})")
        print(f"  {label}, time 40,000 / 20,000 files: {times[40000] / times[20000]:.2f}")


def print_flat(context):
    tree = context.trees["flat"]
    print_times(f"flat: {FLAT_COM_FILES} .COM and {FLAT_OTHER_FILES} other files in one folder",
                median_times(tool_commands(tree, context.tools, context.scratch), tree,
                             context.runs))


def print_paths(context, tree, names):
    folder = context.trees[tree]
    print_times(f"{tree}: {DEEP_FOLDERS} folders ({names} names) of "
                f"{DEEP_FILES_PER_FOLDER} .COM files as paths",
                median_times(tool_commands(folder, context.tools, context.scratch, True),
                             folder, context.runs))


def print_cold(context):
    title = "cold: the flat folder, caches dropped before each run"
    if os.geteuid() != 0:
        print(f"\n{title}: skipped (dropping the caches needs root)")
        return
    tools = context.tools
    commands = {**tarvik_commands(tools, [[]]), "floor (C)": [[tools["floor"]]],
                PARALLEL: [[tools["parallel"]]]}
    print_times(title, median_times(commands, context.trees["flat"], context.runs, cold=True),
                "a cold cache")


def pinned_commands(tools, words):
    """Every build of tarvik and the floor on one CPU, each given `words`."""
    pin = ["taskset", "-c", "0"]
    return {**tarvik_commands(tools, [words], pin), "floor (C)": [pin + [tools["floor"]] + words]}


def print_pinned(context):
    print_times("pinned: the flat folder, tarvik and the floor on one CPU (taskset -c 0)",
                median_times(pinned_commands(context.tools, []), context.trees["flat"],
                             context.runs))


def print_named(context):
    """Paths named one by one in a big folder, as a shell glob or find hands them over."""
    tools = context.tools
    names = sorted(os.listdir(os.path.join(context.trees["named"], "flat")))
    chosen = sorted(random.Random(SEED).sample(names, NAMED_FILES))
    stored = ["flat/" + name for name in chosen]
    lowered = [path.lower() for path in stored]
    commands = {**tarvik_commands(tools, [stored]),
                **{label + ", lower case": [[program] + lowered]
                   for label, program in tarvik_labels(tools).items()},
                "floor (C)": [[tools["open_floor"]] + stored]}
    print_times(f"named: {NAMED_FILES} file paths in a folder of {NAMED_FOLDER_FILES} names "
                "(tarvik: as stored)", median_times(commands, context.trees["named"], context.runs))


def print_files0(context):
    """Every name of the big folder read from standard input, each ended by NUL, in one
    run, beside the same names as path arguments in runs of COMMAND_LINE_PATHS."""
    tools = context.tools
    root = context.trees["named"]
    stored = ["flat/" + name for name in sorted(os.listdir(os.path.join(root, "flat")))]
    listing = os.path.join(context.scratch, "files0.list")
    write(listing, b"".join(os.fsencode(name) + b"\0" for name in stored))
    commands = {"tarvik": [([tools["tarvik"], "--files0-from=-"], listing)]}
    for label, program in tarvik_labels(tools).items():
        commands[f"{label}, {COMMAND_LINE_PATHS} a run"] = [
            [program] + stored[i:i + COMMAND_LINE_PATHS]
            for i in range(0, len(stored), COMMAND_LINE_PATHS)]
    print_times(f"files0: the {len(stored)} names of a folder, read by tarvik --files0-from=- "
                f"from standard input, beside them as path arguments",
                median_times(commands, root, context.runs))


def print_alternating(context):
    """Lower-case paths that alternate between two folders of mixed-case names: each
    folder is read once for the lookups without regard to case and its names held."""
    tools = context.tools
    root = context.trees["alternating"]
    chosen = sorted(random.Random(SEED).sample(range(ALTERNATING_FILES), ALTERNATING_PATHS))
    stored = ["%s/Prog%05d.Com" % (("One", "Two")[k % 2], i) for k, i in enumerate(chosen)]
    lowered = [path.lower() for path in stored]
    commands = {**tarvik_commands(tools, [lowered]), "floor (C)": [[tools["open_floor"]] + stored],
                CASEBLIND: [[tools["caseblind_floor"]] + lowered]}
    print_times(f"alternating: {ALTERNATING_PATHS} lower-case paths alternating between two "
                f"folders of {ALTERNATING_FILES} mixed-case names (floor: as stored; "
                "case-blind floor: lower case, each folder read once)",
                median_times(commands, root, context.runs))


def supports_subdirs(tool, scratch):
    empty = os.path.join(scratch, "empty")
    os.makedirs(empty, exist_ok=True)
    return subprocess.run([tool, "-s"], cwd=empty, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def print_subdirs(context):
    folders = sum(FOLDERS_PER_LEVEL ** level for level in range(1, LEVELS + 1))
    title = (f"subdirs: -s over {LEVELS} levels of {FOLDERS_PER_LEVEL} folders "
             f"({folders} folders, {folders * LEVEL_FILES} .COM)")
    tools = context.tools
    if not supports_subdirs(tools["tarvik"], context.scratch):
        print(f"\n{title}: skipped (this tarvik has no -s)")
        return
    commands = {**tarvik_commands(tools, [["-s"]]), "floor (C)": [[tools["floor"], "-r"]]}
    print_times(title, median_times(commands, context.trees["levels"], context.runs))


def cpu_seconds(command, cwd):
    """User and system CPU seconds of one run of `command`, all its threads."""
    process = subprocess.Popen(command, cwd=cwd, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, env=dict(os.environ, LC_ALL="C"))
    _, _, usage = os.wait4(process.pid, 0)
    return usage.ru_utime + usage.ru_stime


def print_cpu_seconds(title, commands, cwd, runs):
    """Median CPU seconds of each one-command entry of `commands`, against the floor's."""
    seconds = {label: [] for label in commands}
    for label, command in commands.items():
        cpu_seconds(command[0], cwd)  # warm the cache
    for _ in range(runs):
        for label, command in commands.items():
            seconds[label].append(cpu_seconds(command[0], cwd))
    floor = statistics.median(seconds["floor (C)"])
    print(f"\n{title}: CPU seconds (user + system, all threads) on a warm cache")
    for label, values in seconds.items():
        value = statistics.median(values)
        print(f"  {label:<22}{value * 1000:>8.1f} ms{value / floor:>8.2f}x the floor")


def print_cpu(context):
    tools = context.tools
    commands = {**tarvik_commands(tools, [[]]), "floor (C)": [[tools["floor"]]],
                PARALLEL: [[tools["parallel"]]]}
    print_cpu_seconds("cpu: the flat folder", commands, context.trees["flat"], context.runs)


def peer_command(folder, find_options):
    """find | xargs -P$(nproc) grep -l -F: every CPU on the marks, as a shell runs it."""
    return ["sh", "-c", f"find {folder} {find_options}-name '*.COM' -print0 "
            f"| xargs -0 -P$(nproc) {shlex.join(GREP)}"]


def print_many_files(context, name, what, tarvik_words, floor_words, find_options=""):
    """tarvik beside find | xargs grep and the floor over a tree of many small
    files, all given its folder: wall times, files listed, CPU seconds."""
    tools = context.tools
    root, folder = os.path.split(context.trees[name])
    floor = [tools["floor"]] + floor_words + [folder]
    commands = {**tarvik_commands(tools, [tarvik_words + [folder]]),
                PEER: [peer_command(folder, find_options)], "floor (C)": [floor]}
    listed = ", ".join(f"{label} {found_lines(command[0], root)}"
                       for label, command in commands.items())
    print(f"\n{name}: {what} (each of {SMALL_SIZES[0]} to {SMALL_SIZES[1]} bytes); files listed: "
          f"{listed}\n  {PEER}: {commands[PEER][0][2]}")
    print_times(name, median_times(commands, root, context.runs), peers=[PEER])
    print_cpu_seconds(name, {label: command for label, command in commands.items()
                             if label != PEER}, root, context.runs)
    return root, folder


def print_million(context):
    root, folder = print_many_files(context, "million", f"{MILLION_FILES} .COM files in one "
                                    "folder", [], [], "-maxdepth 1 ")
    print_times("million, pinned: tarvik and the floor on one CPU (taskset -c 0)",
                median_times(pinned_commands(context.tools, [folder]), root, context.runs))
    context.trees.remove("million")


def print_many_subdirs(context, name):
    tops, subfolders = MANY_SUBDIRS[name]
    what = (f"-s over {tops} folders of {subfolders} folders of {SUBDIR_FILES} .COM files, "
            f"{tops * subfolders * SUBDIR_FILES} in all")
    if not supports_subdirs(context.tools["tarvik"], context.scratch):
        print(f"\n{name}: {what}: skipped (this tarvik has no -s)")
        return
    print_many_files(context, name, what, ["-s"], ["-r"])
    context.trees.remove(name)


def start_busy_work():
    """One process spinning on every CPU, as other work would."""
    return [subprocess.Popen([sys.executable, "-c", "while True: pass"])
            for _ in range(os.cpu_count())]


def print_busy(context):
    """Wall times while every CPU is busy: medians, and the worst run against
    the floor's median."""
    tools = context.tools
    flat = {**tarvik_commands(tools, [[]]), "floor (C)": [[tools["floor"]]]}
    trees = [("flat", context.trees["flat"], flat)]
    if supports_subdirs(tools["tarvik"], context.scratch):
        trees.append(("subdirs", context.trees["levels"],
                      {**tarvik_commands(tools, [["-s"]]), "floor (C)": [[tools["floor"], "-r"]]}))
    busy = start_busy_work()
    try:
        time.sleep(1)  # the spinners settle on their CPUs
        for name, tree, commands in trees:
            for label, command in commands.items():
                run_once(command, tree)  # warm the cache
            times = {label: [] for label in commands}
            for _ in range(context.runs):
                for label, command in commands.items():
                    times[label].append(run_once(command, tree))
            floor = statistics.median(times["floor (C)"])
            print(f"\nbusy, {name}: every CPU busy with other work ({len(busy)} spinning "
                  "processes), wall time on a warm cache")
            for label, values in times.items():
                print(f"  {label:<22}median {statistics.median(values) * 1000:>8.1f} ms "
                      f"({statistics.median(values) / floor:.2f}x the floor), worst "
                      f"{max(values) * 1000:.1f} ms ({max(values) / floor:.2f}x)")
    finally:
        for process in busy:
            process.kill()
            process.wait()


def bytes_read(command, cwd, scratch):
    """Bytes that one run of `command` reads from files (read and pread64, all threads)."""
    out = os.path.join(scratch, "reads.txt")
    subprocess.run(["strace", "-f", "-e", "trace=read,pread64", "-o", out, "--"] + command,
                   cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    total = 0
    with open(out) as f:
        for line in f:
            result = line.rsplit("= ", 1)
            if len(result) == 2 and result[1].split()[0].isdigit():
                total += int(result[1].split()[0])
    return total


def found_lines(command, cwd):
    return subprocess.run(command, cwd=cwd, capture_output=True).stdout.count(b"\n")


def print_archives(context):
    """-a over a folder of ZIPs, beside a one-thread libarchive program that
    decodes every .COM entry whole and ugrep searching inside the ZIPs."""
    tools = context.tools
    tree = context.trees["archives"]
    names = sorted(os.listdir(tree))
    floor = [tools["archive_floor"]] + names
    pin = ["taskset", "-c", "0"]
    what = (f"{ARCHIVES} ZIPs of {ARCHIVE_COM_FILES} .COM and {len(ARCHIVE_OTHER_NAMES)} "
            "other files (deflated)")
    print(f"\narchives: {what}; entries listed: tarvik -a "
          f"{found_lines([tools['tarvik'], '-a'], tree)}, the floor {found_lines(floor, tree)}")
    pinned = {**tarvik_commands(tools, [["-a"]], pin), ARCHIVE_FLOOR: [pin + floor]}
    print_times("archives, pinned: tarvik -a and the floor on one CPU (taskset -c 0)",
                median_times(pinned, tree, context.runs))
    every = {**tarvik_commands(tools, [["-a"]]), ARCHIVE_FLOOR: [floor]}
    if shutil.which("ugrep") is None:
        print("  (ugrep is missing: apt-get install ugrep)")
    else:
        every["ugrep -z -l -F"] = [["ugrep", "-z", "-l", "-F", "!too short", "--"] + names]
    medians = median_times(every, tree, context.runs)
    print_times("archives, every CPU: tarvik -a, the floor and ugrep (threaded)", medians)
    for label, program in tarvik_labels(tools).items():
        if "ugrep -z -l -F" in medians:
            print(f"  {label} / ugrep -z -l -F: {medians[label] / medians['ugrep -z -l -F']:.2f}x")
        rss = [peak_rss_kib([program, "-a"], tree, context.scratch) for _ in range(context.runs)]
        print(f"  {label} -a, peak RSS: median {statistics.median(rss):.0f} KiB "
              f"(min {min(rss)}, max {max(rss)})")
    iso = context.trees["iso"]
    image = os.path.getsize(os.path.join(iso, "CD.ISO"))
    print(f"\narchives, CD image: {ISO_ARCHIVES} of those ZIPs in one ISO 9660 image of "
          f"{image / KIB:.0f} KiB")
    for label, program in tarvik_labels(tools).items():
        seconds = median_times({label: [[program, "-a"]]}, iso, context.runs)[label]
        rss = statistics.median(peak_rss_kib([program, "-a"], iso, context.scratch)
                                for _ in range(context.runs))
        read = bytes_read([program, "-a"], iso, context.scratch)
        print(f"  {label} -a: median {seconds * 1000:.1f} ms, peak RSS median {rss:.0f} KiB, "
              f"{read / KIB:.0f} KiB read ({read / image:.2f}x the image), entries listed "
              f"{found_lines([program, '-a'], iso)}")


def print_seven_zip(context):
    """-a over a folder of 7z archives, and over one large solid 7z, beside
    `7z t` testing the same, pinned to one CPU and on every CPU."""
    tools = context.tools
    tree = context.trees["sevenzip"]
    names = sorted(name for name in os.listdir(tree) if name != "SOLID.7Z")
    solid = os.path.getsize(os.path.join(tree, "SOLID.7Z"))
    print(f"\n7z: {ARCHIVES} solid 7z archives of {ARCHIVE_COM_FILES} .COM and "
          f"{len(ARCHIVE_OTHER_NAMES)} other files (LZMA2), and one of {SOLID_7Z_COPIES} times "
          f"as many ({solid / KIB / KIB:.1f} MiB); entries listed: tarvik -a "
          f"{found_lines([tools['tarvik'], '-a'] + names, tree)} and "
          f"{found_lines([tools['tarvik'], '-a', 'SOLID.7Z'], tree)}")
    pin = ["taskset", "-c", "0"]
    for title, arguments, tested in (("the folder", names, names), ("the solid one", ["SOLID.7Z"],
                                                                      ["SOLID.7Z"])):
        for how, prefix in (("pinned to one CPU", pin), ("every CPU", [])):
            commands = {label: [prefix + [program, "-a"] + arguments]
                        for label, program in tarvik_labels(tools).items()}
            commands["7z t"] = [prefix + ["7z", "t", "-bd", "-y", name] for name in tested]
            print_times(f"7z, {title}, {how}: tarvik -a and 7z t",
                        median_times(commands, tree, context.runs))
    for label, program in tarvik_labels(tools).items():
        rss = [peak_rss_kib([program, "-a", "SOLID.7Z"], tree, context.scratch)
               for _ in range(context.runs)]
        print(f"  {label} -a SOLID.7Z, peak RSS: median {statistics.median(rss):.0f} KiB")


def print_decoders(context):
    """-a over archives of 1 MB entries, one per method and kind of bytes, all
    decoded whole, beside `7z x` extracting the same archive to nowhere, both
    pinned to one CPU; MB/s after each tool's time on an archive of one byte."""
    tree = context.trees["decoders"]
    pin = ["taskset", "-c", "0"]
    tools = {**{label: [program, "-a"] for label, program in tarvik_labels(context.tools).items()},
             "7z x": ["7z", "x", "-so", "-y"]}

    def medians(archive, labels):
        return median_times({label: [pin + tools[label] + [archive]] for label in labels}, tree,
                            context.runs)

    starts = {suffix: medians("TINY" + suffix, tools) for suffix in (".ZIP", ".ARJ")}
    print(f"\ndecoders: {DECODER_ENTRIES} entries of {DECODER_ENTRY_BYTES} bytes, each decoded "
          "whole, pinned to one CPU; MB/s after each tool's time for an archive of one byte ("
          + "; ".join(suffix + ": " + ", ".join(f"{label} {seconds * 1000:.1f} ms"
                                                for label, seconds in start.items())
                      for suffix, start in starts.items()) + ")")
    print(f"  {'archive':<16}" + "".join(f"{label:>24}" for label in tools) + f"{'vs 7z x':>9}")
    for method, suffix, _ in DECODER_METHODS:
        labels = [label for label in tools if label != "7z x" or method not in NOT_READ_BY_7Z]
        for kind in ("TEXT", "CODE"):
            archive = f"{method}-{kind}{suffix}"
            times = medians(archive, labels)
            rates = {label: DECODER_ENTRIES * DECODER_ENTRY_BYTES / 1e6
                     / max(times[label] - starts[suffix][label], 1e-6) for label in labels}
            # A build that lists fewer entries than there are decoded none of the rest.
            listed = {label: found_lines(tools[label] + [archive], tree) for label in labels
                      if label != "7z x"}
            cells = "".join(" " * 24 if label not in times
                            else f"{times[label] * 1000:>9.1f} ms {rates[label]:>6.1f} MB/s"
                            if listed.get(label, DECODER_ENTRIES) == DECODER_ENTRIES
                            else f"{times[label] * 1000:>9.1f} ms {listed[label]:>2} listed"
                            for label in tools)
            versus = f"{rates['tarvik'] / rates['7z x']:>8.2f}x" if "7z x" in rates else ""
            print(f"  {archive:<16}{cells}{versus}")


def instructions(command, cwd, scratch):
    """Instructions one run of `command` executes (callgrind, every thread), or
    None without valgrind."""
    if shutil.which("valgrind") is None:
        return None
    out = os.path.join(scratch, "callgrind.out")
    run = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", "--"]
                         + command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                         text=True)
    collected = [line for line in run.stderr.splitlines() if "Collected :" in line]
    return int(collected[-1].split()[-1]) if collected else None


def print_rows(context, title, rows, per=None, counted=False):
    """Each of `rows` ((label, command), paths absolute): median wall time of
    interleaved runs, bytes read and system calls (strace -f), each tarvik
    figure as a ratio to the peers' (the rows not of tarvik); with `counted`,
    instructions too. `per`: (count, what) the calls are also given per."""
    scratch = context.scratch
    medians = median_times({label: [command] for label, command in rows}, scratch, context.runs)
    print(f"\n{title}: median wall time of interleaved runs on a warm cache, bytes read, "
          "system calls (strace -f)")
    figures = {}
    for label, command in rows:
        read = bytes_read(command, scratch, scratch)
        calls = sum(strace_counts(command, scratch, scratch).values())
        counted_here = instructions(command, scratch, scratch) if counted and \
            label.startswith("tarvik") else None
        figures[label] = (medians[label], read)
        each = f", {calls / per[0]:.1f} a {per[1]}" if per else ""
        extra = f", {counted_here / 1e6:.1f} M instructions" if counted_here else ""
        print(f"  {label:<34}{medians[label] * 1000:>8.1f} ms {read / 1e6:>9.2f} MB read "
              f"{calls:>8} calls{each}{extra}")
    peers = [label for label, _ in rows if not label.startswith("tarvik")]
    for ours in (label for label, _ in rows if label.startswith("tarvik")):
        for peer in peers:
            time_ratio = figures[ours][0] / figures[peer][0]
            bytes_ratio = figures[ours][1] / max(figures[peer][1], 1)
            print(f"  {ours} / {peer}: {time_ratio:.2f}x the time, {bytes_ratio:.2f}x the bytes")


def tarvik_rows(context, words, suffix=""):
    return [(f"{label} -a{suffix}", [program, "-a"] + words)
            for label, program in tarvik_labels(context.tools).items()]


def print_fat_folder(context):
    image = os.path.join(context.trees["fat-folder"], "FAT32.IMG")
    print_rows(context, f"fat-folder: a FAT32 image of {FAT_IMAGE_BYTES >> 20} MiB, "
               f"{FAT_FOLDER_FILES} files in one folder",
               tarvik_rows(context, [image]) + [("mdir -/", ["mdir", "-/", "-i", image, "::"])])


def print_targz(context):
    archive = os.path.join(context.trees["targz"], "GAMES.TGZ")
    print_rows(context, f"targz: a tar.gz of {TARGZ_ENTRIES} entries, "
               f"{os.path.getsize(archive) / 1e6:.1f} MB",
               tarvik_rows(context, [archive]) + [("bsdtar -tf", ["bsdtar", "-tf", archive]),
                                                  ("gzip -dc", ["gzip", "-dc", archive])])


def print_exe_zip(context):
    tree = context.trees["exe-zip"]
    exes, same = os.path.join(tree, "EXES.ZIP"), os.path.join(tree, "RENAMED.ZIP")
    print_rows(context, f"exe-zip: a ZIP of {EXE_ZIP_ENTRIES} entries, every "
               f"{PROGRAM_EVERY}th an .EXE, and the same renamed {PROGRAM_RENAMED}",
               tarvik_rows(context, [exes]) + tarvik_rows(context, [same], ", renamed")
               + [("unzip -l", ["unzip", "-l", exes])], counted=True)


def print_exe_iso(context):
    tree = context.trees["exe-iso"]
    exes, same = os.path.join(tree, "EXES.ISO"), os.path.join(tree, "RENAMED.ISO")
    print_rows(context, f"exe-iso: a CD image of {EXE_ISO_FILES} files, every "
               f"{PROGRAM_EVERY}th an .EXE, {os.path.getsize(exes) / 1e6:.0f} MB, and the same "
               f"renamed {PROGRAM_RENAMED}",
               tarvik_rows(context, [exes]) + tarvik_rows(context, [same], ", renamed")
               + [("isoinfo -l", ["isoinfo", "-l", "-i", exes])])


def print_zip_tree(context):
    tree = context.trees["zip-tree"]
    zips = TREE_ZIPS[0] * TREE_ZIPS[1]
    held = sum(os.path.getsize(os.path.join(folder, name))
               for folder, _, names in os.walk(tree) for name in names)
    print_rows(context, f"zip-tree: {zips} ZIPs of {TREE_ZIP_ENTRIES} entries in "
               f"{TREE_ZIPS[0]} folders, {held / 1e6:.2f} MB of ZIPs",
               tarvik_rows(context, ["-s", tree]), per=(zips, "ZIP"))
    for label, program in tarvik_labels(context.tools).items():
        counts = strace_counts([program, "-a", "-s", tree], context.scratch, context.scratch)
        # A ZIP's own file's calls, then the hand-offs between the search and the workers.
        print(f"  {label}: a ZIP each " + ", ".join(
            f"{name} {counts.get(name, 0) / zips:.2f}"
            for name in ("openat", "read", "newfstatat", "pread64", "close", "futex")))
        print(f"  {label}: {bytes_read([program, '-a', '-s', tree], context.scratch, context.scratch) / held:.2f}x "
              "the bytes the ZIPs hold")


def print_cd_zips(context):
    iso = os.path.join(context.trees["iso"], "CD.ISO")
    archives = context.trees["archives"]
    loose = [os.path.join(archives, name) for name in sorted(os.listdir(archives))[:ISO_ARCHIVES]]
    # Named one by one, each is a search of its own and walked in turn; in
    # a folder, one search hands them all to the workers at once.
    folder = os.path.join(context.scratch, "cd-zips-folder")
    if not os.path.isdir(folder):
        os.makedirs(folder)
        for path in loose:
            shutil.copy(path, folder)
    rows = []
    for label, program in tarvik_labels(context.tools).items():
        rows += [(f"{label} -a CD.ISO", [program, "-a", iso]),
                 (f"{label} -a, the same loose", [program, "-a"] + loose),
                 (f"{label} -a, the same in one folder", [program, "-a", folder])]
    print_rows(context, f"cd-zips: the CD image of {ISO_ARCHIVES} ZIPs and the same ZIPs loose, "
               "on every CPU", rows)


def print_small_zips(context):
    tree = context.trees["small-zips"]
    print_rows(context, f"small-zips: {SMALL_ZIPS} ZIPs of {TREE_ZIP_ENTRIES} entries in one folder",
               tarvik_rows(context, [tree]), per=(SMALL_ZIPS, "ZIP"), counted=True)


HOSTILE_SECONDS_MAX = 30  # a build that does not bound its work is stopped there
HOSTILE_ADDRESS_SPACE = 6 << 30  # and kept from taking the machine's memory


def print_streams(context):
    """-a over a tar of a few thousand entries in each compressed stream,
    beside bsdtar -tf (libarchive decoding it whole) and the compressor's own
    decoder to nowhere, all pinned to one CPU."""
    tree = context.trees["streams"]
    pin = ["taskset", "-c", "0"]
    print(f"\nstreams: a tar of {STREAM_ENTRIES} entries of 1 to 16 KiB (a tenth .COM), "
          "compressed; entries listed: "
          + ", ".join(f"{label} {found_lines([program, '-a', STREAM_KINDS[0][0]], tree)}"
                      for label, program in tarvik_labels(context.tools).items()))
    for name, _, unpack in STREAM_KINDS:
        commands = {**tarvik_commands(context.tools, [["-a", name]], pin),
                    unpack[0] + " -dc": [(pin + unpack, os.path.join(tree, name))]}
        if shutil.which("bsdtar") is None:
            print("  (bsdtar is missing: apt-get install libarchive-tools)")
        else:
            commands["bsdtar -tf"] = [pin + ["bsdtar", "-tf", name]]
        size = os.path.getsize(os.path.join(tree, name))
        print_times(f"streams, {name} ({size / KIB:.0f} KiB), pinned", median_times(
            commands, tree, context.runs), peers=[label for label in commands
                                                  if not label.startswith("tarvik")])


def print_images(context):
    """-a over one FAT16 disk, raw and as VM disks: time and bytes read, each
    against the raw image's."""
    tree = context.trees["images"]
    print(f"\nimages: a FAT16 disk of {IMAGE_DISK_BYTES // 1000000} MB holding "
          f"{IMAGE_FOLDERS * IMAGE_FOLDER_FILES} marked .COM files, raw and as VM disks (qemu-img)")
    for label, program in tarvik_labels(context.tools).items():
        base = None
        for name, _ in IMAGE_FORMATS:
            seconds = median_times({label: [[program, "-a", name]]}, tree, context.runs)[label]
            read = bytes_read([program, "-a", name], tree, context.scratch)
            stored = os.stat(os.path.join(tree, name)).st_blocks * 512
            base = base or (seconds, read)
            print(f"  {label} -a {name:<11} median {seconds * 1000:7.1f} ms ({seconds / base[0]:5.2f}x"
                  f" raw), {read / KIB:7.0f} KiB read ({read / base[1]:5.2f}x raw), "
                  f"{stored / KIB:6.0f} KiB stored, entries listed "
                  f"{found_lines([program, '-a', name], tree)}")


def print_hostile(context):
    """Each hostile input of the tests' table, made there in a few KB: each
    build's time and peak RSS, and whether it said what the table wants."""
    sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
    from hostile_inputs import ROWS
    labels = [label for label in ("before", "tarvik") if label in context.tools]
    print(f"\nhostile: the tests' hostile inputs, one run each, stopped after "
          f"{HOSTILE_SECONDS_MAX} s, within {HOSTILE_ADDRESS_SPACE >> 30} GiB of address space")
    print(f"  {'input':<40}" + "".join(f"{label:>22}" for label in labels))
    maker = os.path.join(HERE, "..", "tests", "e2e", "hostile_inputs.py")
    out = os.path.join(context.scratch, "hostile-rss.txt")
    for number, row in enumerate(ROWS):
        folder = os.path.join(context.scratch, f"hostile-{number}")
        os.makedirs(folder)
        subprocess.run([sys.executable, maker, str(number), folder], check=True)
        cells = ""
        for label in labels:
            subprocess.run(["/usr/bin/time", "-f", "%e %M", "-o", out, "--", "timeout",
                            str(HOSTILE_SECONDS_MAX), "prlimit", f"--as={HOSTILE_ADDRESS_SPACE}",
                            context.tools[label]] + row[2], cwd=folder,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            with open(out) as f:
                seconds, kib = f.read().split()[-2:]
            cells += f"{float(seconds):>9.2f} s {int(kib) / 1024:>7.1f} MiB"
        print(f"  {row[0]:<40}{cells}")
        shutil.rmtree(folder, ignore_errors=True)


def print_path_syscalls_case(context):
    print_path_syscalls(context.trees, context.tools, context.scratch)


def print_scaling_case(context):
    print_scaling(context.trees, context.tools, context.runs, context.scratch)


# Each case, and the programs beside tarvik and the floors that it runs.
CASES = {
    "flat": (print_flat, ["grep", "yara"]),
    "deep": (lambda context: print_paths(context, "deep", "upper-case"), ["grep", "yara"]),
    "mixed": (lambda context: print_paths(context, "mixed", "mixed-case"), ["grep", "yara"]),
    "cold": (print_cold, []),
    "pinned": (print_pinned, ["taskset"]),
    "cpu": (print_cpu, []),
    "busy": (print_busy, []),
    "named": (print_named, []),
    "alternating": (print_alternating, []),
    "files0": (print_files0, []),
    "subdirs": (print_subdirs, []),
    "syscalls": (lambda context: print_syscalls(context.trees["syscalls"], context.tools,
                                                context.scratch), ["strace"]),
    "path-syscalls": (print_path_syscalls_case, ["strace"]),
    "scaling": (print_scaling_case, ["/usr/bin/time"]),
    "archives": (print_archives, ["taskset", "strace", "/usr/bin/time", "genisoimage"]),
    "decoders": (print_decoders, ["taskset", "7z", "arj"]),
    "sevenzip": (print_seven_zip, ["taskset", "7z", "/usr/bin/time"]),
    "hostile": (print_hostile, ["/usr/bin/time", "timeout", "prlimit"]),
    "images": (print_images, ["strace", "qemu-img", "mkfs.fat", "mcopy", "sfdisk"]),
    "streams": (print_streams, ["taskset", "gzip", "xz", "zstd"]),
    "fat-folder": (print_fat_folder, ["strace", "mkfs.fat", "mcopy", "mdir"]),
    "targz": (print_targz, ["strace", "bsdtar", "gzip"]),
    "exe-zip": (print_exe_zip, ["strace", "unzip"]),
    "exe-iso": (print_exe_iso, ["strace", "genisoimage", "isoinfo"]),
    "zip-tree": (print_zip_tree, ["strace"]),
    "cd-zips": (print_cd_zips, ["strace", "genisoimage"]),
    "small-zips": (print_small_zips, ["strace"]),
    "million": (print_million, ["find", "xargs", "nproc", "grep", "taskset"]),
    **{name: (lambda context, name=name: print_many_subdirs(context, name),
              ["find", "xargs", "nproc", "grep"]) for name in MANY_SUBDIRS},
}
PACKAGES = {"cc": "gcc", "grep": "grep", "yara": "yara", "strace": "strace",
            "/usr/bin/time": "time", "taskset": "util-linux", "genisoimage": "genisoimage",
            "7z": "p7zip-full", "arj": "arj",
            "timeout": "coreutils", "prlimit": "util-linux", "qemu-img": "qemu-utils",
            "mkfs.fat": "dosfstools", "mcopy": "mtools", "mdir": "mtools", "sfdisk": "fdisk",
            "bsdtar": "libarchive-tools", "gzip": "gzip", "unzip": "unzip", "isoinfo": "genisoimage",
            "find": "findutils", "xargs": "findutils", "nproc": "coreutils",
            "xz": "xz-utils", "zstd": "zstd"}


def missing_program(chosen):
    """What the chosen cases need that is not installed, as a message, or None.
    Every case compiles the floors."""
    needed = ["cc"] + [program for name in chosen for program in CASES[name][1]]
    for program in dict.fromkeys(needed):
        if shutil.which(program) is None:
            return f"{program} is needed (apt-get install {PACKAGES[program]})"
    return None


class Context:
    def __init__(self, trees, tools, runs, scratch):
        self.trees, self.tools, self.runs, self.scratch = trees, tools, runs, scratch


def build_floors(scratch):
    tools = {}
    for name, source, libraries in (("floor", "floor.c", []),
                                    ("parallel", "parallel_floor.c", ["-pthread"]),
                                    ("open_floor", "open_floor.c", []),
                                    ("caseblind_floor", "caseblind_floor.c", []),
                                    ("archive_floor", "archive_floor.c", ["-larchive"])):
        tools[name] = os.path.join(scratch, name)
        subprocess.run(["cc", "-O2", "-o", tools[name], os.path.join(HERE, source)] + libraries,
                       check=True)
    return tools


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", default=os.path.join(HERE, "..", "build", "tarvik"))
    parser.add_argument("--before", help="another build of tarvik to measure beside it")
    parser.add_argument("--old-zip", help="the tests' PKZIP 1.x archiver (default: tests/old_zip "
                        "beside the tool)")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", help="comma-separated cases to run (default: all)")
    parser.add_argument("--list", action="store_true", help="name the cases and stop")
    options = parser.parse_args()
    if options.list:
        print("\n".join(CASES))
        return
    chosen = options.only.split(",") if options.only else list(CASES)
    unknown = [name for name in chosen if name not in CASES]
    if unknown:
        sys.exit(f"no such case: {', '.join(unknown)} (the cases: {', '.join(CASES)})")
    missing = missing_program(chosen)
    if missing:
        sys.exit(missing)

    root = tempfile.mkdtemp(prefix="tarvik-bench-")
    try:
        scratch = os.path.join(root, "scratch")
        os.makedirs(scratch)
        tools = {"tarvik": os.path.abspath(options.tool), "rule": os.path.join(scratch, "packed_stub.yar"),
                 **build_floors(scratch)}
        if options.before:
            tools["before"] = os.path.abspath(options.before)
        write(tools["rule"], YARA_RULE.encode())
        print(f"seed {SEED}; {os.cpu_count()} CPUs; {options.runs} runs each; tool {tools['tarvik']}")
        old_zip = options.old_zip or os.path.join(os.path.dirname(tools["tarvik"]), "tests",
                                                  "old_zip")
        context = Context(Trees(root, old_zip), tools, options.runs, scratch)
        for name in chosen:
            CASES[name][0](context)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
