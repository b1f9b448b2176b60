#!/usr/bin/env python3
"""The end-to-end table against the Linux build: run_linux.py path/to/tarvik"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from cases import CASES  # noqa: E402

NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]


def available(need):
    if need == "unprivileged" and os.geteuid() == 0 and shutil.which("setpriv") is None:
        return "running as root and setpriv is missing"
    if need == "stdout_full" and not os.path.exists("/dev/full"):
        return "no /dev/full"
    return None


def make_runner(tool):
    def run(case, root):
        argv0 = case.get("argv0", tool)
        words = [harness.substitute(word, root) for word in case.get("args", [])]
        command = [argv0] + words
        prefix = NOBODY if "unprivileged" in case.get("needs", ()) and os.geteuid() == 0 else []
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        for key, value in case.get("env", {}).items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = harness.substitute(value, root)
        stdout_target = open("/dev/full", "wb") if "stdout_full" in case.get("needs", ()) \
            else subprocess.PIPE
        if prefix:
            command = prefix + [tool] + words  # setpriv runs the tool by its path
        try:
            result = subprocess.run(command, executable=None if prefix else tool,
                                    cwd=os.path.join(root, case.get("cwd", "")), env=env,
                                    stdout=stdout_target, stderr=subprocess.PIPE, timeout=60)
        finally:
            if stdout_target is not subprocess.PIPE:
                stdout_target.close()
        return result.stdout or b"", result.stderr, result.returncode
    return run


def main():
    tool = os.path.abspath(sys.argv[1])
    sys.exit(harness.run_table(CASES, make_runner(tool), "linux", available))


if __name__ == "__main__":
    main()
