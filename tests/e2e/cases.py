"""The end-to-end table: what the tool prints for given files and words."""
import os
import signal
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "samples"))
from comfile import COMPACK, EXE2COM, com_image  # noqa: E402
from harness import Fifo, File, Folder, InFolderOrder, Link  # noqa: E402

C = b"(compack-ed)"
E = b"(exe2com-ed)"
B = b"(exe2com-ed and compack-ed)"

NO_FILES = b"\nThere are no (compack-ed or/and exe2com-ed) files.\n"
ONE_FILE = b"\nThere is 1 (compack-ed or/and exe2com-ed) file.\n"


def count_line(n):
    return b"\nThere are %d (compack-ed or/and exe2com-ed) files.\n" % n


def line(path, label):
    """A default-listing line: the name padded to 20 columns, then the label."""
    name_start = max(path.rfind(b"/"), path.rfind(b"\\"), path.rfind(b":")) + 1
    return path + b" " * (name_start + 20 - len(path)) + label + b"\n"


USAGE = (b"tarvik : lists .COM files processed by compack or exe2com\n"
         b"usage :tarvik [-c|-e] [-m] [-p|PATH...]\n"
         b"  -c  list compack-ed file(s)\n"
         b"  -e  list exe2com-ed file(s)\n"
         b"  -m  print like MS-DOS\n"
         b"  -p  search %PATH% directories\n")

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

# Names in bytes 0x80-0xFF: a double-byte character, single-byte katakana,
# a byte that is no UTF-8, and a lone lead byte at the end.
HIGH_BYTE_NAMES = {b"\xe9\xff.COM": compack, b"\xa0\xdfK.COM": exe2com, b"\xc3\x28.COM": both,
                   b"X\x81": compack}

# What only the Linux build shows: long and byte-valued names, several names
# that differ only in case, PATH_MAX, links, /dev/full and the program path.
LINUX_CASES = [
    dict(name="Linux has no drives", tree={"c:x.com": compack, "c/X.COM": compack},
         args=["c:", "C:\\", "c:*.com", "a:/c", "c:x.com"], stderr=NO_FILES),
    dict(name="long names are found whole and not padded past 20 columns",
         tree={"LongProgram.COM": compack, "AVeryVeryVeryLongName.com": exe2com},
         stdout=[InFolderOrder("", {
             "LongProgram.COM": b"longprogram.com     (compack-ed)\n",
             "AVeryVeryVeryLongName.com": b"averyveryverylongname.com(exe2com-ed)\n",
         })],
         stderr=count_line(2)),
    dict(name="double-byte names keep their second bytes",
         tree={b"\x82\x41.COM": compack, b"\x83\x5c.com": exe2com, b"\x82\x61b.com": both},
         args=["-m"],
         stdout=[InFolderOrder("", {
             b"\x82\x41.COM": b"\x82\x41.COM              (compack-ed)\n",
             b"\x83\x5c.com": b"\x83\x5c.COM              (exe2com-ed)\n",
             b"\x82\x61b.com": b"\x82\x61B.COM             (exe2com-ed and compack-ed)\n",
         })],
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
    dict(name="a full standard output ends with status 2",
         needs={"stdout_full"}, tree={"A.COM": compack},
         stderr=ONE_FILE + CANT_WRITE, status=2),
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
    dict(name="an unreadable directory is reported and the run goes on",
         needs={"unprivileged"},
         tree={"Locked/B.COM": compack, "Locked": Folder(mode=0), "A.COM": compack},
         args=["locked", "LOCKED/B.COM", "."],
         stdout=b"./a.com               (compack-ed)\n",
         stderr=[b"  Directory can't be read: locked\n",
                 b"  Directory can't be read: LOCKED/B.COM\n", ONE_FILE]),
    dict(name="a closed standard output ends with status 2",
         needs={"stdout_closed"}, tree={"A.COM": compack},
         stderr=ONE_FILE + CANT_WRITE, status=2),
    dict(name="nothing to write on a closed standard output is no failure",
         needs={"stdout_closed"}, tree={"B.COM": plain}, stderr=NO_FILES),
    dict(name="a pipe that nobody reads, with SIGPIPE ignored, ends with status 2",
         needs={"stdout_broken_pipe", "sigpipe_ignored"}, tree={"A.COM": compack},
         stderr=ONE_FILE + CANT_WRITE, status=2),
    dict(name="a pipe that nobody reads ends the run by SIGPIPE, as for any Unix tool",
         needs={"stdout_broken_pipe"}, tree={"A.COM": compack},
         stderr=ONE_FILE, status=-signal.SIGPIPE),
    dict(name="a FIFO named x.com is never opened, whatever names it",
         tree={"X.COM": Fifo(), "A.COM": compack, "L.COM": Link("X.COM")},
         args=["", "x.com", "*.*", "l.com"],
         stdout=line(b"a.com", C) * 2, stderr=count_line(2)),
]

# The same races among many files, so that the file struck is read well
# before its turn, wherever the folder lists it.
CROWD = {"P%03d.COM" % i: plain for i in range(300)}
LINUX_CASES += [dict(case, name=case["name"] + ", among 300 other files",
                     tree=dict(CROWD, **case["tree"]))
                for case in LINUX_CASES if "fault_shim" in case.get("needs", set())]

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
}


def redirected_in_blocks(lines, error_text, block=512):
    """Standard output written `block` bytes at a time, CR LF counted, with
    standard error, written at once, between the first block and the rest."""
    raw = b"".join(lines).replace(b"\n", b"\r\n")
    error = error_text.replace(b"\n", b"\r\n")
    return (raw[:block] + error + raw[block:]).replace(b"\r\n", b"\n")


DOT_PATH_121 = ".\\" * 60 + "."  # the current folder, at the longest searched length
DOT_PATH_122 = ".\\" * 61       # one byte too long
NOWHERE = "Q:\\NOWHERE;"

# What only DOS shows: drives, attributes, 8.3 names, the program's path,
# DOS's own buffer sizes and the console.
DOS_CASES = [
    dict(name="a floppy: hidden and system files are never examined, read-only ones are",
         args=["A:"], stdout=line(b"a:packed.com", C) + line(b"a:rdonly.com", E),
         stderr=count_line(2)),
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
    dict(name="a drive that is not there finds nothing", args=["Q:", "q:\\x\\*.com", "Q:X.COM"],
         stderr=NO_FILES),
    dict(name="started as C:\\UTIL\\TARVIK.COM: the usage names tarvik",
         argv0="C:\\UTIL\\TARVIK.COM", args=["-?"], stdout=USAGE, status=1),
    dict(name="started as C:\\AB.CD\\XY.COM: the folder's dot does not count",
         argv0="C:\\AB.CD\\XY.COM", args=["/", "-h"], stdout=USAGE.replace(b"tarvik", b"xy"),
         status=1),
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
    dict(name="a redirected standard output is written at the end",
         tree={"A.COM": compack, "B.COM": exe2com}, capture="merged",
         stdout=count_line(2) + line(b"a.com", C) + line(b"b.com", E)),
    dict(name="a redirected standard output is written 512 bytes at a time",
         tree={"P%02d.COM" % i: compack for i in range(1, 21)}, capture="merged",
         stdout=redirected_in_blocks([line(b"p%02d.com" % i, C) for i in range(1, 21)],
                                     count_line(20))),
    dict(name="on the console standard output is written at once",
         tree={"A.COM": compack, "B.COM": exe2com}, capture="console",
         stdout=line(b"a.com", C) + line(b"b.com", E) + count_line(2)),
    dict(name="the usage text on an unwritable standard output", args=["-x"],
         capture="unwritable", stderr=CANT_WRITE, status=2),
    dict(name="the usage text on the console", args=["-x"], capture="console", stdout=USAGE,
         status=1),
    # DOSBox itself finds nothing at 121 bytes; the empty entry between them
    # shows that the run goes on.
    dict(name="a path of 122 bytes is reported too long, one of 121 is not",
         tree={"A.COM": compack}, args=["-p"],
         env={"PATH": DOT_PATH_122 + ";;" + DOT_PATH_121},
         stdout=line(b"a.com", C),
         stderr=b"  Path too long: " + DOT_PATH_122.encode() + b"\n" + ONE_FILE),
    dict(name="a standard output that refuses writes ends with status 2",
         tree={"A.COM": compack}, capture="unwritable", stderr=ONE_FILE + CANT_WRITE, status=2),
    dict(name="nothing to write on an unwritable standard output is no failure",
         tree={"B.COM": plain}, capture="unwritable", stderr=NO_FILES),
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
