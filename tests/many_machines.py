#!/usr/bin/env python3
"""The recipe of doc/many-machines.md, run as it is written, with GNU parallel.

    many_machines.py path/to/tarvik SOURCE_DIR

The page's shell blocks run in order in a temporary folder, with the tool
first on PATH, SERVERS=2/: (two shards at a time on this machine, no ssh)
and /srv/dos standing for a collection made here: marked and unmarked files
in folders, some with names that are not UTF-8, hold a newline or a
wildcard, or do not end in .COM. A single run over the whole find list is
the reference, and it must hold exactly the records the collection calls for:

  - the blocks of names (--pipe): the merged records equal the single run's,
    line for line as a set, from more than one shard, and the counts add up
    to its count;
  - the shards as files: with one shard's list replaced by a folder, which
    tarvik cannot read as a list, the run ends with that shard's status 2,
    which the job log holds; the rerun with --resume-failed runs exactly the
    shards that did not succeed, and then the merged records and the count
    are the single run's.

Without parallel or jq the test is skipped (status 77), unless CI is set to
true, when that is a failure.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "samples"))
from comfile import COMPACK, EXE2COM, com_image  # noqa: E402

SKIPPED = 77
SERVERS = "2/:"
COLLECTION_IN_PAGE = "/srv/dos"
BLOCK_IN_PAGE = "--block 1M"
BLOCK_HERE = "--block 200"  # a few names a block, so that the list makes several
FAILING_SHARD = "shard.aa"  # the first: the shards after it may not have started

MARKS = {"compack": b"\0" + COMPACK + b"\0", "exe2com": EXE2COM + b"\r\n$",
         "both": COMPACK + b"\0" + EXE2COM}


def collection_files():
    """(path, bytes, mark or None) for each file of the collection."""
    files = []
    for folder in (b"games", b"games/arcade", b"util", b"util/old/deep", b"caf\xe9", b"odd\nfolder"):
        for number, mark in enumerate((None, "compack", "exe2com", "both", None, "compack")):
            size = 400 + 97 * number + len(folder)
            payload = MARKS[mark] if mark else b""
            # A newline in a name in every folder: cut there, a list loses names.
            name = b"%s/F%s%d.COM" % (folder, b"\n" if number == 5 else b"", number)
            files.append((name, com_image(size, payload, gap=number), mark))
    # Names that are no patterns, no text and no .COM, each tested all the same.
    for name, mark in ((b"util/ST*.COM", "compack"), (b"util/Q?.COM", "both"),
                       (b"games/d\x81/X.COM", "exe2com"), (b"games/B\\S.COM", "compack"),
                       (b"games/-dash.com", "compack"), (b"util/PACKED.BIN", "both"),
                       (b"util/JUMPLESS.COM", None), (b"util/EMPTY.COM", None)):
        payload = com_image(333, MARKS[mark]) if mark else b""
        if name == b"util/JUMPLESS.COM":
            payload = com_image(333, MARKS["compack"], first=0x90)
        files.append((name, payload, mark))
    return files


def make_collection(root):
    for name, data, _ in collection_files():
        path = os.path.join(os.fsencode(root), name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def expected_records(root):
    """What a single run must give: a record for each marked file."""
    return sorted((os.fsencode(root) + b"/" + name, mark, len(data))
                  for name, data, mark in collection_files() if mark)


def read_page(source_dir):
    """The page's shell blocks, and the awk command its text gives for the failed shards."""
    with open(os.path.join(source_dir, "doc", "many-machines.md"), encoding="utf-8") as f:
        page = f.read()
    failed_shards = re.findall(r"`(awk [^`]*)`", page)
    return re.findall(r"^```sh\n(.*?)^```$", page, re.S | re.M), failed_shards


def records_of(lines):
    """Record lines as (path bytes, mark, size), sorted."""
    found = []
    for line in lines:
        record = json.loads(line)
        found.append((record["path"].encode("utf-8", "surrogateescape"),
                      record.get("mark"), record.get("size")))
    return sorted(found)


def split_output(data):
    """The record lines and the count records of one or more runs' output."""
    lines = data.splitlines()
    counts = [json.loads(line)["count"] for line in lines if line.startswith(b'{"count": ')]
    return sorted(line for line in lines if not line.startswith(b'{"count": ')), counts


def job_log(work):
    """Sequence number -> exit values, in the order the log has them."""
    log = {}
    with open(os.path.join(work, "shards.log"), encoding="utf-8") as f:
        for row in list(f)[1:]:
            fields = row.rstrip("\n").split("\t")
            log.setdefault(int(fields[0]), []).append(int(fields[6]))
    return log


def check(problems, what, got, want):
    if got != want:
        problems.append(f"{what}: got {got!r}, expected {want!r}")


def check_blocks(problems, run, pipe_run, single, count):
    """The list cut into blocks: the merged records are the single run's."""
    check(problems, "blocks: what the commands print", run(pipe_run), (0, b"%d\n" % count, b""))
    merged, counts = split_output(run.read("records.jsonl"))
    check(problems, "blocks: the merged records", merged, single)
    check(problems, "blocks: the records grep keeps",
          sorted(run.read("found.jsonl").splitlines()), single)
    check(problems, "blocks: the counts", sum(counts), count)
    if len(counts) < 2:
        problems.append(f"blocks: {len(counts)} shard(s), the list was not cut")


def check_shards(problems, run, blocks, failed_shards, single, count):
    """The shards as files: one fails, is logged, and the rerun finishes the rest."""
    cut_shards, shard_run, rerun, merge = blocks
    check(problems, "cutting the shards", run(cut_shards), (0, b"", b""))
    shards = [name for name in os.listdir(run.work) if name.startswith("shard.")]
    failing = os.path.join(run.work, FAILING_SHARD)
    kept = os.path.join(run.work, "kept list")  # out of the shards' wildcard
    os.rename(failing, kept)
    os.mkdir(failing)
    status, _, _ = run(shard_run)
    check(problems, "a failed shard: parallel's status", status, 2)
    first_log = job_log(run.work)
    check(problems, "a failed shard: its line in the job log", first_log.get(1), [2])
    check(problems, "a failed shard: the others in the job log",
          [seq for seq, values in first_log.items() if seq != 1 and values != [0]], [])
    status, out, err = run(failed_shards)
    check(problems, "a failed shard: what awk finds in the job log",
          (status, [line.split(b"\t")[0] for line in out.splitlines()], err), (0, [b"1"], b""))
    check(problems, "a failed shard: its record", run.read("out/1.jsonl"),
          b'{"path": "shard.aa", "error": "Can\'t read --files0-from"}\n')
    os.rmdir(failing)
    os.rename(kept, failing)

    status, _, _ = run(rerun)
    check(problems, "the rerun: status", status, 0)
    rerun_log = job_log(run.work)
    check(problems, "the rerun: the shards it ran",
          sorted(seq for seq, values in rerun_log.items()
                 if len(values) > len(first_log.get(seq, []))),
          sorted(seq for seq in range(1, len(shards) + 1) if first_log.get(seq) != [0]))
    check(problems, "the rerun: every shard has succeeded",
          sorted(seq for seq, values in rerun_log.items() if values[-1] == 0),
          list(range(1, len(shards) + 1)))

    check(problems, "merging: what the commands print", run(merge), (0, b"%d\n" % count, b""))
    check(problems, "merging: the records", sorted(run.read("found.jsonl").splitlines()), single)


class PageRunner:
    """Runs a piece of the page in the work folder, over the collection."""

    def __init__(self, work, env, root):
        self.work, self.env, self.root = work, env, root

    def __call__(self, text):
        script = text.replace(COLLECTION_IN_PAGE, self.root).replace(BLOCK_IN_PAGE, BLOCK_HERE)
        done = subprocess.run(["bash", "-c", "set -o pipefail\n" + script], cwd=self.work,
                              env=self.env, capture_output=True, timeout=300)
        return done.returncode, done.stdout, done.stderr

    def read(self, name):
        with open(os.path.join(self.work, name), "rb") as f:
            return f.read()


def main():
    tool = os.path.abspath(sys.argv[1])
    source_dir = os.path.abspath(sys.argv[2])
    missing = [program for program in ("parallel", "jq", "split") if shutil.which(program) is None]
    if missing:
        if os.environ.get("CI") == "true":
            sys.exit(f"FAIL missing: {', '.join(missing)}")
        print(f"SKIP many machines: no {', '.join(missing)}")
        return SKIPPED
    blocks, failed_shards = read_page(source_dir)
    if len(blocks) != 5 or len(failed_shards) != 1:
        sys.exit(f"FAIL doc/many-machines.md has {len(blocks)} shell blocks, not 5, "
                 f"and {len(failed_shards)} awk commands, not 1")
    problems = []
    with tempfile.TemporaryDirectory() as temp:
        root = os.path.join(temp, "collection")
        work = os.path.join(temp, "work")
        bin_dir = os.path.join(temp, "bin")
        for folder in (work, bin_dir, os.path.join(temp, ".parallel")):
            os.makedirs(folder)
        make_collection(root)
        os.symlink(tool, os.path.join(bin_dir, "tarvik"))
        # HOME is the temporary folder's, where parallel finds its notice read.
        open(os.path.join(temp, ".parallel", "will-cite"), "w").close()
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"], SERVERS=SERVERS,
                   HOME=temp)
        run = PageRunner(work, env, root)

        status, out, err = run(f"find {COLLECTION_IN_PAGE} -type f -print0"
                               " | tarvik --json --files0-from=-")
        single, single_counts = split_output(out)
        check(problems, "the single run's status and standard error", (status, err), (0, b""))
        check(problems, "the single run's records", records_of(single), expected_records(root))
        check(problems, "the single run's count", single_counts, [len(single)])
        count = single_counts[0] if single_counts else -1

        check_blocks(problems, run, blocks[0], single, count)
        check_shards(problems, run, blocks[1:], failed_shards[0], single, count)
    for problem in problems:
        print(problem)
    print("many machines:", "FAILED" if problems else "passed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
