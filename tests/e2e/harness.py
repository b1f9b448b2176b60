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
           for lines about the entries of one folder, which come in the order
           that folder lists them (each entry's text may be a list of parts;
           with `first`, only those among the first entries it lists)
  status   the expected exit status
  nofile   optional, Linux: the most descriptors the tool may have open
           (prlimit --nofile)
  cpus     optional, Linux: the CPUs the tool may run on, the first ones
           (taskset)
  cold     optional, Linux: the data of the tree's files is dropped from the
           page cache before the run (their names stay cached)
  argv0    optional program path to start the tool under
  needs    optional set of conditions: "unprivileged" (an unreadable file
           needs a user that is not root), "stdout_full" (standard output on
           a device that is always full), "stdout_closed" (no standard
           output at all), "stdout_broken_pipe" (a pipe nobody reads),
           "sigpipe_ignored" (the tool starts with SIGPIPE ignored),
           "fault_shim" (the tool runs with tests/e2e/fault_shim.cpp
           preloaded; the case's env chooses the fault), "prlimit" (the
           command that applies nofile), "taskset" (the one that applies
           cpus)
  dos      optional: what differs under DOS, with the reason in "why": any
           of the keys above (the DOS expectation), or "skip" with the
           reason the case cannot run there
  capture  optional: "merged" (both streams in stdout, in the order
           written; on Linux through one pipe), on Linux "merged_file" (both
           into one file), under DOS "console" (both on the screen, whose
           text is stdout) or "unwritable" (standard output refuses every
           write)
  keys     optional, DOS only: keystrokes put in the keyboard buffer before
           the run, which must all be there, unread, after it
In expected output "{root}" stands for the root as the tool prints it (lower
case) and "{ROOT}" for the same in DOS style.

A runner's `--only WORD` runs only the cases of one format: those whose name
or a name in whose tree holds WORD, in any case (cases name a container by its
suffix, "c/disk.vdi", and tell its format in their names, "a D88 floppy").

An adapter supplies `run(case, root)` and returns (stdout, stderr, status),
or raises subprocess.TimeoutExpired (bounded_run.run_bounded) for a case
that hung; or `run_batch([(case, root), ...])` and returns such a triple for
each, or for fewer: for those up to one that hung, whose result is the
subprocess.TimeoutExpired. The cases after that one go to the next batch.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from bounded_run import timed_out_text  # noqa: E402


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
    def __init__(self, folder, lines, first=None):
        self.folder = folder  # relative to the tree's root
        self.lines = {os.fsencode(name): line for name, line in lines.items()}
        self.first = first    # how many of the entries listed count; None: all


def make_tree(case, root=None):
    """Makes the case's tree in `root`, a new temporary folder by default."""
    root = root or tempfile.mkdtemp(prefix="tarvik-e2e-")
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


def joined_parts(parts, root, folder_order):
    """The bytes of `parts`; an InFolderOrder's lines may be lists of parts
    themselves, as for a folder's block in a search of subfolders."""
    if isinstance(parts, (bytes, InFolderOrder)):
        parts = [parts]
    out = b""
    for part in parts:
        if isinstance(part, InFolderOrder):
            folder = os.path.join(os.fsencode(root), os.fsencode(part.folder))
            for name in folder_order(folder)[:part.first]:
                out += joined_parts(part.lines.get(name, b""), root, folder_order)
        else:
            out += part
    return out


def expected_bytes(parts, root, folder_order, shown_root=None):
    out = joined_parts(parts, root, folder_order)
    shown = shown_root or root
    out = out.replace(b"{root}", printed_root(shown).encode())
    return out.replace(b"{ROOT}", printed_root(shown, True).encode())


def listing_order(folder):
    """The order in which the system lists `folder`, as a search sees it."""
    return [entry.name for entry in os.scandir(os.fsencode(folder))]


def case_for(case, system):
    """The case as `system` runs it: its overrides for that system applied."""
    return {**case, **case.get(system, {})}


def holds_word(case, word):
    """Whether the case's name or a name in its tree holds `word`, in any case."""
    names = [case["name"], *(os.fsdecode(name) for name in case.get("tree", {}))]
    return any(word.lower() in name.lower() for name in names)


def runnable_cases(cases, system, available, runs=lambda case: None, matching=None):
    """The cases to run on `system`, and the number skipped, each with a line.

    `available(need)` returns None when a condition can be met here, or the
    reason it cannot; `runs(case)` the same for the case as a whole. With
    `matching`, only the cases that hold that word (holds_word), and none at
    all is a failure: a word that names no format must not pass in silence.
    """
    chosen, skipped = [], 0
    for case in cases:
        if case.get("only", system) != system or (matching and not holds_word(case, matching)):
            continue
        case = case_for(case, system)
        reasons = [r for r in (available(n) for n in sorted(case.get("needs", ()))) if r]
        reasons += [r for r in (case.get("skip"), runs(case)) if r]
        if reasons:
            skipped += 1
            print(f"SKIP {case['name']}: {'; '.join(reasons)}")
            continue
        chosen.append(case)
    if matching and not chosen and not skipped:
        sys.exit(f"FAIL no case of {system} holds {matching!r} in its name or its tree")
    return chosen, skipped


def problems_of(case, root, result, folder_order, shown_root=None):
    """What differs between `result` and the case's expectation, as lines."""
    if isinstance(result, subprocess.TimeoutExpired):
        return [f"  {timed_out_text(result.timeout)}",
                f"  stdout so far: {(result.output or b'')[-600:]!r}",
                f"  stderr so far: {(result.stderr or b'')[-600:]!r}"]
    stdout, stderr, status = result
    problems = []
    for stream, actual in (("stdout", stdout), ("stderr", stderr)):
        want = expected_bytes(case.get(stream, b""), root, folder_order, shown_root)
        if actual != want:
            problems.append(f"  {stream}: expected {want[:600]!r}\n"
                            f"  {stream}:      got {actual[:600]!r}")
    if status != case["status"]:
        problems.append(f"  status: expected {case['status']}, got {status}")
    if "--json" in case.get("args", ()) and case["status"] == 0:
        problems += json_problems(case, stdout)
    return problems


def json_problems(case, stdout):
    """What a JSON parser finds wrong with the records of --json: each line
    one object, and with "paths", the stored bytes of each record's path and
    entry levels got back through surrogate escapes."""
    problems, paths = [], []
    for text in stdout.splitlines():
        try:
            record = json.loads(text)
        except ValueError as error:
            problems.append(f"  not a JSON record ({error}): {text[:200]!r}")
            continue
        if not isinstance(record, dict):
            problems.append(f"  not a JSON object: {text[:200]!r}")
        elif "path" in record:
            levels = [record["path"]] + record.get("entry", [])
            try:
                paths.append([level.encode("utf-8", "surrogateescape") for level in levels])
            except UnicodeError as error:  # a lone surrogate that stands for no byte
                problems.append(f"  a path that is no byte string ({error}): {text[:200]!r}")
    if "paths" in case and paths != case["paths"]:
        problems.append(f"  paths: expected {case['paths']!r}\n  paths:      got {paths!r}")
    return problems


def report(case, problems):
    if problems:
        print(f"FAIL {case['name']}")
        print("\n".join(problems))
    return 1 if problems else 0


def summary(passed, failed, skipped):
    line = f"{passed} passed, {failed} failed"
    print(line + (f", {skipped} skipped" if skipped else ""))
    sys.stdout.flush()
    return 1 if failed else 0


def run_table(cases, run, system, available=lambda need: None, folder_order=listing_order,
              matching=None):
    """Runs every case (or those `matching`, as runnable_cases chooses them);
    prints a line for each failure and a closing count.

    Returns the process exit status for the caller.
    """
    chosen, skipped = runnable_cases(cases, system, available, matching=matching)
    failed = 0
    for case in chosen:
        root = make_tree(case)
        try:
            result = result_of(run, case, root)
            failed += report(case, problems_of(case, root, result, folder_order))
        finally:
            remove_tree(root)
    return summary(len(chosen) - failed, failed, skipped)


def result_of(run, case, root):
    """What `run` gives for the case, or the timeout of a run that hung."""
    try:
        return run(case, root)
    except subprocess.TimeoutExpired as timed_out:
        return timed_out


def run_table_in_batches(cases, run_batch, system, make_root, batch_size,
                         available=lambda need: None, runs=lambda case: None,
                         folder_order=listing_order, shown_root=None, matching=None):
    """Like run_table, but hands `batch_size` cases at a time to `run_batch`.

    `make_root(index)` gives the empty folder for the index-th case of a
    batch; `shown_root(root)` what "{root}" stands for in its output.
    """
    chosen, skipped = runnable_cases(cases, system, available, runs, matching)
    failed = start = 0
    while start < len(chosen):
        batch = [(case, make_tree(case, make_root(index)))
                 for index, case in enumerate(chosen[start:start + batch_size])]
        results = run_batch(batch)
        for (case, root), result in zip(batch, results):
            shown = shown_root(root) if shown_root else None
            failed += report(case, problems_of(case, root, result, folder_order, shown))
        start += len(results)
    return summary(len(chosen) - failed, failed, skipped)
