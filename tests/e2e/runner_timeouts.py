#!/usr/bin/env python3
"""The runners against a tool that hangs: run_linux.py's and run_dos.py's
tables, and run_hostile.py's run, with stand-ins for the tool and DOSBox and
a bound of a second or two.

The stand-in hangs on the case "hang" after printing a line, waiting for a
child it started. Each runner must kill both, name that case as timed out
with the line it printed, count it failed and go on with the next case.
"""
import contextlib
import io
import os
import shutil
import signal
import sys
import tempfile
import types

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# The runners' own tables take seconds to make, and none of them runs here.
sys.modules["cases"] = types.SimpleNamespace(CASES=[], DOS_DISK={}, DOS_DISK_CUT_CHAINS=[],
                                             DOS_DISK_ENTRY_NAMES={})
import harness  # noqa: E402
import run_dos  # noqa: E402
import run_hostile  # noqa: E402
import run_linux  # noqa: E402

# Each run notes its word in $RUN_LOG; "hang" notes its child in $CHILD_PID.
TOOL = r"""#!/bin/sh
echo "$1" >> "$RUN_LOG"
if [ "$1" = hang ]; then
    printf 'so far\n'
    sleep 600 > /dev/null 2>&1 &
    echo $! > "$CHILD_PID"
    wait
fi
printf 'answered %s\n' "$1"
"""

# Runs each case of the batch as RUNCASE would, the tool's command tail
# being its word.
DOSBOX = r"""#!/bin/sh
drive=$(sed -n 's/^mount c //p' "$2")
for base in $(sed -n 's/^C:\\RUNCASE\.COM C:\\R\\//p' "$2"); do
    request=$drive/R/$base
    word=$(tr '\0' '\n' < "$request.IN" | sed -n 2p)
    echo "$word" >> "$RUN_LOG"
    : > "$request.ERR"
    if [ "$word" = hang ]; then
        printf 'so far\r\n' > "$request.OUT"
        sleep 600 > /dev/null 2>&1 &
        echo $! > "$CHILD_PID"
        wait
    fi
    printf 'answered %s\r\n' "$word" > "$request.OUT"
    printf 0 > "$request.ST"
done
"""

WORDS = ["first", "hang", "third", "fourth"]
CASES = [dict(name="the case " + word, args=[word], stdout=b"answered %s\n" % word.encode(),
              status=0) for word in WORDS]


def hung_case_lines(seconds, so_far):
    return ("FAIL the case hang\n"
            f"  timed out after {seconds} s\n"
            f"  stdout so far: {so_far!r}\n"
            "  stderr so far: b''\n"
            "3 passed, 1 failed\n")


def write_program(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)


def gone(pid):
    """Whether the process `pid` has ended (a zombie has)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


def outcome_problems(what, printed, status, wanted_printed, wanted_status, notes):
    """What differs from the runner's expected output and status, from the
    words the stand-in ran in order, and whether the hung child is left."""
    problems = []
    if printed != wanted_printed:
        problems.append(f"{what}: printed\n{printed}instead of\n{wanted_printed}")
    if status != wanted_status:
        problems.append(f"{what}: status {status}, wanted {wanted_status}")
    with open(notes.log) as f:
        ran = f.read().split()
    if ran != WORDS:
        problems.append(f"{what}: ran {ran}, wanted {WORDS}")
    with open(notes.child) as f:
        child = int(f.read())
    if not gone(child):
        problems.append(f"{what}: the hung tool's child {child} was left running")
        os.kill(child, signal.SIGKILL)
    return problems


def linux_problems(folder, notes):
    tool = os.path.join(folder, "tarvik")
    write_program(tool, TOOL)
    run_linux.TIMEOUT = 1
    options = types.SimpleNamespace(fault_shim=None, valgrind=False)
    env = {"RUN_LOG": notes.log, "CHILD_PID": notes.child}
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        status = harness.run_table([dict(case, env=env) for case in CASES],
                                   run_linux.make_runner(tool, options), "linux")
    return outcome_problems("run_linux", printed.getvalue(), status,
                            hung_case_lines(1, b"so far\n"), 1, notes)


def dos_problems(folder, notes):
    write_program(os.path.join(folder, "dosbox"), DOSBOX)
    os.environ.update(PATH=folder + os.pathsep + os.environ["PATH"], RUN_LOG=notes.log,
                      CHILD_PID=notes.child)
    run_dos.BATCH_TIMEOUT = 2
    work = tempfile.mkdtemp(prefix="tarvik-dos-")
    os.chmod(work, 0o755)
    program = os.path.join(work, "TARVIK.COM")
    write_program(program, "")

    def make_root(index):
        if index == 0:
            run_dos.new_drive(work, {"TARVIK.COM": program})
        root = os.path.join(work, "C", "T%02d" % index)
        os.makedirs(root)
        return root

    printed = io.StringIO()
    try:
        with contextlib.redirect_stdout(printed):
            # Three a batch: the one after the hung case starts the next.
            status = harness.run_table_in_batches(
                CASES, run_dos.make_batch_runner(work, os.path.join(work, "A.IMG")), "dos",
                make_root, 3, folder_order=run_dos.folder_order)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return outcome_problems("run_dos", printed.getvalue(), status,
                            hung_case_lines(2, b"so far\r\n"), 1, notes)


def hostile_problems(folder, notes):
    tool = os.path.join(folder, "tarvik")
    write_program(tool, TOOL)
    run_hostile.KILL_AFTER = 1
    os.environ.update(RUN_LOG=notes.log, CHILD_PID=notes.child)
    results = [run_hostile.run_measured([tool, word], folder) for word in WORDS]
    printed = "".join(f"{word}: {result[:3]}\n" for word, result in zip(WORDS, results))
    row = ("a row", None, [], b"", b"", 0)
    printed += f"hang: {run_hostile.row_problems(row, results[WORDS.index('hang')])}\n"
    wanted = ("first: (0, b'answered first\\n', b'')\n"
              "hang: (None, b'so far\\n', b'')\n"
              "third: (0, b'answered third\\n', b'')\n"
              "fourth: (0, b'answered fourth\\n', b'')\n"
              "hang: ['timed out after 1 s', \"stdout so far b'so far\\\\n'\", "
              "\"stderr so far b''\"]\n")
    return outcome_problems("run_hostile", printed, 0, wanted, 0, notes)


def main():
    problems = []
    for runner_problems in (linux_problems, dos_problems, hostile_problems):
        folder = tempfile.mkdtemp(prefix="tarvik-stand-ins-")
        try:
            # DOSBox runs as nobody when the table runs as root.
            os.chmod(folder, 0o777)
            notes = types.SimpleNamespace(log=os.path.join(folder, "ran"),
                                          child=os.path.join(folder, "child"))
            problems += runner_problems(folder, notes)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    for problem in problems:
        print("FAIL " + problem)
    print(f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
