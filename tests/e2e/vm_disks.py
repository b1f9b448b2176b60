"""VM disk images for the end-to-end table, made once when it is loaded.

A FAT16 hard disk (sfdisk, mkfs.fat, mcopy) holding marked .COM files, as a
raw image and converted by qemu-img into each VM format: VHD fixed and
dynamic, VMDK monolithicSparse and streamOptimized, QCOW, QCOW2 plain and
with compressed clusters, VDI. A second disk, the first with one file more,
is kept as the differences from the first: QCOW2 images with a backing file
(qemu-img; plain and with extended L2 entries) and a differencing VHD
(written here: qemu-img does not write them). QCOW2 images over a raw
backing file, in a chain 17 deep, and two that are each other's backing
file. QCOW2 versions 2 and 3 with zstd clusters, extended L2 entries and
clusters of 512 bytes and 2 MiB; encrypted QCOW and QCOW2, and one whose
clusters lie in an external data file. A ZIP on a disk, as a dynamic VHD. Damaged forms: a field of each
header out of range, each image cut short, a map entry pointing past the
end, and what the fuzzer found.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "samples"))
from comfile import COMPACK, EXE2COM, com_image  # noqa: E402
from containers import zip_of  # noqa: E402

DISK_BYTES = 16 << 20
PARTITION_START = 1 << 20
DISK_FILES = {"ZAP.COM": com_image(3000, COMPACK, gap=100),
              "UTIL/CONV.COM": com_image(1500, EXE2COM)}
ADDED_FILE = ("NEW.COM", com_image(2000, COMPACK))
ZIPPED_COM = com_image(1200, EXE2COM)
# qemu-img's output format and options for each image, by file name.
CONVERSIONS = {
    "fixed.vhd": ["-O", "vpc", "-o", "subformat=fixed"],
    "dynamic.vhd": ["-O", "vpc", "-o", "subformat=dynamic"],
    "sparse.vmdk": ["-O", "vmdk", "-o", "subformat=monolithicSparse"],
    "stream.vmdk": ["-O", "vmdk", "-o", "subformat=streamOptimized"],
    "disk.qcow": ["-O", "qcow"],
    "disk.qcow2": ["-O", "qcow2"],
    "packed.qcow2": ["-O", "qcow2", "-c"],
    "v2.qcow2": ["-O", "qcow2", "-o", "compat=0.10"],
    "zstd.qcow2": ["-O", "qcow2", "-c", "-o", "compression_type=zstd"],
    "extended.qcow2": ["-O", "qcow2", "-o", "extended_l2=on"],
    "packed-extended.qcow2": ["-O", "qcow2", "-c", "-o", "extended_l2=on"],
    "small-clusters.qcow2": ["-O", "qcow2", "-o", "cluster_size=512"],
    "large-clusters.qcow2": ["-O", "qcow2", "-c", "-o", "cluster_size=2M"],
    "aes.qcow": ["--object", "secret,id=key,data=k", "-O", "qcow", "-o",
                 "encryption=on,encrypt.key-secret=key"],
    "aes.qcow2": ["--object", "secret,id=key,data=k", "-O", "qcow2", "-o",
                  "encrypt.format=aes,encrypt.key-secret=key"],
    "external.qcow2": ["-O", "qcow2", "-o", "data_file=external.raw"],
    "disk.vdi": ["-O", "vdi"],
}
# QCOW2 images over disk.qcow2, each the backing file of the next: the 16th
# has as many below it as may be, the 17th one more.
DEEP_CHAIN = ["deep%02d.qcow2" % depth for depth in range(1, 18)]
VHD_BLOCK_BYTES = 2 << 20
FUZZ_CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fuzz",
                           "corpus", "vm_disk_fuzz")


ZIP_ON_DISK = zip_of([("IN.COM", ZIPPED_COM)])


def run(*command, cwd=None):
    subprocess.run(command, check=True, cwd=cwd, stdout=subprocess.DEVNULL)


def fat16_disk(path, files):
    with open(path, "wb") as f:
        f.truncate(DISK_BYTES)
    subprocess.run(["sfdisk", "-q", path], input=b"2048,,6\n", check=True,
                   stdout=subprocess.DEVNULL)
    run("mkfs.fat", "-F", "16", "--offset", str(PARTITION_START // 512), path,
        str((DISK_BYTES - PARTITION_START) // 1024))
    volume = "%s@@%d" % (path, PARTITION_START)
    source = os.path.join(os.path.dirname(path), "files")
    for name, data in files.items():
        local = os.path.join(source, name)
        os.makedirs(os.path.dirname(local), exist_ok=True)
        with open(local, "wb") as f:
            f.write(data)
        if "/" in name:
            subprocess.run(["mmd", "-D", "s", "-i", volume, "::" + os.path.dirname(name)],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        run("mcopy", "-i", volume, local, "::" + name)
    shutil.rmtree(source)


def vhd_checksum(record, checksum_at):
    record = bytearray(record)
    record[checksum_at:checksum_at + 4] = bytes(4)
    return struct.pack(">I", ~sum(record) & 0xFFFFFFFF)


def differencing_vhd(parent, parent_name, child_disk):
    """A differencing VHD over the dynamic VHD `parent` (named `parent_name`
    in it) holding the blocks in which the raw disk `child_disk` differs
    from the parent's disk, each with all its sectors present."""
    footer = bytearray(parent[:512])
    header = bytearray(parent[512:1536])
    table_at, = struct.unpack_from(">Q", header, 16)
    entries, block_bytes = struct.unpack_from(">II", header, 28)
    assert block_bytes == VHD_BLOCK_BYTES
    parent_id, parent_time = footer[68:84], struct.unpack_from(">I", footer, 24)[0]
    parent_disk = bytearray(DISK_BYTES)  # the parent's blocks, read back from its table
    for block in range(entries):
        sector, = struct.unpack_from(">I", parent, table_at + 4 * block)
        if sector != 0xFFFFFFFF:
            start = sector * 512 + 512
            parent_disk[block * VHD_BLOCK_BYTES:(block + 1) * VHD_BLOCK_BYTES] = \
                parent[start:start + VHD_BLOCK_BYTES]
    footer[60:64] = struct.pack(">I", 4)
    footer[68:84] = uuid.UUID(int=0x7A).bytes
    footer[64:68] = vhd_checksum(footer, 64)
    header[40:56] = parent_id
    header[56:60] = struct.pack(">I", parent_time)
    header[64:576] = parent_name.encode("utf-16-be").ljust(512, b"\0")
    header[36:40] = vhd_checksum(header, 36)
    table = bytearray(b"\xff" * ((entries * 4 + 511) // 512 * 512))
    data = bytearray()
    data_at = 1536 + len(table)
    for block in range(entries):
        span = slice(block * VHD_BLOCK_BYTES, (block + 1) * VHD_BLOCK_BYTES)
        if child_disk[span] != parent_disk[span]:
            table[4 * block:4 * block + 4] = struct.pack(">I", (data_at + len(data)) // 512)
            data += b"\xff" * 512 + child_disk[span]
    struct.pack_into(">Q", header, 16, 1536)
    header[36:40] = vhd_checksum(header, 36)
    return bytes(footer + header + table + data + footer)


def patched(data, at, field):
    image = bytearray(data)
    image[at:at + len(field)] = field
    return bytes(image)


def vhd_dynamic_header_patched(data, at, field):
    """The dynamic VHD `data` with a field of its dynamic header replaced and
    the header's checksum made right again: only the field is wrong."""
    header = bytearray(data[512:1536])
    header[at:at + len(field)] = field
    header[36:40] = vhd_checksum(header, 36)
    return patched(data, 512, bytes(header))


def made_disks():
    work = tempfile.mkdtemp(prefix="tarvik-vm-disks-")
    try:
        raw = os.path.join(work, "disk.img")
        fat16_disk(raw, DISK_FILES)
        grown = os.path.join(work, "grown.img")
        fat16_disk(grown, dict(DISK_FILES, **dict([ADDED_FILE])))
        # A ZIP on a disk, for the nesting the other way.
        zipped = os.path.join(work, "zipped.img")
        fat16_disk(zipped, {"ARC.ZIP": ZIP_ON_DISK})
        run("qemu-img", "convert", "-f", "raw", "-O", "vpc", zipped, os.path.join(work, "zipped.vhd"))
        os.remove(zipped)
        # In the work folder: an external data file is written beside its image.
        for name, options in CONVERSIONS.items():
            run("qemu-img", "convert", "-f", "raw", *options, raw, os.path.join(work, name),
                cwd=work)
        run("qemu-img", "convert", "-f", "raw", "-O", "qcow2", "-B", "disk.qcow2", "-F", "qcow2",
            "grown.img", "child.qcow2", cwd=work)
        run("qemu-img", "convert", "-f", "raw", "-O", "qcow2", "-o", "extended_l2=on", "-B",
            "disk.qcow2", "-F", "qcow2", "grown.img", "child-extended.qcow2", cwd=work)
        run("qemu-img", "create", "-f", "qcow2", "-b", "disk.img", "-F", "raw", "over-raw.qcow2",
            cwd=work)
        for below, name in zip(["disk.qcow2"] + DEEP_CHAIN, DEEP_CHAIN):
            run("qemu-img", "create", "-f", "qcow2", "-o", "cluster_size=512", "-b", below, "-F",
                "qcow2", name, cwd=work)
        # Each the other's backing file (-u: qemu-img opens neither).
        for name, other in (("loop-a.qcow2", "loop-b.qcow2"), ("loop-b.qcow2", "loop-a.qcow2")):
            run("qemu-img", "create", "-u", "-f", "qcow2", "-b", other, "-F", "qcow2", name, "16M",
                cwd=work)
        made = {}
        for name in os.listdir(work):
            with open(os.path.join(work, name), "rb") as f:
                made[name] = f.read()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    made["child.vhd"] = differencing_vhd(made["dynamic.vhd"], "dynamic.vhd", made["grown.img"])
    return made


def fuzzer_found(seed):
    """The image of a seed of the VM disks' fuzz target (its first byte picks the name)."""
    with open(os.path.join(FUZZ_CORPUS, seed), "rb") as f:
        return f.read()[1:]


def vdi_field(data, at, value):
    return patched(data, at, struct.pack("<I", value))


def vdi_stored_at(vdi, offset):
    """Where the byte at `offset` of the disk lies in the VDI `vdi`."""
    data_at, = struct.unpack_from("<I", vdi, 0x158)
    block_bytes, = struct.unpack_from("<I", vdi, 0x178)
    place, = struct.unpack_from("<I", vdi, struct.unpack_from("<I", vdi, 0x154)[0]
                                + 4 * (offset // block_bytes))
    return data_at + place * block_bytes + offset % block_bytes


def damaged_disks(made):
    """Damaged and cut-off forms of the images, by file name: none can be read."""
    vhd, qcow2, vmdk, vdi = made["dynamic.vhd"], made["disk.qcow2"], made["sparse.vmdk"], \
        made["disk.vdi"]
    vhd_table_at, = struct.unpack_from(">Q", vhd, 512 + 16)
    qcow2_l1_at, = struct.unpack_from(">Q", qcow2, 40)
    vmdk_directory_at = struct.unpack_from("<Q", vmdk, 56)[0] * 512
    vdi_map_at, = struct.unpack_from("<I", vdi, 0x154)
    vdi_blocks, = struct.unpack_from("<I", vdi, 0x180)
    return {
        "cut-fixed.vhd": made["fixed.vhd"][:-512],
        "cut-dynamic.vhd": vhd[:4096],
        "block-size.vhd": vhd_dynamic_header_patched(vhd, 32, struct.pack(">I", 3)),
        "table-past-end.vhd": patched(vhd, vhd_table_at, struct.pack(">I", 0x00FFFFF0)),
        "cut.qcow2": qcow2[:65536],
        "cluster-bits.qcow2": patched(qcow2, 20, struct.pack(">I", 40)),
        "l1-past-end.qcow2": patched(qcow2, qcow2_l1_at, struct.pack(">Q", (1 << 63) | (1 << 40))),
        # An encryption method no one knows (the fuzzer's find): libqcow,
        # failing to decrypt a cluster, frees it twice on closing.
        "encryption.qcow2": fuzzer_found("qcow2_unknown_encryption"),
        "cut.qcow": made["disk.qcow"][:512],
        "aes.qcow": made["aes.qcow"],
        "aes.qcow2": made["aes.qcow2"],
        "external.qcow2": made["external.qcow2"],
        "cut.vmdk": vmdk[:65536],
        "grain-size.vmdk": patched(vmdk, 20, struct.pack("<Q", 3)),
        "directory-past-end.vmdk": patched(vmdk, vmdk_directory_at, struct.pack("<I", 0x7FFFFFFF)),
        "signature.vdi": vdi_field(vdi, 0x40, 0xBEDA1070),
        "version.vdi": vdi_field(vdi, 0x44, 0x00020000),
        "header-size.vdi": vdi_field(vdi, 0x48, 0x100),
        "differencing.vdi": vdi_field(vdi, 0x4C, 4),
        "map-past-end.vdi": vdi_field(vdi, 0x154, len(vdi) - 16),
        "data-in-map.vdi": vdi_field(vdi, 0x158, vdi_map_at + 4),
        "block-odd.vdi": vdi_field(vdi, 0x178, 1000 << 10),
        "block-small.vdi": vdi_field(vdi, 0x178, 256),
        "blocks-count.vdi": vdi_field(vdi, 0x180, vdi_blocks + 1),
        "allocated.vdi": vdi_field(vdi, 0x184, vdi_blocks + 1),
        "map-entry.vdi": vdi_field(vdi, vdi_map_at, 2),
        "cut-header.vdi": vdi[:0x100],
        "cut-blocks.vdi": vdi[:struct.unpack_from("<I", vdi, 0x158)[0] + 256],
        "cut-after-first-file.vdi": vdi[:vdi_stored_at(vdi, made["disk.img"].index(
            DISK_FILES["UTIL/CONV.COM"])) + 100],
    }


DISKS = made_disks()
DAMAGED = damaged_disks(DISKS)
