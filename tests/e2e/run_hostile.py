"""Runs the table of hostile inputs (hostile_inputs.py) against a build of
the tool: each row's output whole, and its time and peak RSS within the
table's bounds. Also the tool copied away from its readers module, which
must say so and end with status 2. TARVIK_INSTRUMENTED set, for a
sanitizer's build, leaves the peak RSS unchecked (its allocator touches what
it maps) and allows forty times the time (it runs many times slower; the
bound still tells a stall). A run still going at five times its bound is
killed, with all it started, and fails as timed out.

    python3 tests/e2e/run_hostile.py build/tarvik [ROW SCRATCH]
"""
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from hostile_inputs import PEAK_RSS_LIMIT_KIB, ROWS, TIME_LIMIT, count_line

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from bounded_run import timed_out_text  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))

NO_READERS = b"  Can't load the archive readers: "
INSTRUMENTED = bool(os.environ.get("TARVIK_INSTRUMENTED"))
# ThreadSanitizer runs our own decoders about 25 times slower (zlib is not
# instrumented, our deflate is): a bomb that the work budget stops in 0.6 s
# takes 15 s under it on a quiet machine, more on a busy one.
ROW_TIME_LIMIT = TIME_LIMIT * (40 if INSTRUMENTED else 1)
KILL_AFTER = 5 * ROW_TIME_LIMIT


def run_measured(command, cwd):
    """The run's status, output, error output, seconds and peak RSS in KiB.
    The status is None for a run killed after KILL_AFTER seconds, in a
    session of its own so that what it started goes too."""
    start = time.monotonic()
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen(command, cwd=cwd, stdout=out, stderr=err,
                                   start_new_session=True)
        ended = ended_within(process.pid, KILL_AFTER)
        if not ended:  # not reaped yet, so the session's number is still its own
            os.killpg(process.pid, signal.SIGKILL)
        _, status, usage = os.wait4(process.pid, 0)
        seconds = time.monotonic() - start
        out.seek(0)
        err.seek(0)
        return (os.waitstatus_to_exitcode(status) if ended else None, out.read(), err.read(),
                seconds, usage.ru_maxrss)


def ended_within(pid, seconds):
    """Whether the child `pid` ends within `seconds`, left for wait4 to
    reap: its peak RSS comes with it."""
    watch = os.pidfd_open(pid)
    try:
        return bool(select.select([watch], [], [], seconds)[0])
    finally:
        os.close(watch)


def timed_out_problems(result):
    _, out, err, _, _ = result
    return [timed_out_text(KILL_AFTER), "stdout so far %r" % out[-600:],
            "stderr so far %r" % err[-600:]]


def make_row(number, scratch):
    """Makes the row's files in a folder of `scratch` of its own: the folder."""
    folder = os.path.join(scratch, ROWS[number][0].replace(" ", "_"))
    os.mkdir(folder)
    subprocess.run([sys.executable, os.path.join(HERE, "hostile_inputs.py"), str(number), folder],
                   check=True)
    return folder


def row_problems(row, result):
    _, _, _, stdout, messages, count = row
    status, out, err, seconds, rss = result
    if status is None:
        return timed_out_problems(result)
    problems = []
    if status != 0:
        problems.append("status %d" % status)
    # Lines as a set come in the order the folder lists the files.
    if (set(out.splitlines()) != stdout or not out.endswith(b"\n")) if isinstance(stdout, set) \
            else out != stdout:
        problems.append("stdout %r, wanted %r" % (out[:600], stdout[:600]))
    wanted = count_line(count)
    if not err.endswith(wanted):
        problems.append("stderr %r, no count line %r" % (err[-600:], wanted))
    err = err[:len(err) - len(wanted)]
    if isinstance(messages, set):
        right = set(err.splitlines()) == messages and err.endswith(b"\n")
    elif callable(messages):
        right = messages(err)
    else:
        right = err == messages
    if not right:
        problems.append("messages %r, wanted %r" % (err[:600], messages))
    if seconds > ROW_TIME_LIMIT:
        problems.append("%.2f s, over %.1f s" % (seconds, ROW_TIME_LIMIT))
    if rss > PEAK_RSS_LIMIT_KIB and not INSTRUMENTED:
        problems.append("peak RSS %d KiB, over %d KiB" % (rss, PEAK_RSS_LIMIT_KIB))
    return problems


def readers_problems(tool, scratch):
    """The tool alone in a folder, without the module beside it."""
    alone = os.path.join(scratch, "alone")
    os.mkdir(alone)
    copy = os.path.join(alone, "tarvik")
    shutil.copy(tool, copy)
    with open(os.path.join(alone, "a.zip"), "wb") as out:
        out.write(b"PK\5\6" + b"\0" * 18)
    result = run_measured([copy, "-a"], alone)
    status, out, err, _, _ = result
    if status is None:
        return timed_out_problems(result)
    problems = []
    if status != 2 or out != b"" or not err.startswith(NO_READERS) or err.count(b"\n") != 1:
        problems.append("status %d, stdout %r, stderr %r" % (status, out, err))
    return problems


def report(name, problems, figures=""):
    print("%-40s %s %s" % (name, figures, "ok" if not problems else "FAILED"))
    for problem in problems:
        print("    " + problem)
    sys.stdout.flush()


def run_row(tool, number, scratch):
    """One row, in a process of its own: the peak RSS a child reports
    includes what its parent held when it started it, and this one holds
    nothing yet."""
    row = ROWS[number]
    result = run_measured([tool] + row[2], make_row(number, scratch))
    problems = row_problems(row, result)
    report(row[0], problems, "%6.2f s %8d KiB " % (result[3], result[4]))
    return 1 if problems else 0


def main():
    tool = os.path.abspath(sys.argv[1])
    if len(sys.argv) == 4:
        return run_row(tool, int(sys.argv[2]), sys.argv[3])
    failed = 0
    with tempfile.TemporaryDirectory() as scratch:
        for number in range(len(ROWS)):
            failed += subprocess.run([sys.executable, os.path.abspath(__file__), tool, str(number),
                                      scratch]).returncode != 0
        problems = readers_problems(tool, scratch)
        report("the tool without its readers", problems)
        failed += bool(problems)
    print("%d of %d failed" % (failed, len(ROWS) + 1))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
