"""QCOW and QCOW2 images among the containers (container_fixtures.py calls write_images), each
beside the raw disk that `qemu-img convert -O raw` reads out of it (NAME.raw), so that the QCOW
row's reading of it can be compared with the raw disk row's.

Random FAT volumes (mkfs.fat and mcopy: files of random sizes, of random bytes and of zeros,
in folders), each converted by qemu-img with one row of CONVERSIONS (QCOW 1, QCOW2 versions 2
and 3, zlib and zstd clusters, extended L2 entries, clusters of 512 bytes to 2 MiB), in
qcow/; and chains of backing files in qcow/chains/: a volume changed after its first image was
made, the changes written into a child with qemu-io a few sectors at a time (zeros as zero
writes), over QCOW and raw backing files and across sizes and cluster sizes (a backing file
smaller than the disk above it reads as zeros past its end).
"""
import argparse
import os
import random
import subprocess

SECTOR = 512
# qemu-img's options for each image, by name.
CONVERSIONS = [
    ("v1.qcow", ["-O", "qcow"]),
    ("v2.qcow2", ["-O", "qcow2", "-o", "compat=0.10"]),
    ("v3.qcow2", ["-O", "qcow2", "-o", "compat=1.1"]),
    ("v2-zlib.qcow2", ["-O", "qcow2", "-c", "-o", "compat=0.10"]),
    ("v3-zlib.qcow2", ["-O", "qcow2", "-c"]),
    ("v1-zlib.qcow", ["-O", "qcow", "-c"]),
    ("zstd.qcow2", ["-O", "qcow2", "-c", "-o", "compression_type=zstd"]),
    ("extended.qcow2", ["-O", "qcow2", "-o", "extended_l2=on"]),
    ("extended-zlib.qcow2", ["-O", "qcow2", "-c", "-o", "extended_l2=on"]),
    ("extended-zstd.qcow2", ["-O", "qcow2", "-c", "-o", "extended_l2=on,compression_type=zstd"]),
    ("c512.qcow2", ["-O", "qcow2", "-o", "cluster_size=512"]),
    ("c512-zlib.qcow2", ["-O", "qcow2", "-c", "-o", "cluster_size=512"]),
    ("c4k-v2.qcow2", ["-O", "qcow2", "-o", "cluster_size=4096,compat=0.10"]),
    ("c16k-extended.qcow2", ["-O", "qcow2", "-o", "cluster_size=16384,extended_l2=on"]),
    ("c2m.qcow2", ["-O", "qcow2", "-o", "cluster_size=2M"]),
    ("c2m-zlib.qcow2", ["-O", "qcow2", "-c", "-o", "cluster_size=2M"]),
    ("c2m-extended-zstd.qcow2",
     ["-O", "qcow2", "-c", "-o", "cluster_size=2M,extended_l2=on,compression_type=zstd"]),
]
# Chains of backing files: each level's format options and its disk's size in KiB, the
# lowest first; "raw" a raw file.
CHAINS = [
    ("plain", [(["-f", "qcow2"], 4096), (["-f", "qcow2"], 4096)]),
    ("extended", [(["-f", "qcow2"], 4096),
                  (["-f", "qcow2", "-o", "extended_l2=on,cluster_size=32768"], 4096)]),
    ("three", [(["-f", "qcow"], 4096), (["-f", "qcow2", "-o", "compat=0.10,cluster_size=4096"], 4096),
               (["-f", "qcow2", "-o", "extended_l2=on"], 4096)]),
    ("raw-below", [(["raw"], 4096), (["-f", "qcow2", "-o", "extended_l2=on"], 4096)]),
    ("grown", [(["-f", "qcow2", "-o", "cluster_size=8192"], 512), (["-f", "qcow2"], 4096)]),
]


def run(*command, cwd=None):
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def random_bytes(rng, size):
    """Random bytes, runs of zeros among them (which qemu-img keeps as no cluster)."""
    data = bytearray()
    while len(data) < size:
        run_bytes = rng.choice([SECTOR, 4096, 65536, 300000])
        data += bytes(run_bytes) if rng.random() < 0.3 else rng.randbytes(run_bytes)
    return bytes(data[:size])


def fat_volume(rng, path, kib, files):
    if os.path.exists(path):
        os.remove(path)
    run("mkfs.fat", "-C", path, str(kib))
    source = path + ".file"
    for index in range(files):
        folder = "D%d" % rng.randrange(3) if rng.random() < 0.4 else ""
        if folder:
            subprocess.run(["mmd", "-D", "s", "-i", path, "::" + folder],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        size = rng.choice([0, 1, 511, 512, 513, 4096, rng.randrange(70000), rng.randrange(400000)])
        with open(source, "wb") as f:
            f.write(random_bytes(rng, size))
        inner = (folder + "/" if folder else "") + "F%d.BIN" % index
        subprocess.run(["mcopy", "-i", path, source, "::" + inner],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.remove(source)


def raw_of(path):
    run("qemu-img", "convert", "-O", "raw", path, path + ".raw")


def write_changes(top, old, new):
    """qemu-io writes of the sectors where the raw disk `new` differs from `old` into `top`,
    a run of them at a time: zeros as zero writes."""
    with open(old, "rb") as f:
        before = f.read()
    with open(new, "rb") as f:
        after = f.read()
    before = before.ljust(len(after), b"\0")
    commands = []
    chunk = top + ".chunk"
    sector = 0
    sectors = len(after) // SECTOR
    while sector < sectors:
        span = slice(sector * SECTOR, (sector + 1) * SECTOR)
        if after[span] == before[span]:
            sector += 1
            continue
        end = sector + 1
        while end < sectors and end - sector < 64 \
                and after[end * SECTOR:(end + 1) * SECTOR] != before[end * SECTOR:(end + 1) * SECTOR]:
            end += 1
        data = after[sector * SECTOR:end * SECTOR]
        if not any(data):
            commands.append("write -z %d %d" % (sector * SECTOR, len(data)))
        else:
            chunk_name = "%s.%d" % (chunk, len(commands))
            with open(chunk_name, "wb") as f:
                f.write(data)
            commands.append("write -s %s %d %d" % (chunk_name, sector * SECTOR, len(data)))
        sector = end
    for start in range(0, len(commands), 200):
        arguments = []
        for command in commands[start:start + 200]:
            arguments += ["-c", command]
        run("qemu-io", "-f", "qcow2" if top.endswith("2") else "qcow", *arguments, top)
    for index in range(len(commands)):
        name = "%s.%d" % (chunk, index)
        if os.path.exists(name):
            os.remove(name)


def write_chain(rng, folder, name, levels):
    """A chain of images, the lowest first, each the one above's backing file: the top's
    raw disk beside it."""
    below = None
    volume = os.path.join(folder, name + ".volume")
    previous = volume + ".old"
    for depth, (options, kib) in enumerate(levels):
        raw = options == ["raw"]
        image = os.path.join(folder, "%s-%d.%s" % (name, depth, "img" if raw else
                                                   ("qcow" if "qcow" in options else "qcow2")))
        if below is None:
            # The volume of the largest disk, the lowest holding what fits in its own.
            fat_volume(rng, volume, max(size for _, size in levels), rng.randrange(4, 12))
            os.truncate(volume, kib * 1024)
            if raw:
                os.rename(volume, image)
            else:
                run("qemu-img", "convert", "-f", "raw", "-O", options[1], *options[2:], volume,
                    image)
                os.remove(volume)
            run("qemu-img", "convert", "-O", "raw", image, previous)
        else:
            below_format = "raw" if below.endswith(".img") else \
                ("qcow" if below.endswith(".qcow") else "qcow2")
            run("qemu-img", "create", *options, "-b", os.path.basename(below), "-F", below_format,
                image, "%dK" % kib, cwd=folder)
            # The volume changed: some files more, on a disk perhaps grown.
            changed = previous + ".new"
            with open(previous, "rb") as f:
                disk = f.read()
            with open(changed, "wb") as f:
                f.write(disk.ljust(kib * 1024, b"\0"))
            source = changed + ".file"
            for index in range(rng.randrange(2, 6)):
                with open(source, "wb") as f:
                    f.write(random_bytes(rng, rng.randrange(1, 200000)))
                subprocess.run(["mcopy", "-o", "-i", changed, source,
                                "::N%d%d.BIN" % (depth, index)],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.remove(source)
            write_changes(image, previous, changed)
            os.replace(changed, previous)
        below = image
    os.remove(previous)
    raw_of(below)


def write_images(out, seed=34):
    folder = os.path.join(out, "qcow")
    chains = os.path.join(folder, "chains")
    os.makedirs(chains, exist_ok=True)
    rng = random.Random(seed)
    for name, options in CONVERSIONS:
        volume = os.path.join(folder, name + ".volume")
        fat_volume(rng, volume, rng.choice([1440, 4096, 12288]), rng.randrange(3, 20))
        image = os.path.join(folder, name)
        # qemu-img 7.2 ends a compressed QCOW 1 conversion with status 1, the
        # image whole: what it reads back is checked instead.
        subprocess.run(["qemu-img", "convert", "-f", "raw", *options, volume, image],
                       check=options[1] != "qcow" or "-c" not in options,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        raw_of(image)
        with open(volume, "rb") as f, open(image + ".raw", "rb") as g:
            if f.read() != g.read():
                raise RuntimeError("qemu-img reads back another disk from " + image)
        os.remove(volume)
    for name, levels in CHAINS:
        write_chain(rng, chains, name, levels)


if __name__ == "__main__":
    # More images for the differential: qcow_fixtures.py OUT --seed N, then
    # TARVIK_QCOW_IMAGES=OUT/qcow tarvik_tests --gtest_filter=QcowFormat.ReadsWhatQemuImgReads
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=34)
    arguments = parser.parse_args()
    write_images(arguments.out, arguments.seed)
