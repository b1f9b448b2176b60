#!/usr/bin/env python3
"""The first write to standard output that fails ends the run, however long the list.

write_stop.py path/to/tarvik

A list of 1,000,000 names goes through --files0-from=- while standard output
is /dev/full, or a pipe whose reader takes what comes first and goes, as
`head -1` does, with SIGPIPE ignored. The run must end with status 2 and
"  Can't write to standard output." alone on standard error, having read
only the start of the list: the bytes of the list it took are counted, so
that this holds for --json too, whose messages are records on standard
output.
"""
import os
import signal
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "samples"))
from comfile import COMPACK, com_image  # noqa: E402

CANT_WRITE = b"  Can't write to standard output.\n"
NAMES = 1000000
LIST = b"A.COM\0" * NAMES
TAKEN_MAX = len(LIST) // 10  # what the pipes and buffers hold is far less


def feed(pipe, list_bytes, taken):
    """Writes the list until the tool is gone, counting what it took."""
    view = memoryview(list_bytes)
    try:
        while taken[0] < len(view):
            taken[0] += os.write(pipe, view[taken[0]:taken[0] + 65536])
    except BrokenPipeError:
        pass
    finally:
        os.close(pipe)


def run(tool, args, root, stdout_kind):
    list_read, list_write = os.pipe()
    stderr_file = tempfile.TemporaryFile()
    if stdout_kind == "full":
        out = open("/dev/full", "wb")
        reader = None
    else:
        out_read, out_write = os.pipe()
        out = os.fdopen(out_write, "wb")
        reader = os.fdopen(out_read, "rb")
    child = subprocess.Popen([tool] + args + ["--files0-from=-"], cwd=root, stdin=list_read,
                             stdout=out, stderr=stderr_file,
                             preexec_fn=lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
    os.close(list_read)
    out.close()
    taken = [0]
    feeder = threading.Thread(target=feed, args=(list_write, LIST, taken))
    feeder.start()
    if reader is not None:
        reader.read1(4096)  # the first lines, as `head -1` takes them, then gone
        reader.close()
    status = child.wait(timeout=120)
    feeder.join()
    stderr_file.seek(0)
    return status, stderr_file.read(), taken[0]


def main():
    tool = os.path.abspath(sys.argv[1])
    problems = []
    with tempfile.TemporaryDirectory() as root:
        with open(os.path.join(root, "A.COM"), "wb") as f:
            f.write(com_image(300, COMPACK, gap=10))
        for args in ([], ["--json"], ["-t0c"]):
            for stdout_kind in ("full", "pipe closed after its first read"):
                status, stderr, taken = run(tool, args, root, stdout_kind)
                what = f"{args} to {stdout_kind}"
                if status != 2 or stderr != CANT_WRITE:
                    problems.append(f"{what}: status {status}, stderr {stderr[:200]!r}")
                if taken > TAKEN_MAX:
                    problems.append(f"{what}: read {taken} bytes of the list's {len(LIST)}")
    for problem in problems:
        print(problem)
    print("write stop:", "FAILED" if problems else "passed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
