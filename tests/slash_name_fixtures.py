"""Names that hold a '/' of their own, inside one folder level: none of the
tools writes one, so each image is made by the tools with '_' in its place,
then that byte rewritten in the names themselves (mtools and genisoimage
keep the names given them; the 8.3 and ISO 9660 names stay as they were, so
every checksum still holds):

- slashes.iso: Rock Ridge and Joliet; Rock Ridge names "Long/Name.com" and,
  in the folder "Some/Dir", "In/File.com" (libarchive reads Rock Ridge
  where both are there);
- slashes-joliet.iso: Joliet alone, the same names in UTF-16;
- slashes.img: a FAT floppy, the same names as VFAT long names;
- slashes-hdd.img: a hard disk of two FAT volumes, C: holding
  "plain/keep.com", D: the other two, so that their paths start with the
  drive letters.

In each, "Long/Name.com" holds `first` and "Some/Dir/In/File.com" holds
`second`; a folder "plain" holds "keep.com" (`first`), whose '/' is a
separator.
"""
import os
import subprocess
import tempfile

import partition_fixtures

WRITTEN = {"Long_Name.com": "Long/Name.com", "Some_Dir": "Some/Dir",
           "In_File.com": "In/File.com"}


def _run(*command, cwd=None):
    subprocess.run(command, check=True, cwd=cwd, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def _files(work, first, second):
    for path, data in (("Long_Name.com", first), ("Some_Dir/In_File.com", second),
                       ("plain/keep.com", first)):
        full = os.path.join(work, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)


def _rewritten(data, encode):
    """`data` with each written name, as `encode` stores it, rewritten
    wherever it lies (a Joliet folder's name is in the path table too)."""
    image = data
    for written, name in WRITTEN.items():
        old, new = encode(written), encode(name)
        assert old in image, written
        image = image.replace(old, new)
    return image


def _fat_units(name):
    """The first five UTF-16 units of a long name, which the first of its
    pieces holds side by side (the rest lie elsewhere in the piece): each
    name's '_' is among them."""
    return name[:5].encode("utf-16-le")


def write_images(out, first, second):
    with tempfile.TemporaryDirectory() as work:
        tree = os.path.join(work, "tree")
        _files(tree, first, second)
        rockridge = os.path.join(work, "rr.iso")
        joliet = os.path.join(work, "joliet.iso")
        _run("genisoimage", "-quiet", "-R", "-J", "-o", rockridge, tree)
        _run("genisoimage", "-quiet", "-J", "-o", joliet, tree)
        floppy = os.path.join(work, "floppy.img")
        _run("mkfs.fat", "-C", floppy, "1440")
        _run("mcopy", "-s", "-i", floppy, os.path.join(tree, "Long_Name.com"),
             os.path.join(tree, "Some_Dir"), os.path.join(tree, "plain"), "::")
        disk = partition_fixtures._mbr_disk(
            work, os.path.join(work, "hdd.img"), 8, "label: dos\n2048,3M,6\n,,6\n",
            [{"plain/keep.com": first}, {"Long_Name.com": first, "Some_Dir/In_File.com": second}])
        images = {}
        for path in (rockridge, joliet, floppy, disk):
            with open(path, "rb") as f:
                images[path] = f.read()
    # Rock Ridge NM entries hold the names as bytes; the Joliet ones as
    # UTF-16BE (in slashes.iso, genisoimage writes both).
    with open(os.path.join(out, "slashes.iso"), "wb") as f:
        f.write(_rewritten(images[rockridge], str.encode))
    with open(os.path.join(out, "slashes-joliet.iso"), "wb") as f:
        f.write(_rewritten(images[joliet], lambda name: name.encode("utf-16-be")))
    with open(os.path.join(out, "slashes.img"), "wb") as f:
        f.write(_rewritten(images[floppy], _fat_units))
    with open(os.path.join(out, "slashes-hdd.img"), "wb") as f:
        f.write(_rewritten(images[disk], _fat_units))
