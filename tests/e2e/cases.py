"""The end-to-end table: what the tool prints for given files and words."""
import io
import os
import signal
import sys
import tarfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "samples"))
from comfile import COMPACK, EXE2COM, com_image  # noqa: E402
from containers import (CONTAINERS, entry_line, marked_image, too_deep, unreadable,  # noqa: E402
                        zip_of)
from cases_teledisk import TELEDISK_CASES  # noqa: E402
from harness import Fifo, File, Folder, InFolderOrder, Link  # noqa: E402
from cases_pc98 import disk_image_rows, partitioned_disk_image_rows  # noqa: E402
from cases_partitions import PARTITION_CASES  # noqa: E402
from cases_raw_images import raw_image_rows  # noqa: E402
from cases_vm_disks import vm_disk_cases  # noqa: E402

C = b"(compack-ed)"
E = b"(exe2com-ed)"
B = b"(exe2com-ed and compack-ed)"

NO_FILES = b"\nThere are no (compack-ed or/and exe2com-ed) files.\n"
ONE_FILE = b"\nThere is 1 (compack-ed or/and exe2com-ed) file.\n"
UNREADABLE = b"can't be opened."


def count_line(n):
    return b"\nThere are %d (compack-ed or/and exe2com-ed) files.\n" % n


def line(path, label):
    """A default-listing line: the name padded to 20 columns (a longer one
    gets one space), then the label."""
    name_start = max(path.rfind(b"/"), path.rfind(b"\\"), path.rfind(b":")) + 1
    return path + b" " * max(1, name_start + 20 - len(path)) + label + b"\n"


def nul_ended(text):
    """Report lines as -0 writes them."""
    return text.replace(b"\n", b"\0")


def line_in(directory, name, label):
    """The same for a name whose bytes would mislead line(): 0x5C in a character."""
    return directory + name + b" " * (20 - len(name)) + label + b"\n"


USAGE = (b"tarvik : lists .COM files processed by compack or exe2com\n"
         b"usage :tarvik [-c|-e] [-m] [-p|PATH...]\n"
         b"  -c  list compack-ed file(s)\n"
         b"  -e  list exe2com-ed file(s)\n"
         b"  -m  print like MS-DOS\n"
         b"  -p  search %PATH% directories\n"
         b"  -s  search subdirectories too\n"
         b"  -t  print names as stored\n"
         b"  -0  end each listed name with NUL\n"
         b"  -a  look inside archives and disk images\n"
         b"  --json  print one JSON record per line\n"
         b"  --files0-from=F  read the paths, each ended by NUL, from F\n"
         b"  --progress  show a status line while standard error is a terminal\n")
# TARVIK.COM looks inside no archive and reads no list of paths: its usage
# has neither line.
USAGE_A_LINE = b"  -a  look inside archives and disk images\n"
USAGE_JSON_LINE = b"  --json  print one JSON record per line\n"
USAGE_FILES0_LINE = b"  --files0-from=F  read the paths, each ended by NUL, from F\n"
USAGE_PROGRESS_LINE = b"  --progress  show a status line while standard error is a terminal\n"
LINUX_USAGE_LINES = USAGE_A_LINE + USAGE_JSON_LINE + USAGE_FILES0_LINE + USAGE_PROGRESS_LINE

CANT_WRITE = b"  Can't write to standard output.\n"

compack = File(com_image(3000, COMPACK, gap=100))
exe2com = File(com_image(1500, EXE2COM))
both = File(com_image(800, COMPACK + b"\0" + EXE2COM, gap=3))
plain = File(com_image(600))
nojump = File(com_image(900, COMPACK, first=0x4D))

# One file of every kind, and names that a search must pass over.
KINDS = {
    "PACKED.COM": compack,
    "CONVERT.COM": exe2com,
    "BOTH.COM": both,
    "PLAIN.COM": plain,
    "NOJUMP.COM": nojump,
    "EMPTY.COM": File(b""),
    "PACKED.EXE": compack,          # not a .COM name
    "README.TXT": File(b"!too short memories"),
    ".HIDDEN.COM": compack,         # hidden on Linux
    "DIR.COM/X.COM": compack,       # a folder is not a file
    "LINK.COM": Link("PACKED.COM"), # a link to a file is one
    "DEAD.COM": Link("GONE.COM"),   # a dangling link is not
}

TOOLS = {"Tools/A.COM": compack, "Tools/B.COM": exe2com, "Tools/C.TXT": compack}
TOOLS_LISTING = InFolderOrder("Tools", {
    "A.COM": b"tools/a.com               (compack-ed)\n",
    "B.COM": b"tools/b.com               (exe2com-ed)\n",
})

CASES = [
    # The current directory.
    dict(name="no arguments, no .COM files", tree={"README.TXT": File(b"x")},
         stderr=NO_FILES, status=0),
    dict(name="no arguments: one packed file, one plain one",
         tree={"A.COM": compack, "B.COM": plain},
         stdout=b"a.com               (compack-ed)\n", stderr=ONE_FILE, status=0),
    dict(name="default listing of every kind",
         tree=KINDS,
         stdout=[InFolderOrder("", {
             "PACKED.COM": b"packed.com          (compack-ed)\n",
             "CONVERT.COM": b"convert.com         (exe2com-ed)\n",
             "BOTH.COM": b"both.com            (exe2com-ed and compack-ed)\n",
             "LINK.COM": b"link.com            (compack-ed)\n",
         })],
         stderr=count_line(4), status=0),
    dict(name="-c lists compack-ed files, with both marks too, bare",
         tree=KINDS, args=["-c"],
         stdout=[InFolderOrder("", {"PACKED.COM": b"packed.com\n", "BOTH.COM": b"both.com\n",
                                    "LINK.COM": b"link.com\n"})],
         status=0),
    dict(name="-e lists files with the exe2com mark alone",
         tree=KINDS, args=["-e"], stdout=b"convert.com\n", status=0),
    dict(name="-m prints DOS names and keeps the labels",
         tree=KINDS, args=["-m"],
         stdout=[InFolderOrder("", {
             "PACKED.COM": b"PACKED.COM          (compack-ed)\n",
             "CONVERT.COM": b"CONVERT.COM         (exe2com-ed)\n",
             "BOTH.COM": b"BOTH.COM            (exe2com-ed and compack-ed)\n",
             "LINK.COM": b"LINK.COM            (compack-ed)\n",
         })],
         stderr=count_line(4), status=0),
    dict(name="options group and repeat; -ce means -e, -ec means -c",
         tree=KINDS, args=["-CM", "-", "-ec", "-mm"],
         stdout=[InFolderOrder("", {"PACKED.COM": b"PACKED.COM\n", "BOTH.COM": b"BOTH.COM\n",
                                    "LINK.COM": b"LINK.COM\n"})],
         status=0),
    dict(name="-ce means -e", tree=KINDS, args=["-ce"], stdout=b"convert.com\n", status=0),
    dict(name="twelve marked files",
         tree={"P%02d.COM" % i: compack for i in range(1, 13)},
         stdout=[InFolderOrder("", {"P%02d.COM" % i: line(b"p%02d.com" % i, C)
                                    for i in range(1, 13)})],
         stderr=count_line(12), status=0),

    # Path arguments.
    dict(name="a directory, found whatever its case", tree=TOOLS, args=["tools"],
         stdout=[TOOLS_LISTING], stderr=count_line(2), status=0),
    dict(name="a directory with a trailing separator", tree=TOOLS, args=["TOOLS\\"],
         stdout=[TOOLS_LISTING], stderr=count_line(2), status=0),
    dict(name="-m on a directory", tree=TOOLS, args=["-m", "tools/"],
         stdout=[InFolderOrder("Tools", {"A.COM": b"TOOLS\\A.COM               (compack-ed)\n",
                                         "B.COM": b"TOOLS\\B.COM               (exe2com-ed)\n"})],
         stderr=count_line(2), status=0),
    dict(name="a single file, named in another case", tree=TOOLS, args=["Tools\\a.COM"],
         stdout=b"tools/a.com               (compack-ed)\n", stderr=ONE_FILE, status=0),
    dict(name="wildcards in the last component", tree=TOOLS, args=["tools/?.*"],
         stdout=[InFolderOrder("Tools", {
             "A.COM": b"tools/a.com               (compack-ed)\n",
             "B.COM": b"tools/b.com               (exe2com-ed)\n",
             "C.TXT": b"tools/c.txt               (compack-ed)\n",
         })],
         stderr=count_line(3), status=0),
    dict(name="*.exe is searched and tested like any pattern",
         tree={"X.EXE": compack, "Y.COM": compack}, args=["*.exe"],
         stdout=b"x.exe               (compack-ed)\n", stderr=ONE_FILE, status=0),
    dict(name="a file reached twice is listed and counted twice",
         tree=TOOLS, args=["tools/a.com", "-c", "TOOLS/A.COM"],
         stdout=b"tools/a.com\ntools/a.com\n", status=0),
    dict(name="paths are searched in the order given",
         tree={"one/X.COM": exe2com, "two/Y.COM": compack}, args=["two", "one"],
         stdout=line(b"two/y.com", C) + line(b"one/x.com", E), stderr=count_line(2), status=0),
    dict(name="a directory named without a colon is no drive",
         tree={"ab/P.COM": compack}, args=["ab"],
         stdout=b"ab/p.com               (compack-ed)\n", stderr=ONE_FILE, status=0),
    dict(name="missing directories and files find nothing, silently",
         tree=TOOLS, args=["nowhere", "nowhere/*.com", "tools/z.com", "tools/a.com/"],
         stderr=NO_FILES, status=0),
    dict(name="the current directory as '.'", tree={"A.COM": compack}, args=["."],
         stdout=b"./a.com               (compack-ed)\n", stderr=ONE_FILE, status=0),
    dict(name="a folder whose case differs at every level",
         tree={"Games/Sub/X.COM": both}, args=["GAMES/SUB", "games/sub/x.com", "gAmEs\\sUb\\"],
         stdout=line(b"games/sub/x.com", B) * 3, stderr=count_line(3), status=0),
    dict(name="an absolute path is printed in lower case", tree=TOOLS,
         args=["{root}/Tools/A.COM", "-m"],
         stdout=b"{ROOT}\\TOOLS\\A.COM               (compack-ed)\n", stderr=ONE_FILE, status=0),
    dict(name="a start directory below the tree", tree=TOOLS, cwd="Tools", args=["a.com", "../tools"],
         stdout=[b"a.com               (compack-ed)\n",
                 InFolderOrder("Tools", {"A.COM": b"../tools/a.com               (compack-ed)\n",
                                         "B.COM": b"../tools/b.com               (exe2com-ed)\n"})],
         stderr=count_line(3), status=0),

    # The command line.
    dict(name="an unknown option letter shows the usage", args=["-x"], stdout=USAGE, status=1),
    dict(name="an unknown letter in a group, after a known one", tree=KINDS, args=["-cz"],
         stdout=USAGE, status=1),
    dict(name="an unknown letter stops the parse: PATH is not looked at",
         args=["-X", "-p"], env={"PATH": None}, stdout=USAGE, status=1),
    dict(name="an unknown letter before 1025 paths", args=["-q"] + ["x"] * 1025,
         stdout=USAGE, status=1),
    dict(name="1025 paths are too many", args=["x"] * 1025 + ["-x"],
         stderr=b"  Too mamy files in command-line\n", status=2),
    dict(name="--help shows the usage on standard output and ends with 0", args=["--help"],
         stdout=USAGE, status=0),
    dict(name="--version prints the version", args=["--version"], stdout=b"tarvik 1.1.0\n",
         status=0),
    dict(name="--help and --version act where they stand in the parse",
         tree=TOOLS, args=["tools", "-c", "--version", "-x", "--help"], env={"PATH": None},
         stdout=b"tarvik 1.1.0\n", status=0),
    dict(name="--help before -p: PATH is not looked at", args=["-p", "--help"],
         env={"PATH": None}, stdout=USAGE, status=0),
    dict(name="an unknown letter before --help", args=["-x", "--help"], stdout=USAGE, status=1),
    dict(name="1025 paths before --help are too many", args=["x"] * 1025 + ["--help"],
         stderr=b"  Too mamy files in command-line\n", status=2),
    dict(name="-- is an option group: the usage, status 1",
         args=["--"], stdout=USAGE, status=1),
    dict(name="--HELP is an option group", args=["--HELP"], stdout=USAGE, status=1),
    dict(name="--versions is an option group", args=["--versions"], stdout=USAGE, status=1),

    # -0.
    dict(name="-0 ends each report line with NUL, label included; the count line stays",
         tree={"A.COM": compack, "B.COM": exe2com, "C.COM": plain}, args=["-0"],
         stdout=[InFolderOrder("", {"A.COM": nul_ended(line(b"a.com", C)),
                                    "B.COM": nul_ended(line(b"b.com", E))})],
         stderr=count_line(2), status=0),
    dict(name="-0 with -c and -m, grouped",
         tree={"A.COM": compack, "B.COM": both, "C.COM": exe2com}, args=["-m0c"],
         stdout=[InFolderOrder("", {"A.COM": b"A.COM\0", "B.COM": b"B.COM\0"})], status=0),
    dict(name="1024 paths are not", tree=TOOLS, args=["tools/a.com"] + ["x"] * 1023,
         stdout=b"tools/a.com               (compack-ed)\n", stderr=ONE_FILE, status=0),

    # -p and PATH.
    dict(name="-p searches PATH only, empty entries as the current directory",
         tree={"HERE.COM": compack, "bin/B.COM": exe2com, "Tools/T.COM": both,
               "other/O.COM": compack},
         args=["other", "-p"], env={"PATH": "{root}/bin;;{root}/TOOLS;"},
         stdout=line(b"{root}/bin/b.com", E) + line(b"here.com", C) + line(b"{root}/tools/t.com", B),
         stderr=count_line(3), status=0),
    dict(name="-p with an empty PATH searches nothing", tree={"HERE.COM": compack},
         args=["-p"], env={"PATH": ""}, stderr=NO_FILES, status=0),
    dict(name="-p with PATH of separators only", tree={"HERE.COM": compack},
         args=["-pc"], env={"PATH": ";;"}, stdout=b"here.com\nhere.com\n", status=0),
    dict(name="-p without PATH", tree={"HERE.COM": compack}, args=["-p"], env={"PATH": None},
         stderr=b"  PATH isn't set.\n", status=2),

    # Files that cannot be opened.
    dict(name="an unreadable file is reported and the run goes on",
         needs={"unprivileged"}, tree={"SECRET.COM": File(b"\xe9", mode=0), "A.COM": compack},
         stdout=b"a.com               (compack-ed)\n",
         stderr=[b"secret.com          can't be opened.\n", ONE_FILE], status=0),
    dict(name="an unreadable file is reported with -c and -m too",
         needs={"unprivileged"}, tree={"SECRET.COM": File(b"", mode=0)}, args=["-cm"],
         stderr=b"SECRET.COM          can't be opened.\n", status=0),
]

# Subfolders with -s: a folder's own files, then each subfolder in folder
# order, depth first.
NESTED = {"A.COM": compack, "games/B.COM": exe2com, "games/arcade/C.COM": compack,
          "games/arcade/deep/D.COM": both, "games/zed/E.COM": compack, "games/zed/F.TXT": compack,
          "tools/G.COM": compack, "empty/README.TXT": plain}


def games_block(prefix=b"games/", show=lambda path, label: line(path, label)):
    """What -s prints for NESTED's folder games, below `prefix`."""
    return [show(prefix + b"b.com", E), InFolderOrder("games", {
        "arcade": [show(prefix + b"arcade/c.com", C), show(prefix + b"arcade/deep/d.com", B)],
        "zed": [show(prefix + b"zed/e.com", C)],
    })]


CASES += [
    dict(name="-s searches the current folder and every folder below it",
         tree=NESTED, args=["-s"],
         stdout=[line(b"a.com", C), InFolderOrder("", {
             "games": games_block(), "tools": [line(b"tools/g.com", C)]})],
         stderr=count_line(6), status=0),
    dict(name="-s below a named folder, with -c and -m",
         tree=NESTED, args=["-s", "-cm", "GAMES"],
         stdout=games_block(b"GAMES\\", lambda path, label: path.upper().replace(b"/", b"\\")
                            + b"\n" if label != E else b""),
         status=0),
    dict(name="-s with a file name looks for that name in every folder below",
         tree=NESTED, args=["-se", "games/b.com", "-s", "c.com"],
         stdout=b"games/b.com\n", status=0),
    dict(name="-s with a pattern", tree=NESTED, args=["-s", "games\\*.*"],
         stdout=games_block()[:1] + [InFolderOrder("games", {
             "arcade": [line(b"games/arcade/c.com", C), line(b"games/arcade/deep/d.com", B)],
             "zed": [InFolderOrder("games/zed", {"E.COM": line(b"games/zed/e.com", C),
                                                 "F.TXT": line(b"games/zed/f.txt", C)})],
         })],
         stderr=count_line(5), status=0),
    dict(name="-s with the folders of PATH", tree=NESTED, args=["-sp"], env={"PATH": "tools;games/zed"},
         stdout=line(b"tools/g.com", C) + line(b"games/zed/e.com", C), stderr=count_line(2),
         status=0),
]

# Names in bytes 0x80-0xFF: a double-byte character, single-byte katakana,
# a byte that is no UTF-8, and a lone lead byte at the end.
HIGH_BYTE_NAMES = {b"\xe9\xff.COM": compack, b"\xa0\xdfK.COM": exe2com, b"\xc3\x28.COM": both,
                   b"X\x81": compack}

# Folders with UTF-8 names whose characters end in bytes 0x81-0x9F, one of
# them holding a Shift-JIS name.
UTF8_FOLDERS = {"CAF\u00c9/A.COM": compack, b"CAF\xc3\x89/\x83\x5c.COM": exe2com,
                "Fu\u00df/X.COM": exe2com, "Fu\u00df/sub/B.COM": both}
CAFE = InFolderOrder("CAF\u00c9", {"A.COM": line(b"caf\xc3\x89/a.com", C),
                                   b"\x83\x5c.COM": line_in(b"caf\xc3\x89/", b"\x83\x5c.com", E)})

# Folders whose stored names end in a lead byte: Latin-1 "cafe" with an
# acute e, and a CP437 name copied from DOS. A walk's own '/' after them is a
# separator all the same.
LEAD_BYTE_FOLDERS = {b"caf\xe9/A.COM": compack, b"caf\xe9/Sub/B.COM": exe2com,
                     b"t/Men\x82/C.COM": both, b"t/Men\x82/D.TXT": compack,
                     b"t/Men\x82/Locked/E.COM": compack, b"t/Men\x82/Locked": Folder(mode=0)}


def lead_byte_case(options, show):
    """-s over LEAD_BYTE_FOLDERS with `options`; `show` turns a stored path into
    the printed one."""
    return dict(name=" ".join(["-s"] + options) + ": folders whose stored names end in a lead byte",
                needs={"unprivileged"}, tree=LEAD_BYTE_FOLDERS, args=["-s"] + options,
                stdout=[InFolderOrder("", {
                    b"caf\xe9": [line(show(b"caf\xe9/A.COM"), C), line(show(b"caf\xe9/Sub/B.COM"), E)],
                    "t": [line(show(b"t/Men\x82/C.COM"), B)]})],
                stderr=[b"  Directory can't be read: " + show(b"t/Men\x82/Locked") + b"\n",
                        count_line(3)])


LEAD_BYTE_FOLDER_CASES = [
    lead_byte_case([], bytes.lower),
    lead_byte_case(["-m"], lambda path: path.upper().replace(b"/", b"\\")),
    lead_byte_case(["-t"], lambda path: path),
    lead_byte_case(["-t", "-m"], lambda path: path.upper().replace(b"/", b"\\")),
]

# A folder that the shim replaces just before -s opens it: never entered, and
# passed over without a word, as a file that vanishes before its open.
SWAPPED_FOLDER_CASES = [
    dict(name="-s passes over a folder replaced by %s just before it is entered" % what,
         needs={"fault_shim"},
         tree={"a/X.COM": compack, "a/sub/Y.COM": exe2com, "elsewhere/Z.COM": both},
         args=["-s", "a"],
         env={"TARVIK_FAULT": fault, "TARVIK_FAULT_NAME": "sub",
              "TARVIK_FAULT_TARGET": "{root}/elsewhere"},
         stdout=line(b"a/x.com", C), stderr=ONE_FILE)
    for fault, what in (("folder-link", "a link to another folder"),
                        ("folder-file", "a file"), ("folder-gone", "nothing"))]

# A chain of 600 folders, more than 256 descriptors could hold open at once
# and fewer than Python's recursion takes to make and remove; at level 40 a
# second folder beside the chain, which the walk reaches again on its way up.
DEEP_FORK = b"d/" * 40
DEEP_END = b"d/" * 600
DEEP_TREE = {b"d/X.COM": compack, DEEP_FORK + b"X.COM": exe2com, DEEP_FORK + b"e/Y.COM": both,
             DEEP_END + b"Z.COM": compack}

# Ten files in a folder whose listing fails with EIO (a failing disk) after
# four entries.
FAULTY = {"faulty/F%d.COM" % i: compack for i in range(10)}
FAULTY_LINES = {"F%d.COM" % i: b"faulty/f%d.com\n" % i for i in range(10)}


def listing_fault(after, folder="faulty"):
    return {"TARVIK_FAULT": "readdir", "TARVIK_FAULT_NAME": folder, "TARVIK_FAULT_AFTER": str(after)}


LISTING_FAULT_CASES = [
    dict(name="a listing that fails midway: the files before it, then a message",
         needs={"fault_shim"}, tree=FAULTY, args=["-c", "faulty"], env=listing_fault(4),
         stdout=[InFolderOrder("faulty", FAULTY_LINES, first=4)],
         stderr=b"  Directory can't be read: faulty\n"),
    dict(name="-s: a listing that fails midway keeps the files and folders before it",
         needs={"fault_shim"},
         tree={"top/A.COM": compack, "top/z/C.COM": exe2com, "top/faulty/sub/B.COM": both,
               **{"top/" + path: item for path, item in FAULTY.items()}},
         args=["-s", "-c", "top"], env=listing_fault(4),
         stdout=[b"top/a.com\n", InFolderOrder("top", {
             "faulty": [InFolderOrder("top/faulty", {name: b"top/" + text
                                                     for name, text in FAULTY_LINES.items()},
                                      first=4),
                        InFolderOrder("top/faulty", {"sub": b"top/faulty/sub/b.com\n"}, first=4)],
         })],
         stderr=b"  Directory can't be read: top/faulty\n"),
    # The attribute query of a name spelled otherwise reads the folder and
    # fails (a failed query only leaves the pattern uncompleted); the search
    # then reads the folder again rather than trust a part of it.
    dict(name="a listing that fails is not kept for the next lookup",
         needs={"fault_shim"}, tree={"faulty/Mixed.COM": compack, "faulty/Other.COM": compack},
         args=["-c", "faulty/mixed.com", "faulty/mixed.com"], env=listing_fault(0),
         stdout=b"faulty/mixed.com\n" * 2),
]

# Lower-case paths that alternate between two folders of mixed-case names:
# each folder's names are read once and held beside the other's.
ALTERNATING_TREE = {"%s/File%03d.COM" % (folder, i): (compack if i % 10 == 0 else plain)
                    for folder in ("one", "two") for i in range(200)}
ALTERNATING_PATHS = ["%s/file%03d.com" % (folder, i) for i in range(0, 200, 2)
                     for folder in ("one", "two")]

# What only the Linux build shows: long and byte-valued names, several names
# that differ only in case, PATH_MAX, links, /dev/full and the program path.
LINUX_CASES = [
    # Lookups: as typed, lower case, upper case, then the folder's first
    # entry of the right kind that differs only in case.
    dict(name="a path that exists as typed is found beside one that differs only in case",
         tree={"Tools/A.COM": compack, "tools/B.COM": exe2com},
         args=["Tools/A.COM", "tools/b.com", "TOOLS/B.COM"],
         stdout=line(b"tools/a.com", C) + line(b"tools/b.com", E) * 2, stderr=count_line(3)),
    dict(name="a file where a folder is needed is passed over, in every spelling",
         tree={"GAMES": compack, "Games/X.COM": exe2com, "tools/A.COM": both, "TOOLS": exe2com},
         args=["games/", "GAMES\\", "gAMES/x.com", "games", "Tools"],
         # Without a separator a spelling that exists, the file GAMES, is
         # what the name means; a folder among the spellings comes first.
         stdout=line(b"games/x.com", E) * 3 + line(b"games", C) + line(b"tools/a.com", B),
         stderr=count_line(5)),
    dict(name="names in another case are found in one folder after another",
         tree={"Mixed/AbC.COM": compack, "Mixed/dEf.COM": exe2com, "Mixed/Sub/GhI.COM": both},
         args=["mixed/abc.com", "MIXED/DEF.COM", "mIxEd/sUb/ghi.com"],
         stdout=line(b"mixed/abc.com", C) + line(b"mixed/def.com", E) + line(b"mixed/sub/ghi.com", B),
         stderr=count_line(3)),
    dict(name="a plain name is one file: the first in folder order among those differing in case",
         tree={"b.com": exe2com, "B.COM": compack}, args=["-c", "b.com", "B.COM"],
         stdout=b"b.com\n", stderr=b""),
    dict(name="a file in a folder that may be entered but not listed is tested",
         needs={"unprivileged"}, tree={"top/A.COM": compack, "top": Folder(mode=0o711)},
         args=["top/a.com", "TOP/A.COM", "top/*.com", "top", "top/Zz.com"],
         stdout=line(b"top/a.com", C) * 2,
         stderr=[b"  Directory can't be read: top/*.com\n", b"  Directory can't be read: top\n",
                 b"  Directory can't be read: top/Zz.com\n", count_line(2)]),
    dict(name="a folder that may be listed but not entered: every spelling says so",
         needs={"unprivileged"}, tree={"top/sub/A.COM": compack, "top": Folder(mode=0o644)},
         args=["top/sub", "top/sub/", "top\\sub\\"],
         stderr=[b"  Directory can't be read: top/sub\n", b"  Directory can't be read: top/sub/\n",
                 b"  Directory can't be read: top\\sub\\\n", NO_FILES]),

    # -s on Linux: hidden folders and links, unreadable and too long paths.
    dict(name="-s enters no hidden folder and follows no link to a folder",
         tree={"a/X.COM": compack, "a/.hid/Y.COM": compack, "a/loop": Link(".."),
               "a/games": Link("../g"), "g/Z.COM": compack, "a/L.COM": Link("../g/Z.COM")},
         args=["-s", "-c", "a"],
         stdout=[InFolderOrder("a", {"X.COM": b"a/x.com\n", "L.COM": b"a/l.com\n"})]),
    dict(name="-s reports a subfolder it cannot read and goes on",
         needs={"unprivileged"},
         tree={"a/b/X.COM": compack, "a/b": Folder(mode=0), "a/c/Y.COM": exe2com,
               "a/t/Z.COM": both, "a/t": Folder(mode=0o711)},
         args=["-s", "-t", "A"],
         stdout=[InFolderOrder("a", {"c": line(b"a/c/Y.COM", E)})],
         stderr=[InFolderOrder("a", {"b": b"  Directory can't be read: a/b\n",
                                     "t": b"  Directory can't be read: a/t\n"}), ONE_FILE]),
    dict(name="-s with a file name in a folder that may be entered but not listed: the file, "
              "then the folder reported",
         needs={"unprivileged"},
         tree={"top/A.COM": compack, "top/sub/A.COM": exe2com, "top": Folder(mode=0o711)},
         args=["-s", "top/a.com", "-s", "top/*.com"],
         stdout=line(b"top/a.com", C),
         stderr=[b"  Directory can't be read: top/a.com\n", b"  Directory can't be read: top/*.com\n",
                 ONE_FILE]),
    dict(name="-s reports a subfolder whose path would be too long and goes on",
         tree={"s" * 100 + "/X.COM": compack, "short/Y.COM": exe2com},
         args=["-s", "*" + "?" * 3990 + ".com"],
         stdout=line(b"short/y.com", E),
         stderr=[b"  Path too long: " + b"s" * 100 + b"\n", ONE_FILE]),
    *LEAD_BYTE_FOLDER_CASES,
    *SWAPPED_FOLDER_CASES,
    dict(name="-s finds every file of a tree deeper than the descriptors allowed",
         needs={"prlimit"}, nofile=256, tree=DEEP_TREE, args=["-s"],
         stdout=[line(b"d/x.com", C), line(DEEP_FORK + b"x.com", E),
                 InFolderOrder(DEEP_FORK, {"d": [line(DEEP_END + b"z.com", C)],
                                           "e": [line(DEEP_FORK + b"e/y.com", B)]})],
         stderr=count_line(4)),
    *LISTING_FAULT_CASES,
    dict(name="lower-case paths alternating between two folders of mixed-case names",
         tree=ALTERNATING_TREE, args=["-c"] + ALTERNATING_PATHS,
         stdout=b"".join(path.encode() + b"\n" for path in ALTERNATING_PATHS if path.endswith("0.com"))),

    # -t: names as stored.
    dict(name="-t prints every component as stored, also with -m and -s",
         tree={"Games/Sub/X.COM": both, "Games/Sub/Deep/Y.COM": compack},
         args=["-t", "GAMES/SUB", "games/sub/x.com", "-s", "gAmEs\\sUb\\y.com"],
         stdout=(line(b"Games/Sub/X.COM", B) + line(b"Games/Sub/Deep/Y.COM", C)) * 2,
         stderr=count_line(4)),
    dict(name="-t with -m: DOS's form on top", tree={"Games/x.Com": exe2com}, args=["-tme", "games"],
         stdout=b"GAMES\\X.COM\n"),
    dict(name="Linux has no drives", tree={"c:x.com": compack, "c/X.COM": compack},
         args=["c:", "C:\\", "c:*.com", "a:/c", "c:x.com"], stderr=NO_FILES),
    dict(name="long names are found whole; from 20 columns on one space comes before the label",
         tree={"LongProgram.COM": compack, "AVeryVeryVeryLongName.com": exe2com,
               "abcdefghijklmnopq.com": both, "abcdefghijklmnop.com": compack,
               "abcdefghijklmno.com": exe2com, "Sub/abcdefghijklmnopqrst.com": File(b"", mode=0)},
         stdout=[InFolderOrder("", {
             "LongProgram.COM": b"longprogram.com     (compack-ed)\n",
             "AVeryVeryVeryLongName.com": b"averyveryverylongname.com (exe2com-ed)\n",
             "abcdefghijklmnopq.com": b"abcdefghijklmnopq.com (exe2com-ed and compack-ed)\n",
             "abcdefghijklmnop.com": b"abcdefghijklmnop.com (compack-ed)\n",
             "abcdefghijklmno.com": b"abcdefghijklmno.com (exe2com-ed)\n",
         })],
         stderr=count_line(5)),
    dict(name="a long name gets one space before its message too",
         needs={"unprivileged"}, tree={"abcdefghijklmnopq.com": File(b"", mode=0)},
         args=["-c"], stderr=b"abcdefghijklmnopq.com can't be opened.\n"),
    dict(name="a stored name holding '\\' or ':' is passed over, not taken for a path",
         tree={"x\\y.com": compack, "x/y.com": exe2com, "x:y.com": both},
         args=["", "x", "*.*", "x\\y.com"],
         stdout=line(b"x/y.com", E) * 2, stderr=count_line(2)),
    dict(name="an unreadable current folder is named '.'",
         needs={"unprivileged"}, tree={"Here/A.COM": compack, "Here": Folder(mode=0o311)},
         cwd="Here", args=["", "a.com", "."],
         stdout=line(b"a.com", C),  # named, it is looked up, not searched for
         stderr=b"  Directory can't be read: .\n  Directory can't be read: .\n" + ONE_FILE),
    dict(name="streams merged into one pipe keep their order",
         needs={"unprivileged"}, capture="merged",
         tree={"a/X.COM": compack, "Locked/Z.COM": compack, "Locked": Folder(mode=0),
               "b/Y.COM": exe2com},
         args=["a", "locked", "b"],
         stdout=line(b"a/x.com", C) + b"  Directory can't be read: locked\n" + line(b"b/y.com", E)
                + count_line(2)),
    dict(name="streams merged into one file keep their order",
         capture="merged_file", tree={"P%02d.COM" % i: compack for i in range(1, 31)},
         args=["*.com", "x/" * 2100, "p01.com"],
         stdout=[InFolderOrder("", {"P%02d.COM" % i: line(b"p%02d.com" % i, C)
                                    for i in range(1, 31)}),
                 b"  Path too long: " + b"x/" * 2100 + b"\n", line(b"p01.com", C),
                 count_line(31)]),
    dict(name="-0 leaves messages on standard error as they are",
         needs={"unprivileged"}, tree={"SECRET.COM": File(b"\xe9", mode=0), "A.COM": compack},
         args=["-0"], stdout=nul_ended(line(b"a.com", C)),
         stderr=[b"secret.com          can't be opened.\n", ONE_FILE]),
    dict(name="-0 with streams merged: the count line after the listing",
         capture="merged", tree={"A.COM": compack}, args=["-0"],
         stdout=nul_ended(line(b"a.com", C)) + ONE_FILE),
    dict(name="double-byte names keep their second bytes",
         tree={b"\x82\x41.COM": compack, b"\x83\x5c.com": exe2com, b"\x82\x61b.com": both},
         args=["-m"],
         stdout=[InFolderOrder("", {
             b"\x82\x41.COM": b"\x82\x41.COM              (compack-ed)\n",
             b"\x83\x5c.com": b"\x83\x5c.COM              (exe2com-ed)\n",
             b"\x82\x61b.com": b"\x82\x61B.COM             (exe2com-ed and compack-ed)\n",
         })],
         stderr=count_line(3)),
    dict(name="UTF-8 folders are found in every spelling; only ASCII letters fold",
         tree=UTF8_FOLDERS,
         args=["CAF\u00c9", "caf\u00c9/", "CAF\u00c9\\a.com", "caf\u00e9", "Fu\u00df",
               "FU\u00df\\SUB", "fu\u00df/sub/b.com"],
         stdout=[CAFE, CAFE, line(b"caf\xc3\x89/a.com", C), line(b"fu\xc3\x9f/x.com", E),
                 line(b"fu\xc3\x9f/sub/b.com", B) * 2],
         stderr=count_line(8)),
    dict(name="-m on UTF-8 folders: the stored name keeps its own double-byte rule",
         tree=UTF8_FOLDERS, args=["-m", "caf\u00c9", "fu\u00df/sub/"],
         stdout=[InFolderOrder("CAF\u00c9", {
                     "A.COM": line(b"CAF\xc3\x89\\A.COM", C),
                     b"\x83\x5c.COM": line_in(b"CAF\xc3\x89\\", b"\x83\x5c.COM", E)}),
                 line(b"FU\xc3\x9f\\SUB\\B.COM", B)],
         stderr=count_line(3)),
    dict(name="names that differ only in case are each tested as stored",
         tree={"a.com": exe2com, "A.COM": compack},
         stdout=[InFolderOrder("", {"a.com": line(b"a.com", E), "A.COM": line(b"a.com", C)})],
         stderr=count_line(2)),
    dict(name="a name in another case is found in upper case first, as DOS stores it",
         tree={"Games/A.COM": compack, "GAMES/B.COM": exe2com, "games2/C.COM": both},
         args=["games", "Games2/c.com"],
         stdout=line(b"games/b.com", E) + line(b"games2/c.com", B), stderr=count_line(2)),
    dict(name="a path too long for the pattern buffer is reported, not cut",
         tree=TOOLS, args=["a" * 4090, "tools/a.com", "b/" * 2044 + "c"],
         stdout=b"tools/a.com               (compack-ed)\n",
         stderr=[b"  Path too long: " + b"a" * 4090 + b"\n", ONE_FILE]),
    dict(name="a PATH of 100,000 bytes is read whole",
         tree={"bin/B.COM": exe2com}, args=["-pe"], env={"PATH": ("nowhere/" + "x" * 91 + ";") * 1000 + "{root}/bin"},
         stdout=b"{root}/bin/b.com\n"),
    dict(name="the program's name comes from the path it was started as",
         argv0="/opt/A.B/X.Y.EXE", args=["-?"], stdout=USAGE.replace(b"tarvik", b"x"), status=1),
    dict(name="no program path: the name is tarvik", argv0="", args=["-?"], stdout=USAGE,
         status=1),
    dict(name="the count goes past 32767", tree={"many/M%03d.COM" % i: compack for i in range(40)},
         args=["many"] * 820,
         stdout=[InFolderOrder("many", {"M%03d.COM" % i: line(b"many/m%03d.com" % i, C)
                                        for i in range(40)})] * 820,
         stderr=count_line(32800)),
    # What waits for standard output is written before the count line: a
    # listing that could not be delivered gets none.
    dict(name="a full standard output ends with status 2, without the count line",
         needs={"stdout_full"}, tree={"A.COM": compack},
         stderr=CANT_WRITE, status=2),
    dict(name="the usage text on a full standard output", needs={"stdout_full"}, args=["-x"],
         stderr=CANT_WRITE, status=2),
    dict(name="nothing to write on a full standard output is no failure",
         needs={"stdout_full"}, tree={"B.COM": plain}, stderr=NO_FILES, status=0),

    # Bad input: whatever comes, the run ends with a status of its own and
    # loses nothing it could write.
    dict(name="a path argument of 5,000 bytes is reported and the run goes on",
         tree=TOOLS, args=["sub/" * 1250, "tools/a.com"],
         stdout=b"tools/a.com               (compack-ed)\n",
         stderr=[b"  Path too long: " + b"sub/" * 1250 + b"\n", ONE_FILE]),
    dict(name="names and arguments with bytes 0x80-0xFF, lone lead bytes and bad UTF-8",
         tree=HIGH_BYTE_NAMES,
         args=[b"\xe9\xff.com", b"\xa0\xdfk.com", b"\xc3\x28.COM", b"x\x81", b"\xff\xfe"],
         stdout=(line(b"\xe9\xff.com", C) + line(b"\xa0\xdfk.com", E) + line(b"\xc3\x28.com", B)
                 + line(b"x\x81", C)),
         stderr=count_line(4)),
    dict(name="-m leaves bytes 0x80-0xFF and double-byte characters as they are",
         tree=HIGH_BYTE_NAMES, args=["-m", "*.*"],
         stdout=[InFolderOrder("", {
             b"\xe9\xff.COM": line(b"\xe9\xff.COM", C),
             b"\xa0\xdfK.COM": line(b"\xa0\xdfK.COM", E),
             b"\xc3\x28.COM": line(b"\xc3\x28.COM", B),
             b"X\x81": line(b"X\x81", C),
         })],
         stderr=count_line(4)),
    dict(name="a lead byte before '/' takes it as its second byte: no folder is named, "
              "and no file of another folder is listed under its name",
         tree={b"D\x96/A.COM": compack, "A.COM": exe2com},
         args=[b"d\x96", b"D\x96/", b"d\x96/a.com"], stderr=NO_FILES),
    dict(name="a file that vanishes between the search and the open is reported",
         needs={"fault_shim"}, tree={"A.COM": compack, "B.COM": exe2com},
         env={"TARVIK_FAULT": "vanish", "TARVIK_FAULT_NAME": "A.COM"},
         stdout=line(b"b.com", E), stderr=[b"a.com               can't be opened.\n", ONE_FILE]),
    dict(name="a file that becomes a FIFO between the search and the open is passed over",
         needs={"fault_shim"}, tree={"A.COM": compack, "B.COM": exe2com},
         env={"TARVIK_FAULT": "fifo", "TARVIK_FAULT_NAME": "A.COM"},
         stdout=line(b"b.com", E), stderr=ONE_FILE),
    dict(name="a file that shrinks between its length query and its read is judged by "
              "what is read",
         needs={"fault_shim"}, tree={"A.COM": compack, "B.COM": exe2com},
         env={"TARVIK_FAULT": "shrink", "TARVIK_FAULT_NAME": "A.COM", "TARVIK_FAULT_SIZE": "1000"},
         stdout=line(b"b.com", E), stderr=ONE_FILE),
    dict(name="/proc/self/mem, whose bytes cannot be read, is reported, named or found by a "
              "search",
         args=["/proc/self/mem", "/proc/self/me?"],
         stderr=[line(b"/proc/self/mem", b"can't be opened.")] * 2 + [NO_FILES]),
    dict(name="an unreadable directory is reported and the run goes on",
         needs={"unprivileged"},
         tree={"Locked/B.COM": compack, "Locked": Folder(mode=0), "A.COM": compack},
         args=["locked", "LOCKED/B.COM", "."],
         stdout=b"./a.com               (compack-ed)\n",
         stderr=[b"  Directory can't be read: locked\n",
                 b"  Directory can't be read: LOCKED/B.COM\n", ONE_FILE]),
    dict(name="a closed standard output ends with status 2, without the count line",
         needs={"stdout_closed"}, tree={"A.COM": compack},
         stderr=CANT_WRITE, status=2),
    dict(name="nothing to write on a closed standard output is no failure",
         needs={"stdout_closed"}, tree={"B.COM": plain}, stderr=NO_FILES),
    dict(name="a pipe that nobody reads, with SIGPIPE ignored, ends with status 2",
         needs={"stdout_broken_pipe", "sigpipe_ignored"}, tree={"A.COM": compack},
         stderr=CANT_WRITE, status=2),
    dict(name="a pipe that nobody reads ends the run by SIGPIPE, as for any Unix tool",
         needs={"stdout_broken_pipe"}, tree={"A.COM": compack}, status=-signal.SIGPIPE),
    dict(name="a FIFO named x.com is never opened, whatever names it",
         tree={"X.COM": Fifo(), "A.COM": compack, "L.COM": Link("X.COM")},
         args=["", "x.com", "*.*", "l.com"],
         stdout=line(b"a.com", C) * 2, stderr=count_line(2)),
]

# The first write to standard output that fails ends the run: a long list
# would otherwise go on to its end. Its last name, too long to search, says
# so on standard error if it is ever read.
STOPPED_LIST = b"A.COM\0" * 20000 + b"y" * 5000
LINUX_CASES += [
    dict(name="a full standard output ends the run at the first write that fails%s" % how,
         needs={"stdout_full", *needs}, tree={"A.COM": compack}, args=args + ["--files0-from=-"],
         stdin=STOPPED_LIST, stderr=CANT_WRITE, status=2)
    for how, args, needs in (("", [], ()), (", with --json", ["--json"], ()),
                             (", named by -t -0", ["-t0c"], ()))] + [
    dict(name="a pipe closed early, with SIGPIPE ignored, ends the run at the first write "
              "that fails%s" % how,
         needs={"stdout_broken_pipe", "sigpipe_ignored"}, tree={"A.COM": compack},
         args=args + ["--files0-from=-"], stdin=STOPPED_LIST, stderr=CANT_WRITE, status=2)
    for how, args in (("", []), (", with --json", ["--json"]))]

# --files0-from: the paths read from a file or from standard input, each
# ended by NUL, as many as there are, with one count line.
FILES0_TREE = {"A B.COM": compack, "NL\nX.COM": exe2com, "Tools/C.COM": both, "D.COM": plain}
FILES0_NAMES = [b"A B.COM", b"NL\nX.COM", b"Tools", b"missing.com", b"D.COM"] * 600
# A name's newline prints as "?": one line is one file.
FILES0_LISTING = (line(b"a b.com", C) + line(b"nl?x.com", E) + line(b"tools/c.com", B)) * 600
CANT_READ_FILES0 = b"  Can't read --files0-from: %s\n"
LINUX_CASES += [
    dict(name="--files0-from=- reads 3,000 paths from standard input, in order",
         tree=FILES0_TREE, args=["--files0-from=-"], stdin=b"\0".join(FILES0_NAMES) + b"\0",
         stdout=FILES0_LISTING, stderr=count_line(1800)),
    dict(name="--files0-from F reads them from a file; the last may lack its NUL",
         tree=dict(FILES0_TREE, **{"list": File(b"\0".join(FILES0_NAMES))}),
         args=["--files0-from", "list"], stdout=FILES0_LISTING, stderr=count_line(1800)),
    dict(name="--files0-from: empty names are none, and options still apply",
         tree=FILES0_TREE, args=["-c", "--files0-from=-", "-m"], stdin=b"\0\0A B.COM\0\0\0Tools\0",
         stdout=b"A B.COM\nTOOLS\\C.COM\n"),
    dict(name="--files0-from: an empty list finds nothing", args=["--files0-from=-"], stdin=b"",
         stderr=NO_FILES),
    dict(name="--files0-from: a path too long for any buffer is named whole",
         tree=FILES0_TREE, args=["--files0-from=-"], stdin=b"q" * 9000 + b"\0D.COM\0A B.COM",
         stdout=line(b"a b.com", C),
         stderr=b"  Path too long: " + b"q" * 9000 + b"\n" + ONE_FILE),
    dict(name="--files0-from: a file that is not there", args=["--files0-from=nowhere"],
         stderr=CANT_READ_FILES0 % b"nowhere", status=2),
    dict(name="--files0-from: a folder cannot be read as a list", tree=FILES0_TREE,
         args=["--files0-from=tools"], stderr=CANT_READ_FILES0 % b"tools", status=2),
    dict(name="--files0-from beside a path argument is a usage error", tree=FILES0_TREE,
         args=["--files0-from=-", "d.com"], stdin=b"a b.com", stdout=USAGE, status=1),
    dict(name="--files0-from beside -p is a usage error", tree=FILES0_TREE,
         args=["-p", "--files0-from=-"], stdin=b"a b.com", stdout=USAGE, status=1),
    dict(name="--files0-from without its file is an option group", args=["--files0-from"],
         stdout=USAGE, status=1),
]

# --json: one JSON record a line on standard output, the paths as stored,
# and nothing on standard error but what ends the run.
def json_file(path, mark, size):
    return b'{"path": "%s", "mark": "%s", "size": %d}\n' % (path, mark, size)


def json_error(path, error):
    return b'{"path": "%s", "error": "%s"}\n' % (path, error)


def json_count(n):
    return b'{"count": %d}\n' % n


JSON_TREE = {"Games/PACKED.COM": compack, "Games/CONVERT.COM": exe2com, "Games/BOTH.COM": both,
             "Games/PLAIN.COM": plain}
JSON_LISTING = InFolderOrder("Games", {"PACKED.COM": json_file(b"Games/PACKED.COM", b"compack", 3000),
                                       "CONVERT.COM": json_file(b"Games/CONVERT.COM", b"exe2com", 1500),
                                       "BOTH.COM": json_file(b"Games/BOTH.COM", b"both", 800)})
LINUX_CASES += [
    dict(name="--json: a record for each listed file, as stored, then the count",
         tree=JSON_TREE, args=["--json", "games"], stdout=[JSON_LISTING, json_count(3)]),
    dict(name="--json: -m, -t and -0 change no record", tree=JSON_TREE,
         args=["-mt0", "games", "--json"], stdout=[JSON_LISTING, json_count(3)]),
    dict(name="--json: -c and -e select the records, and the count follows",
         tree=JSON_TREE, args=["--json", "-c", "games", "games/convert.com"],
         stdout=[InFolderOrder("Games", {
             "PACKED.COM": json_file(b"Games/PACKED.COM", b"compack", 3000),
             "BOTH.COM": json_file(b"Games/BOTH.COM", b"both", 800)}), json_count(2)]),
    dict(name="--json -e", tree=JSON_TREE, args=["-e", "--json", "games"],
         stdout=json_file(b"Games/CONVERT.COM", b"exe2com", 1500) + json_count(1)),
    dict(name="--json: messages are records too", needs={"unprivileged"},
         tree={"A.COM": compack, "SECRET.COM": File(b"\xe9", mode=0), "Locked/B.COM": compack,
               "Locked": Folder(mode=0o300)},
         args=["--json", "secret.com", "locked/*.com", "q" * 5000, "a.com"],
         stdout=json_error(b"SECRET.COM", b"can't be opened")
         + json_error(b"locked/*.com", b"Directory can't be read")
         + json_error(b"q" * 5000, b"Path too long")
         + json_file(b"A.COM", b"compack", 3000) + json_count(1)),
    dict(name="--json: names that are not UTF-8 keep their bytes; quotes and backslashes escaped",
         tree={b"CAF\xc9.COM": compack, "\u00c9T\u00c9.COM": both, 'Q".COM': compack,
               b"s/\x83\x5c.COM": compack},  # Shift-JIS: its second byte is a backslash
         args=["--json", "-c", b"caf\xc9.com", "\u00c9T\u00c9.COM", 'q".com', "s"],
         stdout=json_file(b"CAF\\udcc9.COM", b"compack", 3000)
         + json_file("\u00c9T\u00c9.COM".encode(), b"both", 800)
         + json_file(b'Q\\".COM', b"compack", 3000)
         + json_file(b"s/\\udc83\\\\.COM", b"compack", 3000) + json_count(4),
         paths=[[b"CAF\xc9.COM"], ["\u00c9T\u00c9.COM".encode()], [b'Q".COM'], [b"s/\x83\\.COM"]]),
    # Each byte outside a valid sequence: overlong forms, a surrogate, past
    # U+10FFFF, a sequence cut short; a four-byte character is valid.
    dict(name="--json: every byte outside valid UTF-8 is escaped alone",
         tree={b"u/\xc0\x80\xe0\x80\x80\xed\xa0\x80\xf4\x90\x80\x80\xf0\x9f\x98\x80\xe2\x82.COM": compack},
         args=["--json", "u"],
         stdout=json_file(b"u/\\udcc0\\udc80\\udce0\\udc80\\udc80\\udced\\udca0\\udc80"
                          b"\\udcf4\\udc90\\udc80\\udc80\xf0\x9f\x98\x80\\udce2\\udc82.COM",
                          b"compack", 3000) + json_count(1),
         paths=[[b"u/\xc0\x80\xe0\x80\x80\xed\xa0\x80\xf4\x90\x80\x80\xf0\x9f\x98\x80\xe2\x82.COM"]]),
    dict(name="--json: a control character in a name is escaped", tree={"NL\nX.COM": exe2com},
         args=["--json", "nl\nx.com"],
         stdout=json_file(b"NL\\u000aX.COM", b"exe2com", 1500) + json_count(1),
         paths=[[b"NL\nX.COM"]]),
    dict(name="--json with --files0-from", tree=JSON_TREE, args=["--json", "--files0-from=-"],
         stdin=b"Games/BOTH.COM\0Games/PLAIN.COM\0Games/PACKED.COM",
         stdout=json_file(b"Games/BOTH.COM", b"both", 800)
         + json_file(b"Games/PACKED.COM", b"compack", 3000) + json_count(2)),
]

# Each name of --files0-from is the stored name of one file or folder, byte
# for byte: '*' and '?' are its own characters, no other case is tried, no
# byte before a '/' makes one character with it, and '\' and ':' are no
# separators. A file is tested whatever its name, a folder searched as a
# folder argument; a name that is not there says nothing.
STARS = (b"STAR.COM", b"ST*.COM", b"S*R.COM", b"Q?.COM", b"Q.COM", b"PLAIN.COM")
STARS_TREE = {name: compack for name in STARS}
HOSTILE_LISTED = {b"fl/d\x81/X.COM": compack, b"fl/x/B\\S.COM": exe2com, b"fl/A:B.COM": both,
                  b"fl/.H.COM": compack, b"fl/\x83/Y.COM": compack}
LITERAL_FOLDERS = {"NOTES.TXT": compack, "Games/A.COM": compack, "Games/README": compack,
                   "Games/Sub/B.COM": exe2com, "D*/C.COM": both, "D*/Sub/B.COM": compack}
LINUX_CASES += [
    dict(name="--files0-from: wildcards in a name are its own characters",
         tree=STARS_TREE, args=["-t", "--files0-from=-"], stdin=b"\0".join(STARS),
         stdout=b"".join(line(name, C) for name in STARS), stderr=count_line(6)),
    dict(name="--files0-from: a pattern or another case of a stored name finds nothing",
         tree=STARS_TREE, args=["--files0-from=-"],
         stdin=b"S*.COM\0star.com\0Q??.COM\0*\0*.*\0Q\0STAR.COM/\0STAR.COM.", stderr=NO_FILES),
    dict(name="--files0-from: lead bytes before '/', '\\', ':' and a leading dot in stored names",
         tree=HOSTILE_LISTED, args=["--json", "--files0-from=-"],
         stdin=b"\0".join(HOSTILE_LISTED) + b"\0",
         stdout=json_file(b"fl/d\\udc81/X.COM", b"compack", 3000)
         + json_file(b"fl/x/B\\\\S.COM", b"exe2com", 1500)
         + json_file(b"fl/A:B.COM", b"both", 800) + json_file(b"fl/.H.COM", b"compack", 3000)
         + json_file(b"fl/\\udc83/Y.COM", b"compack", 3000) + json_count(5),
         paths=[[name] for name in HOSTILE_LISTED]),
    dict(name="--files0-from -t -0 -c: the listed names come back as they were read",
         tree=HOSTILE_LISTED, args=["-t0c", "--files0-from=-"], stdin=b"\0".join(HOSTILE_LISTED),
         stdout=b"".join(name + b"\0" for name in HOSTILE_LISTED if name != b"fl/x/B\\S.COM")),
    dict(name="--files0-from: a file is tested whatever its name; a folder is searched as a folder",
         tree=LITERAL_FOLDERS, args=["--files0-from=-"],
         stdin=b"NOTES.TXT\0Games\0D*\0Games/\0Games/README\0",
         stdout=line(b"notes.txt", C) + line(b"games/a.com", C) + line(b"d*/c.com", B)
         + line(b"games/a.com", C) + line(b"games/readme", C), stderr=count_line(5)),
    dict(name="--files0-from -s: a folder is walked as a folder argument is", tree=LITERAL_FOLDERS,
         args=["-s", "-t", "--files0-from=-"], stdin=b"D*\0Games\0",
         stdout=line(b"D*/C.COM", B) + line(b"D*/Sub/B.COM", C) + line(b"Games/A.COM", C)
         + line(b"Games/Sub/B.COM", E), stderr=count_line(4)),
    dict(name="--json --files0-from: a name too long for any buffer is a record, named whole",
         tree=STARS_TREE, args=["--json", "--files0-from=-"],
         stdin=b"y" * 5000 + b"\0g\0" + "\u00e9".encode() * 3000 + b"\0" + b"\xff" * 4097
         + b"\0Q.COM",
         stdout=json_error(b"y" * 5000, b"Path too long")
         + json_error("\u00e9".encode() * 3000, b"Path too long")
         + json_error(b"\\udcff" * 4097, b"Path too long")
         + json_file(b"Q.COM", b"compack", 3000) + json_count(1),
         paths=[[b"y" * 5000], ["\u00e9".encode() * 3000], [b"\xff" * 4097], [b"Q.COM"]]),
    dict(name="--json: a list that cannot be read is a record, and ends the run",
         args=["--json", "--files0-from=nowhere"],
         stdout=json_error(b"nowhere", b"Can't read --files0-from"), status=2),
    dict(name="a list whose name holds a newline is named on one line", args=["--files0-from=a\nb"],
         stderr=CANT_READ_FILES0 % b"a?b", status=2),
    dict(name="--files0-from: an unreadable folder is reported; a file in it is still tested",
         needs={"unprivileged"}, tree={"Locked/B.COM": compack, "Locked": Folder(mode=0o711)},
         args=["--files0-from=-"], stdin=b"Locked\0Locked/B.COM\0Locked/C.COM",
         stdout=line(b"locked/b.com", C),
         stderr=[b"  Directory can't be read: Locked\n", ONE_FILE]),
]

# A read that fails, of the first byte or of the tail, found by a search or
# named.
LINUX_CASES += [
    dict(name="a file whose %s cannot be read is reported%s" % (part, how),
         needs={"fault_shim"}, tree={"A.COM": compack, "B.COM": exe2com}, args=args,
         env={"TARVIK_FAULT": fault, "TARVIK_FAULT_NAME": "A.COM"},
         stdout=line(b"b.com", E), stderr=[b"a.com               can't be opened.\n", ONE_FILE])
    for fault, part in (("unreadable", "first byte"), ("unreadable_end", "tail"))
    for args, how in (([], ""), (["a.com", "b.com"], ", named"))]

# Reads that return at most 100 bytes, as some file systems give them: each
# file judged as whole reads judge it, found by a search or named.
KINDS_NAMED = ["packed.com", "convert.com", "both.com", "plain.com", "nojump.com", "empty.com",
               "link.com"]
LINUX_CASES += [
    dict(name="reads of at most 100 bytes judge every file as whole reads do",
         needs={"fault_shim"}, tree=KINDS, env={"TARVIK_FAULT_READ_CAP": "100"},
         stdout=[InFolderOrder("", {
             "PACKED.COM": line(b"packed.com", C), "CONVERT.COM": line(b"convert.com", E),
             "BOTH.COM": line(b"both.com", B), "LINK.COM": line(b"link.com", C)})],
         stderr=count_line(4)),
    dict(name="reads of at most 100 bytes judge every file named as whole reads do",
         needs={"fault_shim"}, tree=KINDS, args=KINDS_NAMED, env={"TARVIK_FAULT_READ_CAP": "100"},
         stdout=line(b"packed.com", C) + line(b"convert.com", E) + line(b"both.com", B)
         + line(b"link.com", C),
         stderr=count_line(4)),
]

# A file replaced by a link to a device just before its open is passed over,
# as one replaced by a FIFO is: the device is never read (here standard
# input, whose first byte is the jump, so that a read of it would go on to
# its tail).
LINUX_CASES += [
    dict(name="a file that becomes a link to a device before its open is passed over" + how,
         needs={"fault_shim"}, tree={"A.COM": compack, "B.COM": exe2com}, args=args,
         env={"TARVIK_FAULT": "device-link", "TARVIK_FAULT_NAME": "A.COM",
              "TARVIK_FAULT_TARGET": "/dev/stdin"},
         stdin=b"\xe9" + b"x" * 300, stdout=line(b"b.com", E), stderr=ONE_FILE)
    for args, how in (([], ""), (["a.com", "b.com"], ", named"))]

# A link whose target may not be reached cannot be told a file: it is
# reported as the unreadable file beside it is.
LINUX_CASES += [
    dict(name="a link whose target cannot be reached is reported as an unreadable file is",
         needs={"unprivileged"},
         tree={"top/A.COM": compack, "top/LINK.COM": Link("../locked/T.COM"),
               "top/UNREAD.COM": File(compack.data, mode=0), "locked/T.COM": compack,
               "locked": Folder(mode=0)},
         args=["top"], stdout=line(b"top/a.com", C),
         stderr=[InFolderOrder("top", {"LINK.COM": line(b"top/link.com", UNREADABLE),
                                       "UNREAD.COM": line(b"top/unread.com", UNREADABLE)}),
                 ONE_FILE]),
]

# Listings that give no kind (DT_UNKNOWN, as some file systems do), with the
# attribute query of one name failing (EIO): a name that may be a file to
# test is reported, a folder is still entered.
LINUX_CASES += [
    dict(name="a listed name whose kind cannot be learned is reported, not dropped",
         needs={"fault_shim"}, tree={"A.COM": compack, "B.COM": exe2com, "C.COM": both},
         env={"TARVIK_FAULT": "unknown-kind", "TARVIK_FAULT_NAME": "B.COM"},
         stdout=[InFolderOrder("", {"A.COM": line(b"a.com", C), "C.COM": line(b"c.com", B)})],
         stderr=[line(b"b.com", UNREADABLE), count_line(2)]),
    dict(name="-s: a subfolder whose kind cannot be learned is entered all the same",
         needs={"fault_shim"}, tree={"top/A.COM": compack, "top/sub/C.COM": both,
                                     "top/sub/deep/D.COM": exe2com},
         args=["-s", "top"], env={"TARVIK_FAULT": "unknown-kind", "TARVIK_FAULT_NAME": "sub"},
         stdout=[InFolderOrder("top", {"A.COM": line(b"top/a.com", C), "sub": [
             InFolderOrder("top/sub", {"C.COM": line(b"top/sub/c.com", B),
                                       "deep": line(b"top/sub/deep/d.com", E)})]})],
         stderr=count_line(3)),
]

# A bad sector inside a container: every read of it fails. What was read
# before it stays listed, then the container is reported; reads cut short
# are no fault. Four stored entries of 50,000 bytes, so that the middle
# (the third entry's data) lies past what is read on opening: the first
# blocks, where formats are told apart, and the last 64 KiB, where a ZIP's
# end record is looked for. Entries of 10,000 bytes make archives small
# enough to be read whole at once: that read fails, and they are read in
# place as the large ones are (a small ZIP's end record search covers it
# all, so its middle is struck before anything is listed).
def bad_sector_archives(entry_bytes):
    entries = [("a%d.com" % number, com_image(entry_bytes, COMPACK)) for number in range(4)]
    zipped = io.BytesIO()
    with zipfile.ZipFile(zipped, "w", zipfile.ZIP_STORED) as archive:
        for name, data in entries:
            archive.writestr(name, data)
        zip_middle = archive.infolist()[2].header_offset + 30 + entry_bytes // 2
    tarred = io.BytesIO()
    with tarfile.open(fileobj=tarred, mode="w", format=tarfile.USTAR_FORMAT) as archive:
        for name, data in entries:
            header = tarfile.TarInfo(name)
            header.size = len(data)
            archive.addfile(header, io.BytesIO(data))
    tar_middle = 2 * (512 + (entry_bytes + 511) // 512 * 512) + 512 + entry_bytes // 2
    return (zipped.getvalue(), zip_middle), (tarred.getvalue(), tar_middle)


def bad_sector_rows():
    """{name: (label, bytes, the middle's offset, entries listed before a bad middle)}."""
    (large_zip, large_zip_middle), (large_tar, large_tar_middle) = bad_sector_archives(50000)
    (small_zip, small_zip_middle), (small_tar, small_tar_middle) = bad_sector_archives(10000)
    return {"arc.zip": ("ZIP", large_zip, large_zip_middle, 2),
            "arc.tar": ("TAR", large_tar, large_tar_middle, 2),
            "small.zip": ("small ZIP", small_zip, small_zip_middle, 0),
            "small.tar": ("small TAR", small_tar, small_tar_middle, 2)}


NOTHING_LISTED = "reported before anything is listed"
BAD_SECTOR_ARCHIVES = bad_sector_rows()
LINUX_CASES += [
    dict(name="a bad sector in a %s's %s: %s" % (label, part, what if listed else NOTHING_LISTED),
         needs={"fault_shim"}, tree={name: File(data)}, args=["-a"],
         env={"TARVIK_FAULT": "unreadable_at", "TARVIK_FAULT_NAME": name,
              "TARVIK_FAULT_AT": str(at(len(data), middle))},
         stdout=b"".join(entry_line(b"", name.encode(), b"a%d.com" % number, C)
                         for number in range(listed)),
         stderr=(entry_line(b"", name.encode(), b"a%d.com" % listed, UNREADABLE) if listed else b"")
         + unreadable(name.encode()) + (count_line(listed) if listed else NO_FILES))
    for name, (label, data, middle, middle_listed) in BAD_SECTOR_ARCHIVES.items()
    for part, at, listed, what in (
        ("first block", lambda size, middle: 100, 0, ""),
        ("middle", lambda size, middle: middle, middle_listed,
         "the entries before it listed, then the report"),
        ("last block", lambda size, middle: size - 100, 0, ""))]
LINUX_CASES += [
    dict(name="reads of at most 100 bytes read a %s whole" % label,
         needs={"fault_shim"}, tree={name: File(data)}, args=["-a"],
         env={"TARVIK_FAULT_READ_CAP": "100"},
         stdout=b"".join(entry_line(b"", name.encode(), b"a%d.com" % number, C)
                         for number in range(4)),
         stderr=count_line(4))
    for name, (label, data, middle, middle_listed) in BAD_SECTOR_ARCHIVES.items()]

# The same races among many files, so that the file struck is read well
# before its turn, wherever the folder lists it.
CROWD = {"P%03d.COM" % i: plain for i in range(300)}
LINUX_CASES += [dict(case, name=case["name"] + ", among 300 other files",
                     tree=dict(CROWD, **case["tree"]))
                for case in LINUX_CASES if "fault_shim" in case.get("needs", set())]

# And all of them as on a cold disk, where nothing is in the caches: each
# file goes to the workers before its open, its first read or its tail.
LINUX_CASES += [dict(case, name="%s, nothing cached before the %s" % (case["name"], step),
                     env=dict(case["env"], TARVIK_FAULT_UNCACHED=calls))
                for case in LINUX_CASES if "fault_shim" in case.get("needs", set())
                for calls, step in (("opens", "open"), ("reads", "first read"),
                                    ("tails", "tail"))]

# Out of descriptors: with every read refused by the caches and a slow disk
# behind them, each file is handed to the workers (two CPUs: the search
# shares no work) while the search lists far ahead, and the files handed must not hold more descriptors than the
# limit leaves to the walk; each file is tested all the same. Once with the
# refusals from the shim, once from a cold cache (the files' data dropped
# from it).
MARKED_300 = {"M%03d.COM" % i: compack for i in range(300)}
MARKED_300_LINES = {"M%03d.COM" % i: b"m%03d.com\n" % i for i in range(300)}
SLOW_DISK = {"TARVIK_FAULT_READ_DELAY": "2000"}
LINUX_CASES += [
    dict(name="%d descriptors at most, %s: every file is tested" % (nofile, how),
         needs={"prlimit", "taskset", "fault_shim"}, nofile=nofile, cpus=2, tree=MARKED_300,
         args=["-c"],
         env=dict(SLOW_DISK, **env), cold=cold, stdout=[InFolderOrder("", MARKED_300_LINES)])
    for nofile in (40, 64, 128)
    for how, env, cold in (("nothing read from the cache", {"TARVIK_FAULT_UNCACHED": "reads"}, False),
                           ("on a cold cache", {}, True))]

# A name typed with a '.' at its end, as DOS reads it: an empty extension.
LINUX_CASES += [
    dict(name="a name ending in '.' is the file stored without the dot",
         tree={"NOEXT": compack, "NOEXT.COM": exe2com, "Other": both, "DOT.": exe2com},
         args=["noext.", "NOEXT.", "other.", "dot.", "noe*.", "oth?r."],
         stdout=line(b"noext", C) * 2 + line(b"other", B) + line(b"dot.", E)
         + line(b"noext", C) + line(b"other", B),
         stderr=count_line(6)),
]

# -a: inside archives and disk images. Each row: what it shows, a container
# of tests/container_fixtures.py (what each holds is described there), the
# entries listed (inner path and label) and what standard error shows before
# the count line.
def count_of(n):
    return NO_FILES if n == 0 else ONE_FILE if n == 1 else count_line(n)


TAR_ENTRIES = [(b"sub/pac.com", C), (b"both.com", B)]
ISO_ENTRIES = [(b"pac.com", C), (b"docs/both.com", B), (b"games/arc.zip:pac.com", C)]
OLD_ENTRIES = [(b"pac.com", C), (b"exe2.com", E), (b"both.com", B)]
LEVELS = b"".join(b"l%d.zip:" % depth for depth in range(1, 9))  # l1.zip: ... l8.zip:


def inside_c(name, inner):
    """An entry of the container `name` in the folder c, as messages name it."""
    return b"c/" + name.lower().encode() + b"{" + inner + b"}"


CONTAINER_ROWS = [
    ("ZIP, each method zipfile writes", "methods.zip",
     [(b"stored.com", C), (b"deflate.com", E), (b"bzip2.com", B), (b"lzma.com", C)], []),
    ("ZIP with a folder: only .COM names are tested", "mixed.zip",
     [(b"sub/pac.com", C), (b"exe2.com", E), (b"both.com", B)], []),
    ("ZIP names printed as stored, a CP437 byte and UTF-8", "cp437.zip",
     [(b"pac\x80.com", C), ("caf\u00e9.com".encode(), E)], []),
    ("LZH, header level 0", "level0.lzh", [(b"pac.com", C)], []),
    ("LZH, header level 1 with a folder", "level1.lzh", [(b"pac.com", C), (b"sub/deep.com", C)], []),
    ("LZH, lh6", "lh6.lzh", [(b"exe2.com", E), (b"both.com", B)], []),
    ("LHA, lh7", "lh7.lha", [(b"both.com", B)], []),
    ("LZH, stored", "stored.lzh", [(b"exe2.com", E), (b"pac.com", C)], []),
    ("ARJ, methods 0 to 4 and a folder", "methods.arj",
     [(b"m0.com", C), (b"m1.com", E), (b"m2.com", B), (b"m3.com", C), (b"m4.com", E),
      (b"sub/deep.com", C)], []),
    ("7z, solid, in the order it keeps", "solid.7z", [(b"both.com", B), (b"games/pac.com", C)], []),
    ("RAR 4, a folder stored with '\\'", "stored.rar", [(b"games/pac.com", C), (b"both.com", B)], []),
    ("CAB", "packed.cab", [(b"pac.com", C), (b"exe2.com", E)], []),
    ("ISO 9660 with Rock Ridge, a ZIP inside", "rockridge.iso", ISO_ENTRIES, []),
    ("ISO 9660 with Joliet, a ZIP inside", "joliet.iso", ISO_ENTRIES, []),
    ("a CD in raw Mode 1 sectors", "mode1.bin", ISO_ENTRIES, []),
    ("a CD in raw Mode 2 Form 1 sectors, named .iso", "mode2.iso", ISO_ENTRIES, []),
    ("a CD in raw sectors, named .img", "raw.img", ISO_ENTRIES, []),
    ("a CD in plain sectors, named .img", "plaincd.img", ISO_ENTRIES, []),
    ("a .bin that is no CD image, in silence", "firmware.bin", [], []),
    ("a raw CD in a ZIP, beside a .bin that is none", "rawcd.zip",
     [(b"cd.bin:" + inner, label) for inner, label in ISO_ENTRIES], []),
    ("a raw CD whose volume descriptor's sector has lost its sync", "nosync.bin", [],
     [unreadable(b"c/nosync.bin")]),
    ("a raw CD cut off after its volume descriptor", "cutraw.bin", [],
     [unreadable(b"c/cutraw.bin")]),
    ("a FAT12 floppy: 8.3 names, hidden and system files passed over", "floppy.img",
     [(b"pac.com", C), (b"longna~1.com", E), (b"games/b.com", B)], []),
    ("a FAT hard disk image with a partition table", "disk.img", [(b"pac.com", C)], []),
    ("tar", "plain.tar", TAR_ENTRIES, []),
    ("tar and gzip", "packed.tgz", TAR_ENTRIES, []),
    ("tar and bzip2", "packed.tar.bz2", TAR_ENTRIES, []),
    ("tar and xz", "packed.tar.xz", TAR_ENTRIES, []),
    ("tar and zstd", "packed.tar.zst", TAR_ENTRIES, []),
    ("a sparse tar entry", "sparse.tar", [(b"hole.com", E)], []),
    ("a .COM compressed on its own, named by the file less .gz", "PAC.COM.gz", [(b"pac.com", C)], []),
    ("a cpio archive compressed with gzip", "packed.cpio.gz", [(b"pac.com", C)], []),
    ("a CD image compressed whole, past what a nested container may hold", "big.iso.gz",
     [(b"pac.com", C)], []),
    ("a self-extracting ZIP", "sfx.exe", [(b"pac.com", C)], []),
    ("a self-extracting LZH", "lzhsfx.exe", [(b"pac.com", C), (b"sub/deep.com", C)], []),
    ("a self-extracting CAB", "cabsfx.exe", [(b"pac.com", C), (b"exe2.com", E)], []),
    ("a self-extracting RAR", "rarsfx.exe", [(b"pac.com", C)], []),
    ("a self-extracting ARJ", "arjsfx.exe", [(b"pac.com", C), (b"exe2.com", E)], []),
    ("an .exe that holds no archive, in silence", "program.exe", [], []),
    ("an ARJ self-extractor storing an LZH: the ARJ holds it", "arjlzh.exe",
     [(b"in.lzh:pk.com", C)], []),
    ("an ARJ self-extractor storing a ZIP: the ARJ holds it", "arjzip.exe",
     [(b"in.zip:pk.com", C)], []),
    ("a ZIP self-extractor storing a CAB: the ZIP holds it", "zipcab.exe",
     [(b"in.cab:exe2.com", E), (b"pk.com", C)], []),
    ("a gzip of an empty file holds nothing, in silence", "EMPTY.COM.gz", [], []),
    ("a ZIP of no entries, in silence", "empty.zip", [], []),
    ("a ZIP storing a ZIP", "stored_nested.zip", [(b"arc.zip:pac.com", C), (b"top.com", E)], []),
    ("a tar and xz named .txz", "packed.txz", TAR_ENTRIES, []),
    ("a tar and bzip2 named .tbz", "packed.tbz", TAR_ENTRIES, []),
    ("a tar and bzip2 named .tbz2", "packed.tbz2", TAR_ENTRIES, []),
    ("a tar and zstd named .tzst", "packed.tzst", TAR_ENTRIES, []),
    ("an entry of exactly the decode limit is read; one byte more is not", "limit.zip",
     [(b"at.com", C)], [entry_line(b"c/", b"limit.zip", b"over.com", UNREADABLE)]),
    ("a stream of exactly the decode limit is read", "AT.COM.gz", [(b"at.com", C)], []),
    ("a stream one byte over the decode limit is not", "OVER.COM.gz", [],
     [entry_line(b"c/", b"over.com.gz", b"over.com", UNREADABLE)]),
    ("PKZIP 1.x's shrink", "old-shrink.zip", OLD_ENTRIES, []),
    ("PKZIP 1.x's reduce, factor 4", "old-reduce4.zip", OLD_ENTRIES, []),
    ("PKZIP 1.x's implode, 8 KiB and three trees", "old-implode8k-literals.zip", OLD_ENTRIES, []),
    ("Deflate64", "deflate64.zip", [(b"both.com", B), (b"exe2.com", E), (b"pac.com", C)], []),
    ("a self-extracting imploded ZIP", "oldsfx.exe", [(b"pac.com", C), (b"both.com", B)], []),
    ("a ZIP in a ZIP", "nested.zip", [(b"games/arc.zip:pac.com", C), (b"top.com", E)], []),
    ("a ZIP compressed with xz", "arc.zip.xz", [(b"arc.zip:pac.com", C)], []),
    ("a self-extracting ZIP in a ZIP", "nested_sfx.zip", [(b"setup.exe:pac.com", C)], []),
    ("eight levels of containers", "deep8.zip", [(LEVELS[:-7] + b"pac.com", C)], []),
    # Bad input: what was read stays, and nothing passes in silence.
    ("nine levels: the ninth is reported", "deep9.zip", [],
     [too_deep(inside_c("deep9.zip", LEVELS[:-1]))]),
    ("a damaged entry", "damaged.zip", [(b"good.com", E)],
     [entry_line(b"c/", b"damaged.zip", b"bad.com", UNREADABLE)]),
    ("a ZIP cut off in its second entry", "cut.zip", [(b"first.com", C)],
     [entry_line(b"c/", b"cut.zip", b"second.com", UNREADABLE), unreadable(b"c/cut.zip")]),
    ("an LZH cut off in its second entry", "cut.lzh", [(b"exe2.com", E)],
     [entry_line(b"c/", b"cut.lzh", b"pac.com", UNREADABLE), unreadable(b"c/cut.lzh")]),
    ("a ZIP whose end record is lost: its entries, then the damage",
     "noend.zip", [(b"pac.com", C), (b"exe2.com", E)], [unreadable(b"c/noend.zip")]),
    ("a ZIP whose directory and end record are lost: its entries, then the damage",
     "nodir.zip", [(b"pac.com", C), (b"exe2.com", E)], [unreadable(b"c/nodir.zip")]),
    ("a .tar.gz whose CRC-32 is wrong", "badcrc.tar.gz", TAR_ENTRIES,
     [unreadable(b"c/badcrc.tar.gz")]),
    ("a .tgz whose ISIZE is wrong", "badsize.tgz", TAR_ENTRIES, [unreadable(b"c/badsize.tgz")]),
    ("a .COM.gz decoded to its end, its CRC-32 wrong", "BADCRC.COM.gz", [(b"badcrc.com", C)],
     [unreadable(b"c/badcrc.com.gz")]),
    ("a large .COM.gz whose first byte says no is not decoded on to its wrong CRC-32",
     "MZBIG.COM.gz", [], []),
] + [
    # A.COM, then a text whose compressed data holds one byte flipped:
    # A.COM is listed, then the damage.
    ("damage in a %s after its first entry" % name, name, [(b"a.com", C)],
     [unreadable(b"c/" + name.encode())])
    for name in ("damaged.tar.gz", "damaged.tar.bz2", "damaged.tar.xz", "damaged.tar.zst",
                 "damaged.tgz", "damaged.txz")
] + [
    ("a .zip that is none", "none.zip", [], [unreadable(b"c/none.zip")]),
    ("a .img that is no FAT image", "nofat.img", [], [unreadable(b"c/nofat.img")]),
    ("a .gz that is none", "not.gz", [], [unreadable(b"c/not.gz")]),
    ("an encrypted ZIP entry beside an open one", "locked.zip", [(b"open.com", E)],
     [entry_line(b"c/", b"locked.zip", b"pac.com", UNREADABLE)]),
    ("an encrypted 7z", "locked.7z", [], [entry_line(b"c/", b"locked.7z", b"pac.com", UNREADABLE)]),
    ("a 7z whose header is encrypted", "locked-header.7z", [], [unreadable(b"c/locked-header.7z")]),
    ("7z: a header made by hand, one stored folder", "handmade.7z", [(b"pac.com", C)], []),
    ("7z: anti items name nothing; the new file beside them is read", "anti.7z",
     [(b"new.com", E)], []),
    ("a solid 7z damaged in its second entry: the first, then the damage", "damaged-solid.7z",
     [(b"pac.com", C)], [unreadable(b"c/damaged-solid.7z")]),
    ("7z: more files than its header has bytes", "files-past.7z", [],
     [unreadable(b"c/files-past.7z")]),
    ("7z: more folders than its header has bytes", "folders-past.7z", [],
     [unreadable(b"c/folders-past.7z")]),
    ("7z: a pack stream past the header", "pack-past.7z", [], [unreadable(b"c/pack-past.7z")]),
    ("7z: more pack streams than its header has bytes", "packs-past.7z", [],
     [unreadable(b"c/packs-past.7z")]),
    ("7z: 65 coders in one folder", "coders-65.7z", [], [unreadable(b"c/coders-65.7z")]),
    ("7z: a name without its end", "name-unended.7z", [], [unreadable(b"c/name-unended.7z")]),
    ("7z: a name of 8,193 UTF-16 units", "name-8193.7z", [], [unreadable(b"c/name-8193.7z")]),
    ("7z: a header whose CRC is wrong", "header-crc.7z", [], [unreadable(b"c/header-crc.7z")]),
    ("7z: a start header whose CRC is wrong", "start-crc.7z", [], [unreadable(b"c/start-crc.7z")]),
    ("7z: an entry whose CRC is wrong", "entry-crc.7z", [],
     [entry_line(b"c/", b"entry-crc.7z", b"pac.com", UNREADABLE)]),
    ("7z: an encoded header that decodes to itself", "header-loop.7z", [],
     [unreadable(b"c/header-loop.7z")]),
    ("7z: an entry declaring 1 PiB where 3,000 bytes lie", "size-huge.7z", [],
     [entry_line(b"c/", b"size-huge.7z", b"pac.com", UNREADABLE)]),
    ("7z: LZMA declaring a 4 GiB dictionary", "dictionary-4g.7z", [],
     [b"  Archive too big to search: c/dictionary-4g.7z\n"]),
    ("7z: an encoded header's LZMA declaring a 4 GiB dictionary", "header-dictionary.7z", [],
     [b"  Archive too big to search: c/header-dictionary.7z\n"]),
    ("a garbled ARJ entry beside an open one", "locked.arj", [(b"open.com", E)],
     [entry_line(b"c/", b"locked.arj", b"pac.com", UNREADABLE)]),
    ("an LZH method no reader has", "unknown.lzh", [],
     [entry_line(b"c/", b"unknown.lzh", b"pac.com", UNREADABLE)]),
    ("an LZH method whose header lhasa refuses, and the entry after it", "lk7-level1.lzh",
     [(b"pac.com", C)], [entry_line(b"c/", b"lk7-level1.lzh", b"sub/deep.com", UNREADABLE)]),
    ("an imploded entry corrupt", "old-corrupt.zip", [(b"pac.com", C), (b"both.com", B)],
     [entry_line(b"c/", b"old-corrupt.zip", b"exe2.com", UNREADABLE)]),
    ("an imploded ZIP cut off, its directory gone", "old-cut.zip",
     [(b"pac.com", C), (b"exe2.com", E)],
     [entry_line(b"c/", b"old-cut.zip", b"both.com", UNREADABLE), unreadable(b"c/old-cut.zip")]),
    ("a jump and 100 MB of zeros: past the limit, reported", "bomb.zip", [],
     [entry_line(b"c/", b"bomb.zip", b"bomb.com", UNREADABLE)]),
    ("a bomb without a jump, broken halfway, is never decoded that far", "broken_bomb.zip",
     [], []),
    ("a container inside that cannot be read", "nested_bad.zip", [(b"after.com", C)],
     [unreadable(inside_c("nested_bad.zip", b"bad.zip"))]),
    ("a container inside too big to hold", "nested_big.zip", [(b"after.com", C)],
     [unreadable(inside_c("nested_big.zip", b"big.zip"))]),
]

CONTAINER_ROWS += (disk_image_rows(C, E) + partitioned_disk_image_rows(C, E)
                   + raw_image_rows(C, E))

CONTAINER_CASES = [
    dict(name="-a: " + what, tree={"c/" + name: File(CONTAINERS[name])}, args=["-a", "c"],
         stdout=b"".join(entry_line(b"c/", name.lower().encode(), inner, label)
                         for inner, label in entries),
         stderr=b"".join(errors) + count_of(len(entries)))
    for what, name, entries, errors in CONTAINER_ROWS]

# --json inside containers: each level's path apart, outermost first, a
# ':' in a stored name kept inside its level; messages with their entry.
def json_entry(path, levels, mark, size):
    return b'{"path": "%s", "entry": [%s], "mark": "%s", "size": %d}\n' % (
        path, b", ".join(b'"%s"' % level for level in levels), mark, size)


JSON_ARCHIVE = zip_of([("cd/B.ZIP", zip_of([("PAC.COM", compack.data)])),
                       ("A:B.COM", exe2com.data), ("PLAIN.COM", plain.data)])
CONTAINER_CASES += [
    dict(name="-a --json: entries at two levels, each level apart",
         tree={"Games/ARC.ZIP": File(JSON_ARCHIVE)}, args=["-a", "--json", "games"],
         stdout=json_entry(b"Games/ARC.ZIP", [b"cd/B.ZIP", b"PAC.COM"], b"compack", 3000)
         + json_entry(b"Games/ARC.ZIP", [b"A:B.COM"], b"exe2com", 1500) + json_count(2),
         paths=[[b"Games/ARC.ZIP", b"cd/B.ZIP", b"PAC.COM"], [b"Games/ARC.ZIP", b"A:B.COM"]]),
    dict(name="-a --json: a container that cannot be read, and one nested too deep",
         tree={"c/CUT.ZIP": File(CONTAINERS["cut.zip"]), "c/DEEP9.ZIP": File(CONTAINERS["deep9.zip"])},
         args=["-a", "--json", "-c", "c/cut.zip", "c/deep9.zip"],
         stdout=json_entry(b"c/CUT.ZIP", [b"FIRST.COM"], b"compack", 3000)
         + b'{"path": "c/CUT.ZIP", "entry": ["SECOND.COM"], "error": "can\'t be opened"}\n'
         + json_error(b"c/CUT.ZIP", b"Archive can't be read")
         + b'{"path": "c/DEEP9.ZIP", "entry": ["l1.zip", "l2.zip", "l3.zip", "l4.zip", "l5.zip",'
           b' "l6.zip", "l7.zip", "l8.zip"], "error": "Archive nested too deep"}\n'
         + json_count(1)),
]

MIXED_ZIP = File(CONTAINERS["mixed.zip"])
NESTED_ZIP = File(CONTAINERS["nested.zip"])
CUT_ZIP = File(CONTAINERS["cut.zip"])
FLOPPY = File(CONTAINERS["floppy.img"])
MARKED_IMAGE = File(marked_image())

# Entries are chosen by their 8.3 names in every mode; -t and --json only
# name them, by their long names where those are valid (one that goes on
# after a U+0000 is not). names.img: PAC.COM named readme.txt, ZAP.TXT
# named zap.com, NUL.COM named "a", U+0000, "b.com".
NAMES_IMAGE = {"names.img": File(CONTAINERS["names.img"])}
CONTAINER_CASES += [
    dict(name="%s: FAT entries chosen by their 8.3 names" % " ".join(["-a"] + options),
         tree=NAMES_IMAGE,
         args=["-a"] + options + ["."], stdout=stdout, stderr=stderr)
    for options, stdout, stderr in (
        ([], entry_line(b"./", b"names.img", b"pac.com", C)
         + entry_line(b"./", b"names.img", b"nul.com", C), count_line(2)),
        (["-t"], entry_line(b"./", b"names.img", b"readme.txt", C)
         + entry_line(b"./", b"names.img", b"NUL.COM", C), count_line(2)),
        (["--json"], json_entry(b"./names.img", [b"readme.txt"], b"compack", 3000)
         + json_entry(b"./names.img", [b"NUL.COM"], b"compack", 3000) + json_count(2), b""))]


# Names holding a '/' of their own, inside one folder level (Rock Ridge,
# Joliet, FAT long names): printed as '?', since they would read as folders
# that are not there; --json keeps them. A '/' between folders stays.
SLASH_JSON = [(b"Long/Name.com", b"compack", 3000), (b"Some/Dir/In/File.com", b"both", 5000),
              (b"plain/keep.com", b"compack", 3000)]
LABELS = {"slashes-hdd.img": (C, C, B)}
CONTAINER_CASES += [
    dict(name="-a %s: %s names holding '/'" % (" ".join(options), image),
         tree={"c/" + image: File(CONTAINERS[image])}, args=["-a"] + options + ["c"],
         stdout=b"".join(entry_line(b"c/", image.encode(), inner, label)
                         for inner, label in zip(names, LABELS.get(image, (C, B, C)))),
         stderr=count_line(3))
    for image, options, names in (
        ("slashes.iso", [], (b"long?name.com", b"some?dir/in?file.com", b"plain/keep.com")),
        ("slashes.iso", ["-t"], (b"Long?Name.com", b"Some?Dir/In?File.com", b"plain/keep.com")),
        ("slashes-joliet.iso", [], (b"long?name.com", b"some?dir/in?file.com", b"plain/keep.com")),
        ("slashes-joliet.iso", ["-t"],
         (b"Long?Name.com", b"Some?Dir/In?File.com", b"plain/keep.com")),
        # Chosen by their 8.3 names; named by their long ones with -t.
        ("slashes.img", [], (b"long_n~1.com", b"some_dir/in_file.com", b"plain/keep.com")),
        ("slashes.img", ["-t"], (b"Long?Name.com", b"Some?Dir/In?File.com", b"plain/keep.com")),
        # Each path starting with its volume's drive letter.
        ("slashes-hdd.img", [], (b"c:/plain/keep.com", b"d:/long_n~1.com",
                                 b"d:/some_dir/in_file.com")),
        ("slashes-hdd.img", ["-t"], (b"C:/plain/keep.com", b"D:/Long?Name.com",
                                     b"D:/Some?Dir/In?File.com")))]
CONTAINER_CASES += [
    dict(name="-a --json: %s names holding '/' keep it" % image,
         tree={"c/" + image: File(CONTAINERS[image])}, args=["-a", "--json", "c"],
         stdout=b"".join(json_entry(b"c/" + image.encode(), [inner], mark, size)
                         for inner, mark, size in SLASH_JSON) + json_count(3))
    for image in ("slashes.iso", "slashes-joliet.iso", "slashes.img")]
CONTAINER_CASES += [
    dict(name="-a --json: names holding '/' after drive letters keep it",
         tree={"c/slashes-hdd.img": File(CONTAINERS["slashes-hdd.img"])}, args=["-a", "--json", "c"],
         stdout=b"".join(json_entry(b"c/slashes-hdd.img", [inner], mark, size)
                         for inner, mark, size in ((b"C:/plain/keep.com", b"compack", 3000),
                                                   (b"D:/Long/Name.com", b"compack", 3000),
                                                   (b"D:/Some/Dir/In/File.com", b"both", 5000)))
         + json_count(3))]
SLASH_CD_ZIP = File(zip_of([("cd/SLASHES.ISO", CONTAINERS["slashes.iso"])]))
CONTAINER_CASES += [
    # The name "In/File.com" is matched whole.
    dict(name="-a: a name holding '/' matched whole by the name part",
         tree={"c/slashes.iso": File(CONTAINERS["slashes.iso"])}, args=["-a", "c/in*.com"],
         stdout=entry_line(b"c/", b"slashes.iso", b"some?dir/in?file.com", B), stderr=ONE_FILE),
    dict(name="-a: a name holding '/' not matched by what follows its '/'",
         tree={"c/slashes.iso": File(CONTAINERS["slashes.iso"])}, args=["-a", "c/fil*.com"],
         stdout=b"", stderr=NO_FILES),
    dict(name="-a -t -m: a '/' inside a name as '?', those between folders as '\\'",
         tree={"c/slashes.img": File(CONTAINERS["slashes.img"])}, args=["-a", "-t", "-m", "c"],
         stdout=b"".join(entry_line(b"C\\", b"SLASHES.IMG", inner, label)
                         for inner, label in ((b"LONG?NAME.COM", C), (b"SOME?DIR\\IN?FILE.COM", B),
                                              (b"PLAIN\\KEEP.COM", C))),
         stderr=count_line(3)),
    dict(name="-a: names holding '/' on a CD inside a ZIP, the levels' ':' kept",
         tree={"c/cd.zip": SLASH_CD_ZIP}, args=["-a", "c"],
         stdout=b"".join(entry_line(b"c/", b"cd.zip", b"cd/slashes.iso:" + inner, label)
                         for inner, label in ((b"long?name.com", C), (b"some?dir/in?file.com", B),
                                              (b"plain/keep.com", C))),
         stderr=count_line(3)),
    dict(name="-a --json: names holding '/' on a CD inside a ZIP",
         tree={"c/cd.zip": SLASH_CD_ZIP}, args=["-a", "--json", "c"],
         stdout=b"".join(json_entry(b"c/cd.zip", [b"cd/SLASHES.ISO", inner], mark, size)
                         for inner, mark, size in SLASH_JSON) + json_count(3)),
]


CONTAINER_CASES += [
    dict(name="-a -m: the whole line as DOS prints it, the levels' ':' kept",
         tree={"Games/nested.zip": NESTED_ZIP}, args=["-am", "games"],
         stdout=entry_line(b"GAMES\\", b"NESTED.ZIP", b"GAMES\\ARC.ZIP:PAC.COM", C)
         + entry_line(b"GAMES\\", b"NESTED.ZIP", b"TOP.COM", E),
         stderr=count_line(2)),
    dict(name="-a -m: messages and entries that cannot be opened in DOS style",
         tree={"c/cut.zip": CUT_ZIP}, args=["-a", "-m", "c"],
         stdout=entry_line(b"C\\", b"CUT.ZIP", b"FIRST.COM", C),
         stderr=entry_line(b"C\\", b"CUT.ZIP", b"SECOND.COM", UNREADABLE)
         + unreadable(b"C\\CUT.ZIP") + ONE_FILE),
    *(dict(name="-a %s: FAT long names, and the folder and the image as stored" % " ".join(options),
           tree={"Disks/Floppy.IMG": FLOPPY}, args=["-a"] + options + ["disks"],
           stdout=b"".join(entry_line(*[show(part) for part in (b"Disks/", b"Floppy.IMG", inner)],
                                      label)
                           for inner, label in ((b"PAC.COM", C), (b"Long Name Pack.com", E),
                                                (b"GAMES/B.COM", B))),
           stderr=count_line(3))
      for options, show in ((["-t"], lambda text: text),
                            (["-t", "-m"], lambda text: text.upper().replace(b"/", b"\\")))),
    *(dict(name="-a %s: FAT short names in the case their flags give" % " ".join(options),
           tree={"c/cases.img": File(CONTAINERS["cases.img"])}, args=["-a"] + options + ["c"],
           stdout=b"".join(entry_line(show(b"c/"), show(b"cases.img"), show(inner), label)
                           for inner, label in ((b"pk.com", C), (b"low.COM", E), (b"UP.com", B),
                                                (b"Mixed.com", C), (b"games/b.com", B))),
           stderr=count_line(5))
      for options, show in ((["-t"], lambda text: text),
                            (["-t", "-m"], lambda text: text.upper().replace(b"/", b"\\")))),
    dict(name="-a -c lists entries with the compack mark, bare",
         tree={"c/mixed.zip": MIXED_ZIP}, args=["-ac", "c"],
         stdout=b"c/mixed.zip{sub/pac.com}\nc/mixed.zip{both.com}\n"),
    dict(name="-a -e lists entries with the exe2com mark alone",
         tree={"c/mixed.zip": MIXED_ZIP}, args=["-a", "-e", "c"], stdout=b"c/mixed.zip{exe2.com}\n"),
    dict(name="-a -0 ends each entry's line with NUL",
         tree={"c/nested.zip": NESTED_ZIP}, args=["-a0", "c"],
         stdout=nul_ended(entry_line(b"c/", b"nested.zip", b"games/arc.zip:pac.com", C)
                          + entry_line(b"c/", b"nested.zip", b"top.com", E)),
         stderr=count_line(2)),
    dict(name="-a -s: the containers of every folder, at their places",
         tree={"A.COM": compack, "games/nested.zip": NESTED_ZIP, "games/arcade/cut.zip": CUT_ZIP,
               "tools/G.COM": exe2com},
         args=["-sa"],
         stdout=[line(b"a.com", C), InFolderOrder("", {
             "games": [entry_line(b"games/", b"nested.zip", b"games/arc.zip:pac.com", C),
                       entry_line(b"games/", b"nested.zip", b"top.com", E),
                       entry_line(b"games/arcade/", b"cut.zip", b"first.com", C)],
             "tools": line(b"tools/g.com", E)})],
         stderr=entry_line(b"games/arcade/", b"cut.zip", b"second.com", UNREADABLE)
         + unreadable(b"games/arcade/cut.zip") + count_line(5)),
    dict(name="-a: a container named on its own is searched for .COM files",
         tree={"games/Arcade.ZIP": MIXED_ZIP, "games/other.zip": NESTED_ZIP},
         args=["-a", "games/arcade.zip"],
         stdout=b"".join(entry_line(b"games/", b"arcade.zip", inner, label)
                         for inner, label in ((b"sub/pac.com", C), (b"exe2.com", E), (b"both.com", B))),
         stderr=count_line(3)),
    dict(name="-a with a pattern: the folder's containers, whatever their names, searched for it",
         tree={"dir/PACKED.COM": compack, "dir/OTHER.COM": compack, "dir/mixed.zip": MIXED_ZIP,
               "dir/.hidden.zip": MIXED_ZIP, "dir/P.TXT": compack},
         args=["-a", "dir/p*.com"],
         stdout=[InFolderOrder("dir", {
             "PACKED.COM": line(b"dir/packed.com", C),
             "mixed.zip": entry_line(b"dir/", b"mixed.zip", b"sub/pac.com", C)})],
         stderr=count_line(2)),
    # A pattern is looked for inside too: no entry of the image is named ?oot.img.
    dict(name="-a: a container whose name matches is tested as a file, then looked into",
         tree={"boot.img": MARKED_IMAGE}, args=["-a", "?oot.img", "boot.img"],
         stdout=line(b"boot.img", C) * 2 + b"".join(
             entry_line(b"", b"boot.img", inner, label)
             for inner, label in ((b"pac.com", C), (b"longna~1.com", E), (b"games/b.com", B))),
         stderr=count_line(5)),
    dict(name="without -a a container is a file like any other",
         tree={"A.COM": compack, "boot.img": MARKED_IMAGE, "c/mixed.zip": MIXED_ZIP},
         args=["*.*", "c"],
         stdout=[InFolderOrder("", {"A.COM": line(b"a.com", C), "boot.img": line(b"boot.img", C)})],
         stderr=count_line(2)),
    dict(name="-a: a container that cannot be opened cannot be read",
         needs={"unprivileged"}, tree={"c/secret.zip": File(CONTAINERS["mixed.zip"], mode=0)},
         args=["-a", "c"], stderr=unreadable(b"c/secret.zip") + NO_FILES),
]

# Many containers in one folder, more than the workers walk at once, each
# reported at its place; and one with more findings than a worker keeps
# (64 KiB of them), whose walk the search takes up where the worker stopped.
SMALL_COM = com_image(300, COMPACK)
LONG_NAMES = [b"d%03d/" % i + b"n" * 120 + b".com" for i in range(700)]
CONTAINER_CASES += [
    dict(name="-a: forty containers in one folder, each at its place",
         tree={"c/Z%02d.ZIP" % i: File(zip_of([("P%02d.COM" % i, SMALL_COM)])) for i in range(40)},
         args=["-a", "-c", "c"],
         stdout=[InFolderOrder("c", {"Z%02d.ZIP" % i: b"c/z%02d.zip{p%02d.com}\n" % (i, i)
                                     for i in range(40)})]),
    dict(name="-a: a container with more findings than a worker keeps, among others",
         tree={"c/A.ZIP": File(zip_of([("A.COM", SMALL_COM)])),
               "c/MANY.ZIP": File(zip_of([(name.decode(), SMALL_COM) for name in LONG_NAMES])),
               "c/Z.ZIP": File(zip_of([("Z.COM", SMALL_COM)]))},
         args=["-a", "-c", "c"],
         stdout=[InFolderOrder("c", {
             "A.ZIP": b"c/a.zip{a.com}\n", "Z.ZIP": b"c/z.zip{z.com}\n",
             "MANY.ZIP": b"".join(b"c/many.zip{" + name + b"}\n" for name in LONG_NAMES)})]),
]
LINUX_CASES += CONTAINER_CASES + PARTITION_CASES
LINUX_CASES += vm_disk_cases(count_of)
LINUX_CASES += TELEDISK_CASES

# --progress draws its line only while standard error is a terminal: here,
# where the streams are pipes and files, a run gives byte for byte what it
# gives without it. Every case that walks (-s), writes records or reads a
# list, and every eighth that looks inside containers; the variants that
# only repeat a race among more files or colder caches are left out.
def shows_progress_unseen(case, index):
    words = [word for word in case.get("args", []) if isinstance(word, str)]
    if "among 300" in case["name"] or "nothing cached" in case["name"]:
        return False
    return (any(word in ("-s", "--json") or word.startswith("--files0-from") for word in words)
            or ("-a" in words and index % 8 == 0))


LINUX_CASES += [dict(case, name=case["name"] + ", with --progress and no terminal",
                     args=["--progress"] + case.get("args", []))
                for index, case in enumerate(LINUX_CASES) if shows_progress_unseen(case, index)]


for case in LINUX_CASES:
    case.setdefault("only", "linux")
    case.setdefault("status", 0)
CASES += LINUX_CASES

# Where DOS rightly differs from Linux on the shared cases. DOSBox lists a
# host folder sorted by name and shows a host name that DOS cannot hold, such
# as ".HIDDEN.COM", under an alias, as an ordinary file.
DOS_KINDS_FULL = [(b"both.com", B), (b"convert.com", E), (b"hidden~1.com", C),
                  (b"link.com", C), (b"packed.com", C)]
DOS_KINDS_COMPACK = [b"both.com", b"hidden~1.com", b"link.com", b"packed.com"]
DOS_ALIAS = "DOSBox shows .HIDDEN.COM as the ordinary file HIDDEN~1.COM"
DOS_DIFFERENCES = {
    "default listing of every kind": dict(
        stdout=b"".join(line(name, label) for name, label in DOS_KINDS_FULL),
        stderr=count_line(5), why=DOS_ALIAS),
    "-c lists compack-ed files, with both marks too, bare": dict(
        stdout=b"".join(name + b"\n" for name in DOS_KINDS_COMPACK), why=DOS_ALIAS),
    "-m prints DOS names and keeps the labels": dict(
        stdout=b"".join(line(name.upper(), label) for name, label in DOS_KINDS_FULL),
        stderr=count_line(5), why=DOS_ALIAS),
    "options group and repeat; -ce means -e, -ec means -c": dict(
        stdout=b"".join(name.upper() + b"\n" for name in DOS_KINDS_COMPACK), why=DOS_ALIAS),
}
for case in CASES:
    if case["name"] in DOS_DIFFERENCES:
        case["dos"] = DOS_DIFFERENCES.pop(case["name"])
assert not DOS_DIFFERENCES, "a DOS difference names no case"

# The floppy image that is drive A: under DOS, its files in this order:
# name -> (File, the attributes mattrib sets: h hidden, s system, r read-only).
DOS_DISK = {
    "PACKED.COM": (compack, ""),
    "HIDDEN.COM": (compack, "h"),
    "SYSTEM.COM": (exe2com, "s"),
    "RDONLY.COM": (exe2com, "r"),
    "PLAIN.COM": (plain, ""),
    "GAMES\\BOTH.COM": (both, "r"),
    "GAMES\\SECRET.COM": (both, "hs"),
    "GAMES\\ZAP.COM": (compack, ""),
    "SIZES\\NOEXT": (exe2com, ""),
}
# Marked files, the mark ending at the last byte, shorter than the 256 bytes
# looked at, as long, longer, and ending on a cluster boundary of 512 bytes
# or not.
MARKED_SIZES = (20, 255, 256, 257, 511, 512, 513, 1024, 4096, 4097)
SIZED_FILES = {"S%d.COM" % size: File(com_image(size, COMPACK)) for size in MARKED_SIZES}
DOS_DISK.update({"SIZES\\" + name: (item, "") for name, item in SIZED_FILES.items()})
# Files of one cluster: a misread of the last 256 bytes as the first 256
# would list EARLY.COM, whose mark lies before them, and miss the others.
DOS_DISK.update({
    "CLUSTER\\EARLY.COM": (File(com_image(512, COMPACK, gap=300)), ""),
    "CLUSTER\\BOTH.COM": (File(com_image(512, COMPACK + b"\0" + EXE2COM)), ""),
    "CLUSTER\\PACKED.COM": (File(com_image(512, COMPACK)), ""),
})
# Nested folders for -s, one of them hidden (a Folder comes after its files).
DOS_DISK.update({
    "TREE\\A.COM": (compack, ""),
    "TREE\\SUB\\B.COM": (exe2com, ""),
    "TREE\\SUB\\DEEP\\C.COM": (both, ""),
    "TREE\\HID\\D.COM": (compack, ""),
    "TREE\\HID": (Folder(), "h"),
    "TREE\\LAST\\E.COM": (compack, ""),
})

# A file whose FAT chain the image ends after its first cluster, its entry
# keeping its size of 5,000 bytes: its end cannot be read.
DOS_DISK.update({
    "BROKEN\\T.COM": (File(com_image(5000, COMPACK)), ""),
    "BROKEN\\GOOD.COM": (compack, ""),
})
DOS_DISK_CUT_CHAINS = ("BROKEN\\T.COM",)

# Files with names that mtools will not write: each is written under a
# stand-in, whose directory entry the image then renames (the 11 bytes of
# its 8.3 name, blank-padded). Names of DOS's devices, and a Shift-JIS name
# whose second byte is 5Ch, the byte of '\\'.
DOS_DISK_DEVICE_FILES = {"CONXXXXX.COM": b"CON     COM", "PRNXXXXX": b"PRN        ",
                         "CLOCKXXX.COM": b"CLOCK$  COM"}
DOS_DISK.update({"DEVICES\\" + name: (compack, "") for name in DOS_DISK_DEVICE_FILES})
DOS_DISK["DEVICES\\A.COM"] = (compack, "")
SHIFT_JIS_NAME = b"\x95\x5cA.COM"  # the kanji 0x955C, then A
DOS_DISK_ENTRY_NAMES = dict(DOS_DISK_DEVICE_FILES, **{"SJISXA.COM": b"\x95\x5cA     COM"})
DOS_DISK["SJIS\\SJISXA.COM"] = (compack, "")
DOS_DISK["SJIS\\B.COM"] = (exe2com, "")


# 14 nested folders of 8 letters, a marked file in each: the deeper ones lie
# beyond DOS's path limit (64 bytes on MS-DOS, 80 under DOSBox), though each
# folder's listing shows the next.
NESTED_FOLDERS = ["LEVEL%03d" % depth for depth in range(1, 15)]
DOS_DISK.update({"\\".join(NESTED_FOLDERS[:depth]) + "\\F%02d.COM" % depth: (compack, "")
                 for depth in range(1, 15)})

# Folders of the root named in code page 850, "CAF\x90" ("CAF\u00c9"), and in
# ASCII: the DOS of DOSBox refuses the byte 90h in any path, as it refuses
# '[' or ']'. The first is written under a stand-in name.
DOS_DISK["CAFX\\X.COM"] = (compack, "")
DOS_DISK["OK\\Y.COM"] = (compack, "")
DOS_DISK_ENTRY_NAMES["CAFX"] = b"CAF\x90       "


def nested_path(depth, dos_style=False):
    """The first `depth` nested folders as the listing prints them."""
    folders = [name.encode() for name in NESTED_FOLDERS[:depth]]
    return b"\\".join(folders) if dos_style else b"/".join(folders).lower()

def redirected_in_blocks(lines, error_text, block=512):
    """Standard output written `block` bytes at a time, CR LF counted, with
    standard error, written at once, between the first block and the rest."""
    raw = b"".join(lines).replace(b"\n", b"\r\n")
    error = error_text.replace(b"\n", b"\r\n")
    return (raw[:block] + error + raw[block:]).replace(b"\r\n", b"\n")


TREE_LISTING = (line(b"a:/tree/a.com", C) + line(b"a:/tree/sub/b.com", E)
                + line(b"a:/tree/sub/deep/c.com", B) + line(b"a:/tree/last/e.com", C))
MEMORY_ERROR = b"  Memory allocation error\n"
LOWMEM = "C:\\LOWMEM.COM"
DOT_PATH_121 = ".\\" * 60 + "."  # the current folder, at the longest searched length
DOT_PATH_122 = ".\\" * 61       # one byte too long
NOWHERE = "Q:\\NOWHERE;"

# A chain of one-letter folders below D, a marked F.COM in each: the deepest
# walks DOS allows. DOSBox qualifies a full name of at most 81 bytes (its 80
# hold what follows the drive's "C:", with the terminator); the first folder
# whose F.COM it could not open by its full name is reported, and the walk
# goes no deeper.
DOSBOX_PATH_LIMIT = 81
# Paragraphs LOWMEM.COM leaves: the tool needs its image, .bss, the deepest
# walk's stack and the heap of one file's test and the environment's copy,
# about 0x490 paragraphs, and refuses less at the start.
SMALL_BLOCK = 0x4A0   # a little more
TOO_SMALL_BLOCK = 0x470


def chain_folders(depth):
    return ["D"] + [chr(ord("A") + level % 26) for level in range(depth)]


def chain_tree(depth):
    folders = chain_folders(depth)
    return {"/".join(folders[:level + 1]) + "/F.COM": compack for level in range(depth + 1)}


def chain_listing(depth):
    """What -s -c {root}\\D prints of chain_tree(depth), as (stdout, stderr)."""
    listed = b""
    for level in range(depth + 1):
        folders = "/".join(chain_folders(depth)[:level + 1]).lower().encode()
        if len("C:\\Tnn\\") + len(folders) + len("\\F.COM") > DOSBOX_PATH_LIMIT:
            return listed, b"  Path too long: {root}/" + folders + b"\n"
        listed += b"{root}/" + folders + b"/f.com\n"
    return listed, b""


# What only DOS shows: drives, attributes, 8.3 names, the program's path,
# DOS's own buffer sizes and the console.
DOS_CASES = [
    dict(name="a floppy: hidden and system files are never examined, read-only ones are",
         args=["A:"], stdout=line(b"a:packed.com", C) + line(b"a:rdonly.com", E),
         stderr=count_line(2)),
    dict(name="-s on a floppy: nested folders in disk order, a hidden one never entered",
         args=["-s", "A:\\TREE"], stdout=TREE_LISTING, stderr=count_line(4)),
    dict(name="-s -t on a floppy: the folder as typed, the names as DOS gives them",
         args=["-stc", "a:\\tree\\sub", "A:TREE\\LAST\\"],
         stdout=b"a:/tree/sub/DEEP/C.COM\nA:TREE/LAST/E.COM\n"),
    dict(name="A:*.COM and a drive's folder with a trailing separator",
         args=["A:*.COM", "-m", "A:\\GAMES\\"],
         stdout=line(b"A:PACKED.COM", C) + line(b"A:RDONLY.COM", E)
         + line(b"A:\\GAMES\\BOTH.COM", B) + line(b"A:\\GAMES\\ZAP.COM", C),
         stderr=count_line(4)),
    dict(name="a folder on a drive, named without a separator", args=["-c", "a:games"],
         stdout=b"a:games/both.com\na:games/zap.com\n"),
    dict(name="-p with drive paths in PATH",
         tree={"BIN/B.COM": exe2com}, args=["-p"],
         env={"PATH": "A:\\GAMES;{root}\\BIN;Q:\\NOWHERE;A:"},
         stdout=line(b"a:/games/both.com", B) + line(b"a:/games/zap.com", C)
         + line(b"{root}/bin/b.com", E) + line(b"a:packed.com", C) + line(b"a:rdonly.com", E),
         stderr=count_line(5)),
    dict(name="marked files of any size, on a disk image and in a host folder",
         tree=SIZED_FILES, args=["A:\\SIZES", ""],
         stdout=[b"".join(line(b"a:/sizes/" + name.lower().encode(), C) for name in SIZED_FILES),
                 InFolderOrder("", {name: line(name.lower().encode(), C)
                                    for name in SIZED_FILES})],
         stderr=count_line(2 * len(SIZED_FILES))),
    dict(name="files of one cluster are judged by their last 256 bytes",
         args=["A:\\CLUSTER\\"],
         stdout=line(b"a:/cluster/both.com", B) + line(b"a:/cluster/packed.com", C),
         stderr=count_line(2)),
    dict(name="a name without an extension prints without a dot",
         args=["-e", "A:\\SIZES\\NOEXT", "A:\\SIZES\\*.*"],
         stdout=b"a:/sizes/noext\n" * 2),
    # A device that is read takes keystrokes typed ahead: CON one at a time,
    # or a line up to its CR.
    *(dict(name="device names are passed over, never opened: " + " ".join(words),
           tree={"F/A.COM": compack}, args=words, keys="x\r", stderr=NO_FILES)
      for words in (["CON"], ["NUL.COM"], ["AUX", "PRN"])),
    dict(name="a device name in a folder is passed over, the folder's files are not",
         tree={"F/A.COM": compack}, args=["{root}\\F\\CON", "{root}\\F\\*.*"], keys="x\r",
         stdout=line(b"{root}/f/a.com", C), stderr=ONE_FILE),
    # Met by a search, such a file is a file to DOS, but its name opens the device.
    dict(name="files named as devices, met by a search, are passed over, never opened",
         tree={"D/CON.COM": compack, "D/CON": compack, "D/LPT2.COM": compack, "D/A.COM": compack,
               "D/S/CLOCK$.COM": compack},
         args=["{root}\\D", "{root}\\D\\*.*"], keys="x\r",
         stdout=line(b"{root}/d/a.com", C) * 2, stderr=count_line(2)),
    dict(name="files named as devices on a disk image, met by a search, are passed over",
         args=["-s", "A:\\DEVICES", "A:\\DEVICES\\*.*"], keys="x\r",
         stdout=line(b"a:/devices/a.com", C) * 2, stderr=count_line(2)),
    # A FAT disk's root holds no entries '.' and '..', and DOS finds neither there.
    dict(name="'.' and '..' at a disk's root name the root", floppy_cwd="\\",
         args=["-c", ".", "A:.", "A:\\.", "TREE\\.."],
         stdout=b"./packed.com\na:./packed.com\na:/./packed.com\ntree/../packed.com\n"),
    dict(name="'..' from a folder of a disk names its root", floppy_cwd="\\TREE",
         args=["-c", "..", "..\\TREE\\SUB\\.."],
         stdout=b"../packed.com\n../tree/sub/../a.com\n"),
    dict(name="-s . at a disk's root searches the whole disk", floppy_cwd="\\",
         args=["-s", "-e", "."],
         stdout=b"./rdonly.com\n./tree/sub/b.com\n./sjis/b.com\n",
         stderr=line(b"./broken/t.com", UNREADABLE)
         + line_in(b"./sjis/", SHIFT_JIS_NAME.lower(), UNREADABLE)
         + b"  Path too long: ./" + nested_path(8) + b"\n"
         + b"  Directory can't be read: ./caf\x90\n"),
    # As on Linux: a '.' at the end of a typed name is an empty extension.
    dict(name="a name ending in '.' is the file without an extension, in a folder and on a disk",
         tree={"NOEXT": compack, "NOEXT.COM": exe2com, "OTHER": both},
         args=["noext.", "NOEXT.", "other.", "noe*.", "oth?r.", "A:\\SIZES\\NOEXT.",
               "A:\\SIZES\\NOE*."],
         stdout=line(b"noext", C) * 2 + line(b"other", B) + line(b"noext", C) + line(b"other", B)
         + line(b"a:/sizes/noext", E) * 2,
         stderr=count_line(7)),
    # The name is listed whole, its 5Ch kept, in a folder and in a walk; the
    # DOS of DOSBox knows no double-byte characters and reads the 5Ch of the
    # path as a separator, so the file cannot be opened there.
    dict(name="a Shift-JIS name on a disk: its second byte 5Ch is no separator",
         args=["A:\\SJIS", "-s", "A:\\SJIS\\*.*"],
         stdout=line(b"a:/sjis/b.com", E) * 2,
         stderr=line_in(b"a:/sjis/", SHIFT_JIS_NAME.lower(), UNREADABLE) * 2 + count_line(2)),
    dict(name="a drive that is not there finds nothing", args=["Q:", "q:\\x\\*.com", "Q:X.COM"],
         stderr=NO_FILES),
    # Function 60h says "path not found" for a byte the DOS of DOSBox refuses
    # as for a path past DOS's limit: only a path whose length passes the
    # limit is too long. (LEVEL008 holds no Y.COM to open: the walk goes on
    # to LEVEL009, whose search DOS cannot take.)
    dict(name="a typed name DOS refuses finds nothing, as a missing path does",
         args=["-c", "A:\\A[B]", b"A:\\CAF\x90", b"A:\\CAF\x90\\X.COM", b"a:\\caf\x90\\*.*",
               "A:\\A:B", "A:\\OK"],
         stdout=b"a:/ok/y.com\n"),
    dict(name="a typed name DOS refuses, in the default listing: the count line alone",
         args=["A:\\A[B]", b"A:\\CAF\x90"], stderr=NO_FILES),
    dict(name="-s: a folder DOS cannot enter cannot be read, and the walk goes on",
         args=["-s", "-c", "A:\\Y.COM"], stdout=b"a:/ok/y.com\n",
         stderr=b"  Path too long: a:/" + nested_path(9) + b"\n"
         + b"  Directory can't be read: a:/caf\x90\n"),
    dict(name="-s -m: a folder DOS cannot enter, in DOS's style", floppy_cwd="\\",
         args=["-s", "-m", "-c", "Y.COM"], stdout=b"OK\\Y.COM\n",
         stderr=b"  Path too long: " + nested_path(9, True) + b"\n"
         + b"  Directory can't be read: CAF\x90\n"),
    dict(name="-s with a name part DOS refuses, or a top folder missing or refused: "
              "nothing found, no folder unreadable",
         args=["-s", "-c", "A:\\TREE\\A[B]", b"A:\\GAMES\\CAF\x90", "A:\\NOWHERE\\X.COM",
               "A:\\A[B]\\X.COM"]),
    dict(name="started as C:\\UTIL\\TARVIK.COM: the usage names tarvik",
         argv0="C:\\UTIL\\TARVIK.COM", args=["-?"], stdout=USAGE, status=1),
    dict(name="started as C:\\AB.CD\\XY.COM: the folder's dot does not count",
         argv0="C:\\AB.CD\\XY.COM", args=["/", "-h"], stdout=USAGE.replace(b"tarvik", b"xy"),
         status=1),
    dict(name="/? is a path, the root searched for names of one letter, not a call for help",
         args=["/?"], stderr=NO_FILES),
    # The runner puts a word with a blank in double quotes: " -x" is a path
    # that finds nothing, not the option letter x.
    dict(name="a double-quoted group is one argument", tree={"A.COM": compack},
         args=["-c", " -x", "a.com"], stdout=b"a.com\n"),
    dict(name="TARVIK.COM does not list itself", argv0="{root}\\TARVIK.COM",
         tree={"P.COM": compack}, args=["-m"], stdout=line(b"P.COM", C), stderr=ONE_FILE),
    dict(name="pattern fields are cut to 8.3", tree={"ABCDEFGH.COM": compack, "ABC.COM": exe2com},
         args=["abcdefghijk.comx", "ABC.C?MX"],
         stdout=line(b"abcdefgh.com", C) + line(b"abc.com", E), stderr=count_line(2)),
    dict(name="a long host name is seen under its alias", tree={"LongProgram.COM": compack},
         stdout=line(b"longpr~1.com", C), stderr=ONE_FILE),
    # The last block waits for the end of the walk, then goes before the count
    # line; a message met on the way comes out between the blocks.
    dict(name="a redirected standard output is written before the count line",
         tree={"A.COM": compack, "B.COM": exe2com}, capture="merged",
         stdout=line(b"a.com", C) + line(b"b.com", E) + count_line(2)),
    dict(name="a redirected standard output is written 512 bytes at a time",
         tree={"P%02d.COM" % i: compack for i in range(1, 21)}, args=["-p"],
         env={"PATH": ";" + DOT_PATH_122}, capture="merged",
         stdout=redirected_in_blocks([line(b"p%02d.com" % i, C) for i in range(1, 21)],
                                     b"  Path too long: " + DOT_PATH_122.encode() + b"\n")
         + count_line(20)),
    dict(name="on the console standard output is written at once",
         tree={"A.COM": compack, "B.COM": exe2com}, capture="console",
         stdout=line(b"a.com", C) + line(b"b.com", E) + count_line(2)),
    dict(name="the usage text on an unwritable standard output", args=["-x"],
         capture="unwritable", stderr=CANT_WRITE, status=2),
    dict(name="the usage text on the console", args=["-x"], capture="console", stdout=USAGE,
         status=1),
    # DOSBox itself finds nothing at 121 bytes; the empty entry between them
    # shows that the run goes on.
    dict(name="a path of 122 bytes is too long to search, one of 121 too long for DOS's search",
         tree={"A.COM": compack}, args=["-p"],
         env={"PATH": DOT_PATH_122 + ";;" + DOT_PATH_121},
         stdout=line(b"a.com", C),
         stderr=b"  Path too long: " + DOT_PATH_122.encode() + b"\n"
         + b"  Path too long: " + DOT_PATH_121.encode() + b"\n" + ONE_FILE),
    # A block that cannot be written ends the run at once: the long path
    # after the folder is never reached. The last block is written when the
    # walk is done, before the count line, which a failed one leaves out.
    dict(name="a standard output that refuses writes ends with status 2",
         tree={"A.COM": compack}, capture="unwritable", stderr=CANT_WRITE, status=2),
    dict(name="a one-line listing to an unwritable standard output prints no count line",
         tree={"A.COM": compack}, args=["-p"], env={"PATH": ";" + DOT_PATH_122},
         capture="unwritable",
         stderr=b"  Path too long: " + DOT_PATH_122.encode() + b"\n" + CANT_WRITE, status=2),
    dict(name="a standard output that refuses writes ends the run at the first block",
         tree={"P%02d.COM" % i: compack for i in range(1, 41)}, args=["-p"],
         env={"PATH": "{root};" + DOT_PATH_122}, capture="unwritable", stderr=CANT_WRITE,
         status=2),
    dict(name="nothing to write on an unwritable standard output is no failure",
         tree={"B.COM": plain}, capture="unwritable", stderr=NO_FILES),
    *(dict(name="a file whose end cannot be read is reported: " + " ".join(words), args=words,
           stdout=stdout, stderr=stderr)
      for words, stdout, stderr in (
          (["A:\\BROKEN"], line(b"a:/broken/good.com", C),
           line(b"a:/broken/t.com", UNREADABLE) + ONE_FILE),
          (["-cm", "A:BROKEN\\T.COM", "A:\\BROKEN\\"], b"A:\\BROKEN\\GOOD.COM\n",
           line(b"A:BROKEN\\T.COM", UNREADABLE) + line(b"A:\\BROKEN\\T.COM", UNREADABLE)))),
    # Under DOSBox a name of 80 bytes is too long: LEVEL008's files could
    # not be opened, nor LEVEL009 searched.
    dict(name="-s at DOS's path limit: the first folder beyond it is reported and skipped",
         args=["-s", "-c", "A:\\LEVEL001"],
         stdout=b"".join(b"a:/" + nested_path(depth) + b"/f%02d.com\n" % depth
                         for depth in range(1, 8)),
         stderr=b"  Path too long: a:/" + nested_path(8) + b"\n"),
    dict(name="-s at DOS's path limit, for a file name, with -m",
         args=["-sm", "A:\\" + "\\".join(NESTED_FOLDERS[:7]) + "\\F07.COM"],
         stdout=line(b"A:\\" + nested_path(7, True) + b"\\F07.COM", C),
         stderr=b"  Path too long: A:\\" + nested_path(8, True) + b"\n" + ONE_FILE),
    # A tail of 127 bytes fills the PSP: its length byte is 7Fh and no CR
    # follows, as 4DOS and Windows 9x pass it; one of 126 is COMMAND.COM's.
    *(dict(name=f"a command tail of {len(words) - 1 + sum(map(len, words))} bytes ends with "
                "its last byte", tree={"A.COM": compack}, args=words, stdout=b"a.com\n")
      for words in (["-c"] + ["zz.com"] * 17 + ["a.com"], ["-c"] + ["zz.com"] * 16 + ["z.com", "a.com"])),
    # LOWMEM.COM runs the tool again and again in the paragraphs it leaves
    # free below the rest of memory, and fails unless every run kept to its
    # block and the arena and the vectors are as they were at the end.
    *(dict(name=f"a block of {paragraphs:#x} paragraphs holds the image but not {what}: "
                "the message and errorlevel 2, nothing past the block written",
           argv0=LOWMEM, args=[str(paragraphs), "5", "C:\\TARVIK.COM", "--version"],
           stderr=MEMORY_ERROR * 5, status=2)
      for paragraphs, what in ((0x260, ".bss"), (0x3A0, "the stack above .bss"))),
    dict(name="60 runs in a row in 20 KiB, the stack at the top of the block: "
              "memory and vectors as they were",
         argv0=LOWMEM, args=["1280", "60", "C:\\TARVIK.COM", "-s", "A:\\TREE"],
         stdout=TREE_LISTING * 60, stderr=count_line(4) * 60),
    *(dict(name=f"-s over {depth} nested folders in a block of {paragraphs:#x} paragraphs: "
                "all of the walk, memory and vectors as they were",
           argv0=LOWMEM, tree=chain_tree(depth),
           args=[str(paragraphs), "2", "C:\\TARVIK.COM", "-s", "-c", "{root}\\D"],
           stdout=chain_listing(depth)[0] * 2, stderr=chain_listing(depth)[1] * 2)
      for depth in (20, 34) for paragraphs in (SMALL_BLOCK, 0x4C0, 0x500)),
    *(dict(name=f"a block of {paragraphs:#x} paragraphs cannot hold the deepest walk's stack: "
                "-s is refused at the start",
           argv0=LOWMEM, tree=chain_tree(20),
           args=[str(paragraphs), "2", "C:\\TARVIK.COM", "-s", "-c", "{root}\\D"],
           stderr=MEMORY_ERROR * 2, status=2)
      for paragraphs in (0x3F8, TOO_SMALL_BLOCK)),
    # F.COM 33 folders below D has a full name of 80 bytes, which DOS takes,
    # though a name of 8.3 bytes there would be too long.
    *(dict(name="a folder near DOS's path limit, " + how + ": what DOS opens is listed",
           tree=chain_tree(33), cwd="/".join(chain_folders(33)), args=["-c", word],
           stdout=shown + b"f.com\n")
      for how, word, shown in (
          ("named", "{root}\\" + "\\".join(chain_folders(33)),
           b"{root}/" + "/".join(chain_folders(33)).lower().encode() + b"/"),
          ("its file named", "{root}\\" + "\\".join(chain_folders(33)) + "\\F.COM",
           b"{root}/" + "/".join(chain_folders(33)).lower().encode() + b"/"),
          ("current", "", b""))),
    # 40 folders below D lie past what DOS qualifies: said so, named or with
    # a name inside; a drive that is not there says "path not found" too,
    # and is passed over in silence as a missing folder is.
    *(dict(name="a folder past DOS's path limit, " + how + ": reported too long",
           tree=chain_tree(40), args=["-c", word],
           stderr=b"  Path too long: " + word.encode() + b"\n")
      for how, word in (("named", "\\".join(chain_folders(40))),
                        ("its file named", "\\".join(chain_folders(40)) + "\\F.COM"))),
    dict(name="a name past DOS's path limit on a drive that is not there: nothing to find",
         args=["-c", "Q:\\" + "X\\" * 40 + "F.COM"]),
    dict(name="a PATH longer than 255 bytes loses the entry the cut would shorten",
         tree={"BIN/B.COM": exe2com, "TOOLS/T.COM": compack}, args=["-p"],
         env={"PATH": "{root}\\BIN;" + NOWHERE * 22 + "{root}\\TOOLS"},
         stdout=line(b"{root}/bin/b.com", E), stderr=ONE_FILE),
    dict(name="a PATH cut at a separator keeps the entry before it",
         tree={"BIN/B.COM": exe2com, "TOOLS/T.COM": compack}, args=["-p"],
         env={"PATH": "{root}\\BIN;" + NOWHERE * 21 + "{root}\\TOOLS\\;Q:\\"},
         stdout=line(b"{root}/bin/b.com", E) + line(b"{root}/tools/t.com", C),
         stderr=count_line(2)),
]

for case in DOS_CASES:
    case.setdefault("only", "dos")
    case.setdefault("status", 0)
CASES += DOS_CASES

# TARVIK.COM looks inside no archive, reads no list of paths and draws no
# status line: -a, --json, --files0-from and --progress are unknown words
# there, and its usage has no line for them.
CASES += [dict(name="%s is unknown under DOS" % word, only="dos", tree={"A.ZIP": compack},
               args=[word], stdout=USAGE.replace(LINUX_USAGE_LINES, b""), status=1)
          for word in ("-a", "--json", "--files0-from=A.ZIP", "--progress")]
for case in CASES:
    if isinstance(case.get("stdout"), bytes) and LINUX_USAGE_LINES in case["stdout"]:
        dos = case.setdefault("dos", {})
        dos.setdefault("stdout", case["stdout"].replace(LINUX_USAGE_LINES, b""))
