"""-a over VM disks (VHD, VMDK, QCOW, QCOW2, VDI): each lists what the raw
disk it was made from lists; a differencing disk reads through its parent,
and cannot be read without it; they nest in archives and hold archives; a
damaged or cut-off image cannot be read, and nothing stalls on one."""
from containers import entry_line, unreadable, zip_of
from harness import Fifo, File
from vm_disks import DAMAGED, DEEP_CHAIN, DISKS

C = b"(compack-ed)"
E = b"(exe2com-ed)"
DISK_ENTRIES = [(b"zap.com", C), (b"util/conv.com", E)]
GROWN_ENTRIES = DISK_ENTRIES + [(b"new.com", C)]
IMAGES = ["disk.img", "fixed.vhd", "dynamic.vhd", "sparse.vmdk", "stream.vmdk", "disk.qcow",
          "disk.qcow2", "packed.qcow2", "v2.qcow2", "zstd.qcow2", "extended.qcow2",
          "packed-extended.qcow2", "small-clusters.qcow2", "large-clusters.qcow2", "disk.vdi"]
# The cut-off VDI keeps its first file whole and loses the second.
CUT_AFTER_FIRST_FILE = "cut-after-first-file.vdi"


def listing(folder, container, entries):
    return b"".join(entry_line(folder, container.encode(), inner, label)
                    for inner, label in entries)


def vm_disk_cases(count_of):
    cases = [dict(name="-a: the FAT16 disk as %s lists what the raw disk lists" % name,
                  tree={"c/" + name: File(DISKS[name])}, args=["-a", "c"],
                  stdout=listing(b"c/", name, DISK_ENTRIES), stderr=count_of(2))
             for name in IMAGES]
    for child, parent in (("child.vhd", "dynamic.vhd"), ("child.qcow2", "disk.qcow2"),
                          ("child-extended.qcow2", "disk.qcow2")):
        cases += [
            dict(name="-a: %s, its differences from %s beside it, lists the grown disk"
                 % (child, parent),
                 tree={"c/" + child: File(DISKS[child]), "c/" + parent: File(DISKS[parent])},
                 args=["-a", "c/" + child], stdout=listing(b"c/", child, GROWN_ENTRIES),
                 stderr=count_of(3)),
            dict(name="-a: %s without its parent cannot be read" % child,
                 tree={"c/" + child: File(DISKS[child])}, args=["-a", "c"],
                 stderr=unreadable(b"c/" + child.encode()) + count_of(0)),
            dict(name="-a: %s whose parent's name is a FIFO's: not opened, cannot be read" % child,
                 tree={"c/" + child: File(DISKS[child]), "c/" + parent: Fifo()},
                 args=["-a", "c/" + child],
                 stderr=unreadable(b"c/" + child.encode()) + count_of(0)),
        ]
    chain = dict(("c/" + name, File(DISKS[name])) for name in ["disk.qcow2"] + DEEP_CHAIN)
    loop = {"c/loop-a.qcow2": File(DISKS["loop-a.qcow2"]),
            "c/loop-b.qcow2": File(DISKS["loop-b.qcow2"])}
    cases += [
        dict(name="-a: a QCOW2 over a raw backing file", tree={
            "c/over-raw.qcow2": File(DISKS["over-raw.qcow2"]), "c/disk.img": File(DISKS["disk.img"])},
             args=["-a", "c/over-raw.qcow2"], stdout=listing(b"c/", "over-raw.qcow2", DISK_ENTRIES),
             stderr=count_of(2)),
        dict(name="-a: a QCOW2 with 16 backing files below it", tree=chain,
             args=["-a", "c/deep16.qcow2"], stdout=listing(b"c/", "deep16.qcow2", DISK_ENTRIES),
             stderr=count_of(2)),
        dict(name="-a: one with 17 cannot be read", tree=chain, args=["-a", "c/deep17.qcow2"],
             stderr=unreadable(b"c/deep17.qcow2") + count_of(0)),
    ] + [dict(name="-a: %s, whose backing file's is itself, cannot be read" % name, tree=loop,
              args=["-a", "c/" + name], stderr=unreadable(b"c/" + name.encode()) + count_of(0))
         for name in ("loop-a.qcow2", "loop-b.qcow2")]
    nested = [(name, DISKS[name]) for name in ("dynamic.vhd", "sparse.vmdk", "disk.qcow2",
                                               "disk.vdi", "child.qcow2")]
    cases += [
        dict(name="-a: VM disks inside a ZIP; a differencing one there finds no parent",
             tree={"c/disks.zip": File(zip_of(nested))}, args=["-a", "c"],
             stdout=b"".join(entry_line(b"c/", b"disks.zip", name.encode() + b":" + inner, label)
                             for name, _ in nested[:4] for inner, label in DISK_ENTRIES),
             stderr=unreadable(b"c/disks.zip{child.qcow2}") + count_of(8)),
        dict(name="-a: a ZIP on a VHD's disk", tree={"c/zipped.vhd": File(DISKS["zipped.vhd"])},
             args=["-a", "c"], stdout=entry_line(b"c/", b"zipped.vhd", b"arc.zip:in.com", E),
             stderr=count_of(1)),
        dict(name="-a: a VDI cut off in its second file lists the first, then cannot be read",
             tree={"c/" + CUT_AFTER_FIRST_FILE: File(DAMAGED[CUT_AFTER_FIRST_FILE])},
             args=["-a", "c"], stdout=listing(b"c/", CUT_AFTER_FIRST_FILE, DISK_ENTRIES[:1]),
             stderr=unreadable(b"c/" + CUT_AFTER_FIRST_FILE.encode()) + count_of(1)),
    ]
    cases += [dict(name="-a: a damaged VM disk, %s, cannot be read" % name,
                   tree={"c/" + name: File(data)}, args=["-a", "c"],
                   stderr=unreadable(b"c/" + name.encode()) + count_of(0))
              for name, data in DAMAGED.items() if name != CUT_AFTER_FIRST_FILE]
    return cases
