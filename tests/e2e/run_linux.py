#!/usr/bin/env python3
"""The end-to-end table against the Linux build.

run_linux.py path/to/tarvik [--fault-shim path/to/libfault_shim.so] [--valgrind]
             [--only WORD]

--valgrind runs every case under valgrind's memcheck; any error or any
block still allocated at exit fails the case, with valgrind's report.
--only WORD runs one format's cases (harness.py): `--only vdi`.

Run as root, the cases that need an unprivileged user run as nobody, on
copies of the tool, the shim and valgrind's suppressions in a world-readable
temporary folder: the build and the checkout may lie where only root can
reach them.
"""
import argparse
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import harness  # noqa: E402
from bounded_run import run_bounded  # noqa: E402
from cases import CASES  # noqa: E402

NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]
VALGRIND = [shutil.which("valgrind") or "valgrind", "-q", "--error-exitcode=99", "--leak-check=full",
            "--show-leak-kinds=all", "--errors-for-leak-kinds=all", "--num-callers=40"]
SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "valgrind.supp")
TIMEOUT = 60
VALGRIND_TIMEOUT = 600


def make_available(options):
    def available(need):
        if need == "unprivileged" and os.geteuid() == 0 and shutil.which("setpriv") is None:
            return "running as root and setpriv is missing"
        if need == "stdout_full" and not os.path.exists("/dev/full"):
            return "no /dev/full"
        if need == "fault_shim" and options.fault_shim is None:
            return "no --fault-shim given"
        if need == "prlimit" and shutil.which("prlimit") is None:
            return "prlimit is missing (util-linux)"
        if need == "taskset" and shutil.which("taskset") is None:
            return "taskset is missing (util-linux)"
        if need == "stdout_closed" and options.valgrind:
            return "valgrind gives the tool a standard output of its own"
        return None
    return available


def open_stdout(needs, capture):
    """The tool's standard output for a case, and what to close after it."""
    if capture == "merged_file":
        target = tempfile.TemporaryFile()
        return target, target
    if "stdout_full" in needs:
        target = open("/dev/full", "wb")
        return target, target
    if "stdout_broken_pipe" in needs:
        read_end, write_end = os.pipe()
        os.close(read_end)
        target = os.fdopen(write_end, "wb")
        return target, target
    return subprocess.PIPE, None


def prepare_for(needs):
    """What the child does before it runs the tool, if anything."""
    if "stdout_closed" in needs:
        return lambda: os.close(1)
    if "sigpipe_ignored" in needs:
        # As a shell's `trap '' PIPE` leaves it for the programs it starts.
        return lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN)
    return None


def valgrind_report(log_folder):
    """The errors valgrind logged. Its own notices ("--pid--" lines), such as
    one for a system call it does not know (openat2 in older releases, which
    the tool then goes without), are no fault of the tool's."""
    report = b""
    for log in sorted(glob.glob(os.path.join(log_folder, "*"))):
        with open(log, "rb") as f:
            report += b"".join(line for line in f if not re.match(rb"--\d+-- ", line))
    return report


def drop_cached_data(root):
    """Drops the data of the files under `root` from the page cache, as a
    cold disk would have it: written out first, since a dirty page stays."""
    for folder, _, files in os.walk(root):
        for name in files:
            fd = os.open(os.path.join(folder, name), os.O_RDONLY)
            try:
                os.fdatasync(fd)
                os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
            finally:
                os.close(fd)


def make_runner(tool, options):
    def run(case, root):
        if case.get("cold"):
            drop_cached_data(root)
        needs = case.get("needs", ())
        argv0 = case.get("argv0", tool)
        words = [harness.substitute(word, root) for word in case.get("args", [])]
        command = [argv0] + words
        executable = tool
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        for key, value in case.get("env", {}).items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = harness.substitute(value, root)
        if "fault_shim" in needs:
            env["LD_PRELOAD"] = options.fault_shim
            # A sanitizer runtime wants to be loaded first; the shim only wraps libc.
            env["ASAN_OPTIONS"] = "verify_asan_link_order=0"
        log_folder = tempfile.mkdtemp(prefix="tarvik-valgrind-") if options.valgrind else None
        if log_folder:
            command = VALGRIND + ["--suppressions=" + options.suppressions,
                                  "--log-file=" + os.path.join(log_folder, "%p"), tool] + words
            executable = None
        if "nofile" in case:
            command = ["prlimit", "--nofile=%d" % case["nofile"], "--"] + command
            executable = None
        if "cpus" in case:
            command = ["taskset", "-c", "0-%d" % (case["cpus"] - 1)] + command
            executable = None
        if "unprivileged" in needs and os.geteuid() == 0:
            command = NOBODY + (command if log_folder else [tool] + words)
            executable = None  # setpriv runs the tool by its path
            if log_folder:
                os.chmod(log_folder, 0o777)
        capture = case.get("capture")
        stdout_target, to_close = open_stdout(needs, capture)
        prepare_child = prepare_for(needs)
        try:
            stdin = case.get("stdin")
            result = run_bounded(command, VALGRIND_TIMEOUT if log_folder else TIMEOUT,
                                 executable=executable,
                                 input=harness.substitute(stdin, root) if stdin else stdin,
                                 cwd=os.path.join(root, case.get("cwd", "")), env=env,
                                 stdout=stdout_target,
                                 stderr=subprocess.STDOUT if capture else subprocess.PIPE,
                                 preexec_fn=prepare_child)
            if capture == "merged_file":
                stdout_target.seek(0)
                result.stdout = stdout_target.read()
            stderr = (result.stderr or b"") + (valgrind_report(log_folder) if log_folder else b"")
        finally:
            if to_close is not None:
                to_close.close()
            if log_folder:
                shutil.rmtree(log_folder, ignore_errors=True)
        return result.stdout or b"", stderr, result.returncode
    return run


def readable_copy(path, folder):
    copy = os.path.join(folder, os.path.basename(path))
    shutil.copy2(path, copy)
    os.chmod(copy, 0o755)
    return copy


def run_cases(tool, options):
    cases = CASES
    if options.valgrind:
        # valgrind starts the tool under its own path.
        cases = [case for case in CASES if "argv0" not in case]
        left_out = [case for case in CASES if "argv0" in case and case.get("only") != "dos"]
        print(f"valgrind: leaving out {len(left_out)} cases that set argv[0]")
    return harness.run_table(cases, make_runner(tool, options), "linux", make_available(options),
                             matching=options.only)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("--fault-shim")
    parser.add_argument("--valgrind", action="store_true")
    parser.add_argument("--only", metavar="WORD")
    options = parser.parse_args()
    options.suppressions = SUPPRESSIONS
    tool = os.path.abspath(options.tool)
    if options.fault_shim:
        options.fault_shim = os.path.abspath(options.fault_shim)  # the cases change directory
    if os.geteuid() != 0:
        sys.exit(run_cases(tool, options))
    copies = tempfile.mkdtemp(prefix="tarvik-programs-")
    try:
        os.chmod(copies, 0o755)
        # The readers that -a loads sit beside the tool, as in the build.
        module = os.path.join(os.path.dirname(tool), "tarvik-readers.so")
        if os.path.exists(module):
            readable_copy(module, copies)
        tool = readable_copy(tool, copies)
        if options.fault_shim:
            options.fault_shim = readable_copy(options.fault_shim, copies)
        options.suppressions = readable_copy(SUPPRESSIONS, copies)
        status = run_cases(tool, options)
    finally:
        shutil.rmtree(copies, ignore_errors=True)
    sys.exit(status)


if __name__ == "__main__":
    main()
