#!/usr/bin/env python3
"""Every path the tool prints, fed back through --files0-from, names the same file.

round_trip.py path/to/tarvik

Over a tree of hostile names (every byte 0x01-0xFF but '/', '*' and '?',
'\\', lead bytes before '/', names of 255 bytes, a path of 3,000), the paths
of `-s -c -t -0` and those of `--json -s` (decoded with surrogate escapes)
are read back as a list: the second run must print exactly what the first
did, and every path printed must be one the tree holds.
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "samples"))
from comfile import COMPACK, com_image  # noqa: E402

MARKED = com_image(300, COMPACK, gap=10)
DEEP = [b"n" * 200] * 15
# Paths that a listing must print, so that the trip is not made by a few.
MUST_PRINT = [b"d\x81/X.COM", b"\x83/Y.COM", b"e\xe0/Z.COM", b"ST*.COM", b"Q?.COM", b"Q.COM",
              b"D*/W.COM", b"Q?/V.COM", b"L" * 251 + b".COM", b"/".join(DEEP) + b"/E.COM",
              "CAF\u00c9.COM".encode(), b"CAF\xc9.COM", b"b/B\n.COM", b"b/B\x7f.COM", b"b/B\xff.COM"]


def tree_paths():
    paths = [b"b/B" + bytes([byte]) + b".COM" for byte in range(1, 256) if byte != 0x2F]
    paths += [b"b/B\\S.COM", b"b/A:B.COM"]
    return paths + MUST_PRINT


def make_tree(root):
    for path in tree_paths():
        full = os.path.join(os.fsencode(root), path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(MARKED)


def run(tool, args, root, stdin=b""):
    done = subprocess.run([tool] + args, input=stdin, cwd=root, capture_output=True, timeout=120)
    return done.stdout, done.stderr, done.returncode


def problems_of_trip(tool, root, args, paths_of, listed_of):
    """Runs `args`, reads the paths its output names, feeds them back with
    the same options and --files0-from: what goes wrong, if anything."""
    problems = []
    first = run(tool, args, root)
    printed = paths_of(first[0])
    created = set(tree_paths())
    shown = {os.path.relpath(path, root.encode()) if os.path.isabs(path) else path
             for path in printed}
    for path in shown - created:
        problems.append(f"{args}: printed a path the tree does not hold: {path!r}")
    for path in MUST_PRINT:
        if path not in shown:
            problems.append(f"{args}: did not print {path!r}")
    second = run(tool, [word for word in args if word not in ("-s", root)]
                 + ["--files0-from=-"], root, listed_of(printed))
    if second != first:
        problems.append(f"{args}: fed back, the paths gave another run:\n  first:  {first!r}\n"
                        f"  second: {second!r}")
    return problems


def nul_ended_paths(stdout):
    return stdout.split(b"\0")[:-1]


def json_paths(stdout):
    records = [json.loads(text) for text in stdout.splitlines()]
    return [record["path"].encode("utf-8", "surrogateescape") for record in records
            if "path" in record]


def main():
    tool = os.path.abspath(sys.argv[1])
    root = tempfile.mkdtemp(prefix="tarvik-round-trip-")
    try:
        make_tree(root)
        problems = []
        problems += problems_of_trip(tool, root, ["-s", "-c", "-t", "-0"], nul_ended_paths,
                                     lambda paths: b"".join(p + b"\0" for p in paths))
        problems += problems_of_trip(tool, root, ["-s", "-c", "-t", "-0", root], nul_ended_paths,
                                     lambda paths: b"\0".join(paths))
        problems += problems_of_trip(tool, root, ["--json", "-s"], json_paths,
                                     lambda paths: b"".join(p + b"\0" for p in paths))
    finally:
        subprocess.run(["rm", "-rf", root], check=False)
    for problem in problems:
        print(problem)
    print("round trip:", "FAILED" if problems else "passed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
