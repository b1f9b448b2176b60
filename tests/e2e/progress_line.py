#!/usr/bin/env python3
"""--progress on a terminal: the tool runs with its standard error (and in
one case its standard output too) on a pseudo-terminal, and what it writes
there is read back and taken apart.

  progress_line.py TARVIK FAULT_SHIM

The runs are slowed by the fault shim (every read of a file waits, and none
is taken from the caches), so that each lasts a second or more whatever the
machine; what is checked holds for any run that long. Each run is compared
with the same run without --progress: once the status lines and their
erasures are taken out, what is left must be its output byte for byte.
"""
import fcntl
import os
import re
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "samples"))
from comfile import COMPACK, com_image  # noqa: E402

ERASE = b"\r\x1b[K"
DRAW_INTERVAL = 0.25  # the line's own: at most four a second
# The coarse clock the tool reads moves by a tick (at most 10 ms): an interval
# it measures as 250 ms may be that much shorter.
CLOCK_TICK = 0.01
COUNTS = re.compile(rb"(\d+) files?(?:, (\d+) containers?)?"
                    rb"(?:, \d+(?:\.\d)? (?:B|KiB|MiB|GiB) read, \d+(?:\.\d)? (?:B|KiB|MiB|GiB)/s)?")
# Each read 3 ms: with the at most 25 threads that read, the tree takes 0.35 s
# or more (about 2 s with the few threads a run takes).
SLOW_DISK = {"TARVIK_FAULT_READ_DELAY": "3000", "TARVIK_FAULT_UNCACHED": "reads"}

FOLDERS = 24
FILES_PER_FOLDER = 100
ODD_FOLDER_FILES = 400
# The odd folder alone, each read 20 ms: 0.32 s or more.
SLOWER_DISK = {"TARVIK_FAULT_READ_DELAY": "20000", "TARVIK_FAULT_UNCACHED": "reads"}
MARKED = com_image(3000, COMPACK, gap=100)


def make_tree(root):
    """FOLDERS folders of plain files (one byte of each is read), a marked
    file in every fourth, and a ZIP holding one in every sixth; a folder
    whose long name holds a control byte and two-byte characters; and, beside
    the tree, a folder `late` with a marked file. The odd folder's path."""
    for number in range(FOLDERS):
        folder = os.path.join(root, "tree", "d%02d" % number)
        os.makedirs(folder)
        for file in range(FILES_PER_FOLDER):
            with open(os.path.join(folder, "F%03d.COM" % file), "wb") as f:
                f.write(b"\x90" * 200)
        if number % 4 == 3:
            with open(os.path.join(folder, "PACKED.COM"), "wb") as f:
                f.write(MARKED)
        if number % 6 == 5:
            with zipfile.ZipFile(os.path.join(folder, "GAMES.ZIP"), "w") as archive:
                archive.writestr("PAC.COM", MARKED)
    os.makedirs(os.path.join(root, "late"))
    with open(os.path.join(root, "late", "LATE.COM"), "wb") as f:
        f.write(MARKED)
    odd = os.path.join(root.encode(), b"tree", b"z\x07" + "\u00e9t\u00e9".encode() * 12)
    os.makedirs(odd)
    for file in range(ODD_FOLDER_FILES):
        with open(os.path.join(odd, b"G%03d.COM" % file), "wb") as f:
            f.write(b"\x90" * 200)
    return odd[len(root) + 1:] + b"/"


def shim_environment(shim, env):
    # A sanitizer runtime wants to be loaded first; the shim only wraps libc.
    return dict(os.environ, LD_PRELOAD=shim, ASAN_OPTIONS="verify_asan_link_order=0", **(env or {}))


def run_on_terminal(tarvik, shim, args, cwd, columns, merged=False, env=None):
    """(what the terminal got, standard output, status, seconds) of a run
    with standard error on a terminal `columns` wide, standard output too
    when `merged`."""
    master, slave = os.openpty()
    tty.setraw(slave)  # the bytes as written: no "\r" put before each "\n"
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 40, columns, 0, 0))
    received = []

    def drain():
        while True:
            try:
                data = os.read(master, 65536)
            except OSError:  # EIO: every end of the terminal's slave side is closed
                break
            if not data:
                break
            received.append(data)

    reader = threading.Thread(target=drain)
    reader.start()
    started = time.monotonic()
    child = subprocess.Popen([tarvik] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                             stdout=slave if merged else subprocess.PIPE, stderr=slave,
                             env=shim_environment(shim, env))
    os.close(slave)
    stdout = b"" if merged else child.stdout.read()
    status = child.wait()
    seconds = time.monotonic() - started
    reader.join()
    os.close(master)
    return b"".join(received), stdout, status, seconds


def run_plain(tarvik, shim, args, cwd, env=None):
    result = subprocess.run([tarvik] + args, cwd=cwd, capture_output=True,
                            env=shim_environment(shim, env))
    return result.stdout, result.stderr, result.returncode


def take_apart(terminal):
    """The status lines drawn, and the rest, in order: [("line", text),
    ("erase", b""), ("text", bytes), ...]."""
    pieces = []
    at = 0
    while at < len(terminal):
        if terminal.startswith(ERASE, at):
            pieces.append(("erase", b""))
            at += len(ERASE)
        elif terminal.startswith(b"\r", at):
            end = terminal.find(b"\x1b[K", at)
            if end < 0:
                pieces.append(("text", terminal[at:]))
                break
            pieces.append(("line", terminal[at + 1:end]))
            at = end + 3
        else:
            end = terminal.find(b"\r", at)
            end = len(terminal) if end < 0 else end
            pieces.append(("text", terminal[at:end]))
            at = end
    return pieces


class Checks:
    def __init__(self):
        self.failures = []

    def expect(self, what, condition, detail=""):
        if not condition:
            self.failures.append("%s%s" % (what, (": " + detail) if detail else ""))


def check_lines(checks, what, terminal, expected_rest, columns, folders, total_files):
    """The terminal's bytes: status lines, each the counts and a folder of
    `folders` (masked and cut as the tool must), never a byte of anything
    else while one is shown, none left at the end; and all but the lines
    and their erasures exactly `expected_rest`. The lines drawn."""
    pieces = take_apart(terminal)
    lines = [text for kind, text in pieces if kind == "line"]
    rest = b"".join(text for kind, text in pieces if kind == "text")
    checks.expect(what + ": the rest is the output without --progress", rest == expected_rest,
                  "%r != %r" % (rest[:300], expected_rest[:300]))
    checks.expect(what + ": at least one line", lines)
    shown = False
    for kind, text in pieces:
        if kind == "text":
            checks.expect(what + ": written while a line is shown", not shown, repr(text[:80]))
        shown = kind == "line" or (shown and kind == "text")
    checks.expect(what + ": a line is left on the terminal", not shown)
    last_files = 0
    for text in lines:
        checks.expect(what + ": line wider than the terminal less a column",
                      len(text) <= columns - 1, repr(text))
        counts = COUNTS.match(text)
        checks.expect(what + ": line without counts", counts, repr(text))
        if not counts:
            continue
        files = int(counts.group(1))
        checks.expect(what + ": files counted back or beyond the tree",
                      last_files <= files <= total_files, repr(text))
        last_files = files
        folder = text[counts.end():]
        checks.expect(what + ": no folder after two spaces", folder.startswith(b"  "), repr(text))
        folder = folder[2:]
        if folder.startswith(b"..."):
            tail = folder[3:]
            checks.expect(what + ": a cut folder that fills the line or is no tail of a folder",
                          len(text) >= columns - 1 - 3
                          and any(whole.endswith(tail) for whole in folders), repr(text))
            try:
                tail.decode("utf-8")
            except UnicodeDecodeError:
                checks.expect(what + ": a character cut in two", False, repr(text))
        else:
            checks.expect(what + ": a folder not in the tree", folder in folders, repr(text))
    return lines


def check_rate(checks, what, lines, seconds, total_files):
    most = int(seconds / (DRAW_INTERVAL - CLOCK_TICK))
    checks.expect(what + ": %d lines in %.2f s, more than four a second" % (len(lines), seconds),
                  len(lines) <= most)
    # Without the limit there would be a line at every 32nd file.
    checks.expect(what + ": a run too slow to show the limit", total_files // 32 > most)


def main():
    tarvik, shim = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    checks = Checks()
    with tempfile.TemporaryDirectory() as root:
        odd = make_tree(root)
        total = FOLDERS * FILES_PER_FOLDER + ODD_FOLDER_FILES + FOLDERS // 4 + FOLDERS // 6
        folders = {b"tree/d%02d/" % number for number in range(FOLDERS)}
        folders |= {b"tree/", b"late/", odd.replace(b"\x07", b"?")}
        too_long = "q" * 5000
        columns = 200
        # A file that cannot be read in a folder searched after the tree, and
        # a path too long after that: messages once lines are drawn.
        unreadable = {"TARVIK_FAULT": "unreadable", "TARVIK_FAULT_NAME": "LATE.COM"}

        for what, args, env in (
                ("-s", ["-s", "tree"], {}),
                ("-s -a, with messages", ["-s", "-a", "tree", "late", too_long], unreadable),
                ("--json -s -a", ["--json", "-s", "-a", "tree", "late", too_long], unreadable)):
            stdout, stderr, status = run_plain(tarvik, shim, args, root, env)
            terminal, progress_stdout, progress_status, seconds = run_on_terminal(
                tarvik, shim, ["--progress"] + args, root, columns, env=dict(SLOW_DISK, **env))
            checks.expect(what + ": standard output", progress_stdout == stdout,
                          "%r != %r" % (progress_stdout[:200], stdout[:200]))
            checks.expect(what + ": status", progress_status == status)
            lines = check_lines(checks, what, terminal, stderr, columns, folders, total)
            check_rate(checks, what, lines, seconds, total)
            if "-a" in args:
                counted = [COUNTS.match(line).group(2) for line in lines if COUNTS.match(line)]
                checks.expect(what + ": containers counted",
                              any(count is not None and int(count) > 0 for count in counted),
                              repr(lines))

        # The listing on the same terminal: never written over a line.
        for what, args in (("listing on the terminal", ["-s", "-a", "tree"]),
                           ("records on the terminal", ["--json", "-s", "tree"])):
            plain_terminal, _, status, _ = run_on_terminal(tarvik, shim, args, root, columns,
                                                           merged=True)
            terminal, _, progress_status, seconds = run_on_terminal(
                tarvik, shim, ["--progress"] + args, root, columns, merged=True, env=SLOW_DISK)
            checks.expect(what + ": status", progress_status == status)
            lines = check_lines(checks, what, terminal, plain_terminal, columns, folders, total)
            check_rate(checks, what, lines, seconds, total)

        # A narrow terminal: the long folder loses its start, never a
        # character's half, and its control byte shows as '?'.
        odd_folder = odd.decode("utf-8", "surrogateescape")
        stdout, stderr, status = run_plain(tarvik, shim, [odd_folder], root)
        terminal, _, _, _ = run_on_terminal(tarvik, shim, ["--progress", odd_folder], root, 50,
                                            env=SLOWER_DISK)
        lines = check_lines(checks, "50 columns", terminal, stderr, 50, folders, total)
        checks.expect("50 columns: the long folder shown cut",
                      any(b"  ..." in line and "t\u00e9/".encode() in line for line in lines),
                      repr(lines))
        # So narrow that the counts take it all: no folder at all.
        terminal, _, _, _ = run_on_terminal(tarvik, shim, ["--progress", odd_folder], root, 12,
                                            env=SLOWER_DISK)
        narrow = [text for kind, text in take_apart(terminal) if kind == "line"]
        checks.expect("12 columns: lines of the counts alone, 11 bytes at most",
                      narrow and all(len(text) <= 11 and re.match(rb"\d+ files", text)
                                     for text in narrow), repr(narrow))

    for failure in checks.failures:
        print("FAIL " + failure)
    print("progress line: %d failure(s)" % len(checks.failures))
    sys.exit(1 if checks.failures else 0)


if __name__ == "__main__":
    main()
