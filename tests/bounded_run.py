"""A run of the tool that cannot hang the runner that starts it."""
import os
import signal
import subprocess


def run_bounded(command, seconds, input=None, **options):
    """subprocess.run(command, input=input, **options), in a session of its own.

    Past `seconds` the whole session is killed: the tool, what wraps it
    (valgrind, prlimit, taskset, setpriv, a shell) and what it started, so
    that nothing hung is left behind or holds its output open. Then
    subprocess.TimeoutExpired is raised, holding what it printed so far.
    """
    if input is not None:
        options["stdin"] = subprocess.PIPE
    with subprocess.Popen(command, start_new_session=True, **options) as process:
        try:
            stdout, stderr = process.communicate(input, timeout=seconds)
        except subprocess.TimeoutExpired:
            # Not reaped yet, so the session's number is still its own.
            os.killpg(process.pid, signal.SIGKILL)
            raise subprocess.TimeoutExpired(command, seconds, *process.communicate()) from None
    return subprocess.CompletedProcess(command, process.returncode, stdout, stderr)


def timed_out_text(seconds):
    return f"timed out after {seconds:g} s"
