"""Runs the end-to-end table against any build of the tool.

A case is a dict:
  name     what it shows
  only     optional: the one system whose behaviour the case shows
  tree     {relative path (str or bytes): File | Link | Folder | Fifo}, made
           in this order (a Folder's mode is set when it comes, so list its
           files before it)
  cwd      folder below the tree to start in ("" for its root)
  args     argument words (str or bytes); "{root}" stands for the tree's root
  env      variables to set (None unsets one); "{root}" as above
  stdout, stderr
           the expected bytes, or a list of parts: bytes, and InFolderOrder
           for lines about the files of one folder, which come in the order
           that folder lists them
  status   the expected exit status
  argv0    optional program path to start the tool under
  needs    optional set of conditions: "unprivileged" (an unreadable file
           needs a user that is not root), "stdout_full" (standard output on
           a device that is always full), "stdout_closed" (no standard
           output at all), "stdout_broken_pipe" (a pipe nobody reads),
           "fault_shim" (the tool runs with tests/e2e/fault_shim.cpp
           preloaded; the case's env chooses the fault)
In expected output "{root}" stands for the root as the tool prints it (lower
case) and "{ROOT}" for the same in DOS style.

An adapter supplies `run(case, root)` and returns (stdout, stderr, status).
"""
import os
import shutil
import sys
import tempfile


class File:
    def __init__(self, data=b"", mode=0o644):
        self.data = data
        self.mode = mode


class Link:
    def __init__(self, target):
        self.target = target


class Folder:
    def __init__(self, mode=0o755):
        self.mode = mode


class Fifo:
    pass


class InFolderOrder:
    def __init__(self, folder, lines):
        self.folder = folder  # relative to the tree's root
        self.lines = {os.fsencode(name): line for name, line in lines.items()}


def make_tree(case):
    root = tempfile.mkdtemp(prefix="tarvik-e2e-")
    os.chmod(root, 0o755)  # an unprivileged run must reach the files
    for relative, item in case.get("tree", {}).items():
        path = os.path.join(os.fsencode(root), os.fsencode(relative))
        os.makedirs(os.path.dirname(path), mode=0o755, exist_ok=True)
        if isinstance(item, Folder):
            os.makedirs(path, mode=0o755, exist_ok=True)
            os.chmod(path, item.mode)
        elif isinstance(item, Fifo):
            os.mkfifo(path, 0o644)
        elif isinstance(item, Link):
            os.symlink(os.fsencode(item.target), path)
        else:
            with open(path, "wb") as f:
                f.write(item.data)
            os.chmod(path, item.mode)
    return root


def substitute(text, root):
    """`text` with "{root}" replaced by the real root, for arguments."""
    if isinstance(text, bytes):
        return text.replace(b"{root}", os.fsencode(root))
    return text.replace("{root}", root)


def remove_tree(root):
    """Removes a case's tree, folders it made unreadable included."""
    for folder, subfolders, _ in os.walk(root):
        for sub in subfolders:  # opened before the walk goes into them
            path = os.path.join(folder, sub)
            if not os.path.islink(path):
                os.chmod(path, 0o755)
    shutil.rmtree(root, ignore_errors=True)


def printed_root(root, dos_style=False):
    shown = root.lower()
    return shown.upper().replace("/", "\\") if dos_style else shown


def expected_bytes(parts, root, folder_order):
    if isinstance(parts, bytes):
        parts = [parts]
    out = b""
    for part in parts:
        if isinstance(part, InFolderOrder):
            for name in folder_order(os.path.join(root, part.folder)):
                out += part.lines.get(name, b"")
        else:
            out += part
    out = out.replace(b"{root}", printed_root(root).encode())
    return out.replace(b"{ROOT}", printed_root(root, True).encode())


def listing_order(folder):
    """The order in which the system lists `folder`, as a search sees it."""
    return [entry.name for entry in os.scandir(os.fsencode(folder))]


def run_table(cases, run, system, available=lambda need: None, folder_order=listing_order):
    """Runs every case; prints a line for each failure and a closing count.

    `available(need)` returns None when a condition can be met here, or the
    reason it cannot. Returns the process exit status for the caller.
    """
    passed = failed = skipped = 0
    for case in cases:
        if case.get("only", system) != system:
            continue
        reasons = [r for r in (available(n) for n in sorted(case.get("needs", ()))) if r]
        if reasons:
            skipped += 1
            print(f"SKIP {case['name']}: {'; '.join(reasons)}")
            continue
        root = make_tree(case)
        try:
            stdout, stderr, status = run(case, root)
            problems = []
            for stream, actual in (("stdout", stdout), ("stderr", stderr)):
                want = expected_bytes(case.get(stream, b""), root, folder_order)
                if actual != want:
                    problems.append(f"  {stream}: expected {want[:600]!r}\n"
                                    f"  {stream}:      got {actual[:600]!r}")
            if status != case["status"]:
                problems.append(f"  status: expected {case['status']}, got {status}")
        finally:
            remove_tree(root)
        if problems:
            failed += 1
            print(f"FAIL {case['name']}")
            print("\n".join(problems))
        else:
            passed += 1
    line = f"{passed} passed, {failed} failed"
    print(line + (f", {skipped} skipped" if skipped else ""))
    sys.stdout.flush()
    return 1 if failed else 0
