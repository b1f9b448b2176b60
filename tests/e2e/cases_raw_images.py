"""End-to-end rows of files named as raw disk images (fixtures:
tests/raw_image_fixtures.py): one that shows none of a disk's signs is no
container and says nothing; one that shows a sign and then fails is damage."""
from containers import entry_line, unreadable


def raw_image_rows(compack, exe2com):
    """The rows, `compack` and `exe2com` the labels of the marked files."""
    return [
        ("random bytes named .img, in silence", "noise.img", [], []),
        ("zeros named .img, in silence", "zeros.img", [], []),
        ("a boot loader's code without the boot signature, in silence", "bootcode.img", [], []),
        ("a ZIP holding random bytes named .img beside a file", "noise.zip",
         [(b"pac.com", compack)], []),
        ("a FAT boot sector's fields without the signature, the volume too small to hold",
         "nosize.img", [], [unreadable(b"c/nosize.img")]),
        ("an ISO 9660 volume named .img, cut off after its volume descriptor", "cutcd.img", [],
         [unreadable(b"c/cutcd.img")]),
        ("a CD in raw sectors named .img, cut off after its volume descriptor", "cutraw.img",
         [], [unreadable(b"c/cutraw.img")]),
        ("a FAT floppy whose first file's chain is freed after one cluster", "brokenchain.img",
         [(b"exe2.com", exe2com)],
         [entry_line(b"c/", b"brokenchain.img", b"pac.com", b"can't be opened.")]),
    ]
