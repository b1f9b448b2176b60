"""Rows of the -a table (cases.py's CONTAINER_ROWS) for the PC-98 disk images and ImageDisk
floppies that tests/disk_image_fixtures.py makes (what each holds is described there)."""
from containers import unreadable


def disk_image_rows(compack, exe2com):
    """The rows, `compack` and `exe2com` the labels of the marked files."""
    floppy = [(b"pac.com", compack), (b"games/exe2.com", exe2com), (b"fill.com", compack)]
    hard = [(b"pac.com", compack), (b"util/exe2.com", exe2com)]
    damaged = [
        ("an Anex86 floppy whose disk size disagrees with its shape", "badsize.fdi"),
        ("an Anex86 floppy cut one sector short", "cut.fdi"),
        ("an Anex86 hard disk cut one sector short", "cut.hdi"),
        ("a T98-Next hard disk cut one sector short", "cut.nhd"),
        ("a .nhd without T98-Next's signature", "nosignature.nhd"),
        ("a D88 floppy cut one sector short", "cut.d88"),
        ("a D88 sector record whose track's sector count disagrees", "badcount.d88"),
        ("a D88 track holding one sector number twice", "twice.d88"),
        ("a D88 track table pointing past the disk's end", "badtrack.d88"),
        ("an ImageDisk floppy cut off in its last track", "cut.imd"),
        ("an ImageDisk track of a sector size code past 6", "badcode.imd"),
        ("an ImageDisk sector record of an unknown type", "badrecord.imd"),
        ("an ImageDisk floppy holding one track twice", "twice.imd"),
    ]
    return [
        ("a PC-98 2HD floppy, 1024-byte sectors, raw", "pc98.hdm", floppy, []),
        ("a PC-98 2HD floppy behind an Anex86 header", "pc98.fdi", floppy, []),
        ("a PC-98 hard disk behind an Anex86 header, one FAT volume", "pc98.hdi", hard, []),
        ("a PC-98 hard disk of 256-byte sectors behind an Anex86 header", "sector256.hdi",
         hard, []),
        ("a PC-98 hard disk behind a T98-Next header, one FAT volume", "pc98.nhd", hard, []),
        *(("a PC-98 2HD floppy as D88 records, sectors interleaved, named ." + suffix,
           "pc98." + suffix, floppy, []) for suffix in ("d88", "d77", "d68")),
        ("a D88 floppy whose unused tracks point at the disk's end", "endpointed.d88", floppy,
         []),
        ("an ImageDisk floppy: heads out of order, sectors interleaved, compressed and"
         " unavailable sectors, cylinder and head maps", "pc98.imd", floppy, []),
        ("an ImageDisk floppy inside a ZIP", "floppies.zip",
         [(b"disks/pc98.imd:" + inner, label) for inner, label in floppy], []),
        *((what, name, [], [unreadable(b"c/" + name.encode())]) for what, name in damaged),
    ]


def partitioned_disk_image_rows(compack, exe2com):
    """Rows for hard disks whose one FAT volume lies in a PC-98 partition table, read in
    the shape the image header gives."""
    hard = [(b"pac.com", compack), (b"util/exe2.com", exe2com)]
    return [
        ("a PC-98 hard disk behind an Anex86 header, its volume in a PC-98 partition",
         "parted.hdi", hard, []),
        ("a PC-98 hard disk behind a T98-Next header, its volume in a PC-98 partition",
         "parted.nhd", hard, []),
    ]
