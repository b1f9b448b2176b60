#!/usr/bin/env python3
"""What -a costs each small container of a tree, counted with strace.

    small_container_reads.py path/to/tarvik

A tree of small ZIPs (deflated .COM files, one ZIP with an entry larger than
a read span, one ZIP holding another) and one ZIP larger than a small file
is walked with -a -s, every thread traced to a file of its own: once on
every CPU, where workers walk the containers, and once pinned to one, where
the search walks them itself. Each
system call on a ZIP's descriptor (its open, reads, fstat, close) is told
by the path strace gives it; then:

  - every ZIP is opened once, whatever its size: the judged file is the
    one walked;
  - a small ZIP costs at most SMALL_CALLS calls and is read no more than
    BYTES_RATIO times its size: its bytes are read once and walked in
    memory;
  - the listing holds each marked entry once, with its mark.

Without strace (or taskset) the test is skipped (status 77), unless CI is
set to true, when that is a failure.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "samples"))
from comfile import COMPACK, EXE2COM, com_image  # noqa: E402

sys.path.insert(0, os.path.join(HERE, "e2e"))
from hostile_inputs import zip_of  # noqa: E402

SKIPPED = 77
SMALL_CALLS = 6
BYTES_RATIO = 1.2
SMALL_FILE_MAX = 64 * 1024  # the tool's bound on a file read whole
FOLDERS = 3
ZIPS_PER_FOLDER = 6
TRACED = "openat,openat2,read,pread64,preadv,preadv2,newfstatat,fstat,lseek,close"
MARKS = {"compack": b"\0" + COMPACK + b"\0", "exe2com": EXE2COM + b"\r\n$"}


def marked_members(seed, sizes):
    """(name, bytes) of .COM files of `sizes`, marked in turn, and the marks."""
    members, marks = [], {}
    for number, size in enumerate(sizes):
        mark = ("compack", "exe2com")[(seed + number) % 2]
        name = f"F{number}.COM"
        members.append((name, com_image(size, MARKS[mark], gap=number)))
        marks[name] = mark
    return members, marks


def make_tree(root):
    """The ZIPs: {path: (size, {entry path: mark})}, the large one among them."""
    made = {}
    for folder in range(FOLDERS):
        os.makedirs(os.path.join(root, f"D{folder}"))
        for number in range(ZIPS_PER_FOLDER):
            seed = folder * ZIPS_PER_FOLDER + number
            sizes = [64 + 97 * seed, 500, 1500, 2000]
            if number == 1:
                sizes[2] = 20000  # stored: the file spans several of the reader's reads
            members, marks = marked_members(seed, sizes)
            method = zipfile.ZIP_STORED if number == 1 else zipfile.ZIP_DEFLATED
            data = zip_of(members, method)
            if number == 2:  # a ZIP inside: its entries listed below its path
                inner, inner_marks = marked_members(seed + 1, [300, 700])
                data = zip_of(members + [("IN.ZIP", zip_of(inner))], method)
                marks.update({f"IN.ZIP:{name}": mark for name, mark in inner_marks.items()})
            path = os.path.join(root, f"D{folder}", f"Z{number}.ZIP")
            with open(path, "wb") as out:
                out.write(data)
            made[path] = (len(data), marks)
    members, marks = marked_members(7, [30000, 30000, 30000])
    large = os.path.join(root, "LARGE.ZIP")
    with open(large, "wb") as out:
        out.write(zip_of(members, zipfile.ZIP_STORED))
    made[large] = (os.path.getsize(large), marks)
    return made, large


CALL = re.compile(r"^(\w+)\((\d+)<([^>]*)>")
OPENED = re.compile(r"^(openat2?)\(.*= (\d+)<([^>]*)>$")
RESULT = re.compile(r"= (-?\d+)")


def costs(trace_prefix, paths):
    """{path: [calls, opens, bytes read]} from the per-thread traces."""
    counted = {path: [0, 0, 0] for path in paths}
    folder = os.path.dirname(trace_prefix)
    for name in os.listdir(folder):
        if not name.startswith(os.path.basename(trace_prefix)):
            continue
        with open(os.path.join(folder, name), errors="replace") as trace:
            for line in trace:
                line = line.rstrip("\n")
                opened = OPENED.match(line)
                if opened and opened.group(3) in counted:
                    counted[opened.group(3)][0] += 1
                    counted[opened.group(3)][1] += 1
                    continue
                call = CALL.match(line)
                if not call or call.group(3) not in counted:
                    continue
                entry = counted[call.group(3)]
                entry[0] += 1
                result = RESULT.search(line[line.rfind(")"):])
                if call.group(1).startswith(("read", "pread")) and result:
                    entry[2] += max(0, int(result.group(1)))
    return counted


LISTED = re.compile(r"^(.*\.ZIP)\{(.*)\} +\((compack|exe2com)-ed\)$", re.IGNORECASE)


def listing_problems(stdout, made):
    """What the listing lacks or has twice, against the marks put in (the tool
    lists names as DOS spells them, its case blind)."""
    found = {}
    for line in stdout.splitlines():
        listed = LISTED.match(line)
        if listed:
            key = (listed.group(1).upper(), listed.group(2).upper(), listed.group(3))
            found[key] = found.get(key, 0) + 1
    wanted = {(path.upper(), entry.upper(), mark): 1
              for path, (_, marks) in made.items() for entry, mark in marks.items()}
    return [f"{key}: listed {found.get(key, 0)} times, wanted {wanted.get(key, 0)}"
            for key in sorted(set(found) | set(wanted)) if found.get(key, 0) != wanted.get(key, 0)]


def run_problems(command, temp, made, large):
    """What one traced run of `command` over the tree does wrong."""
    traces = tempfile.mkdtemp(dir=temp)
    prefix = os.path.join(traces, "trace")
    # LeakSanitizer cannot run under ptrace: a sanitized build checks its leaks elsewhere.
    options = os.environ.get("ASAN_OPTIONS", "")
    environment = dict(os.environ, ASAN_OPTIONS=f"{options}:detect_leaks=0" if options
                       else "detect_leaks=0")
    run = subprocess.run(["strace", "-ff", "-qq", "-y", "-e", f"trace={TRACED}", "-o", prefix]
                         + command, capture_output=True, cwd=temp, env=environment)
    problems = []
    if run.returncode != 0:
        problems.append(f"exit status {run.returncode}: {run.stderr!r}")
    problems += listing_problems(run.stdout.decode("latin-1"), made)
    for path, (calls, opens, read) in sorted(costs(prefix, made).items()):
        size = made[path][0]
        if opens != 1:
            problems.append(f"{path}: opened {opens} times")
        if path == large:
            if size <= SMALL_FILE_MAX:
                problems.append(f"{path}: {size} bytes is no large file")
            continue
        if calls > SMALL_CALLS:
            problems.append(f"{path}: {calls} system calls, more than {SMALL_CALLS}")
        if read > BYTES_RATIO * size:
            problems.append(f"{path}: {read} bytes read of {size}")
        if read < size:
            problems.append(f"{path}: {read} bytes read of {size}: not all seen?")
    return [f"{' '.join(command[:-3])}: {problem}" for problem in problems]


def main():
    tool = os.path.abspath(sys.argv[1])
    missing = [program for program in ("strace", "taskset") if shutil.which(program) is None]
    if missing:
        if os.environ.get("CI") == "true":
            sys.exit(f"FAIL small container reads: no {', '.join(missing)}")
        print(f"SKIP small container reads: no {', '.join(missing)}")
        return SKIPPED
    one_cpu = str(min(os.sched_getaffinity(0)))
    problems = []
    with tempfile.TemporaryDirectory() as temp:
        root = os.path.join(temp, "tree")
        made, large = make_tree(root)
        for pinned in ([], ["taskset", "-c", one_cpu]):
            problems += run_problems(pinned + [tool, "-a", "-s", root], temp, made, large)
    for problem in problems:
        print("FAIL", problem)
    if not problems:
        print(f"ok: {len(made)} ZIPs, on every CPU and on one, each opened once, the small "
              f"ones within {SMALL_CALLS} calls and {BYTES_RATIO}x their bytes")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
