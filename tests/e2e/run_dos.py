#!/usr/bin/env python3
"""The end-to-end table against TARVIK.COM under DOSBox:

    run_dos.py path/to/TARVIK.COM path/to/RUNCASE.COM path/to/LOWMEM.COM [--only WORD]

Each DOSBox start runs a batch of cases. The cases' trees lie in folders
T00, T01, ... of a host folder mounted as drive C:, beside the three
programs; RUNCASE.COM (tests/dos/runcase.cpp) runs each case from the
request written beside its results in C:\\R and keeps the streams and the
exit status there. A case may start C:\\LOWMEM.COM (tests/dos/lowmem.cpp),
which runs the tool in little memory. A floppy image made with mtools is drive A:. Output is
compared after CR LF is turned into "\\n"; a bare CR or LF fails the case.
Run as root, DOSBox runs as user nobody, so that file permissions hold.

Without the three programs, dosbox or mtools the table is skipped (exit
status 77), unless CI is set to true, when that is a failure. --only WORD
runs one format's cases (harness.py).
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import harness  # noqa: E402
from bounded_run import run_bounded  # noqa: E402
from cases import CASES, DOS_DISK, DOS_DISK_CUT_CHAINS, DOS_DISK_ENTRY_NAMES  # noqa: E402

SKIPPED = 77          # CTest's SKIP_RETURN_CODE for this table
BATCH_SIZE = 40       # cases per DOSBox start
BATCH_TIMEOUT = 300   # seconds one DOSBox start may take
TAIL_MAX = 127        # the bytes a DOS command tail holds, 4DOS and Windows 9x leaving out CR
DRIVE_ROOT = "C:\\"
BASE_ENVIRONMENT = {"COMSPEC": "Z:\\COMMAND.COM", "PATH": "Z:\\"}

CONFIG = """\
[sdl]
output=surface
[dosbox]
memsize=16
[cpu]
core=auto
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
disney=false
[sblaster]
sbtype=none
[gus]
gus=false
[midi]
mpu401=none
[autoexec]
"""


def tools_missing(programs):
    """Why the table cannot run here, or None."""
    unbuilt = [path for path in programs if not os.path.exists(path)]
    if unbuilt:
        return f"{', '.join(unbuilt)} not built (the CMake option TARVIK_DOS is off)"
    missing = [tool for tool in ("dosbox", "mformat", "mcopy", "mattrib", "mmd", "mshowfat")
               if shutil.which(tool) is None]
    return f"{', '.join(missing)} not installed" if missing else None


def make_disk(path):
    """The floppy image of DOS_DISK, its files in table order."""
    subprocess.run(["mformat", "-i", path, "-f", "1440", "-C", "::"], check=True)
    made = set()
    with tempfile.TemporaryDirectory() as scratch:
        for index, (name, (item, attributes)) in enumerate(DOS_DISK.items()):
            name = name.replace("\\", "/")  # as mtools writes paths
            parts = name.split("/")
            if isinstance(item, harness.Folder):
                parts.append("")  # the folder itself is made below
            for depth in range(1, len(parts)):
                folder = "/".join(parts[:depth])
                if folder not in made:
                    subprocess.run(["mmd", "-i", path, "::" + folder], check=True)
                    made.add(folder)
            if not isinstance(item, harness.Folder):
                source = os.path.join(scratch, str(index))
                with open(source, "wb") as f:
                    f.write(item.data)
                subprocess.run(["mcopy", "-i", path, source, "::" + name], check=True)
            if attributes:
                flags = ["+" + letter for letter in attributes]
                subprocess.run(["mattrib", "-i", path] + flags + ["::" + name], check=True)
    for name in DOS_DISK_CUT_CHAINS:
        cut_chain(path, name.replace("\\", "/"))
    for stand_in, entry_name in DOS_DISK_ENTRY_NAMES.items():
        rename_entry(path, stand_in, entry_name)


def rename_entry(path, stand_in, entry_name):
    """Gives the one directory entry of the image named `stand_in` the 8.3
    name `entry_name`, as the 11 bytes of the entry spell it."""
    base, _, extension = stand_in.partition(".")
    old = (base.ljust(8) + extension.ljust(3)).encode()
    with open(path, "r+b") as image:
        data = image.read()
        assert data.count(old) == 1, stand_in
        image.seek(data.index(old))
        image.write(entry_name)


FAT12_CHAIN_END = 0xFFF  # what a FAT12 entry holds for a file's last cluster
FAT12_LAST_CLUSTER = 0xFF6


def fat12_entry(fat, cluster):
    word = struct.unpack_from("<H", fat, cluster * 3 // 2)[0]
    return word >> 4 if cluster & 1 else word & 0xFFF


def set_fat12_entry(fat, cluster, value):
    offset = cluster * 3 // 2
    word = struct.unpack_from("<H", fat, offset)[0]
    word = (word & 0xF) | value << 4 if cluster & 1 else (word & 0xF000) | value
    struct.pack_into("<H", fat, offset, word)


def cut_chain(path, name):
    """Ends the FAT chain of `name` on the image after its first cluster and
    frees the rest; its directory entry keeps its size."""
    shown = subprocess.run(["mshowfat", "-i", path, "::" + name], check=True,
                           capture_output=True, text=True).stdout
    first = int(re.search(r"<(\d+)", shown).group(1))
    with open(path, "r+b") as image:
        boot = image.read(512)
        sector_size, reserved = struct.unpack_from("<HxH", boot, 11)
        fats, fat_sectors = boot[16], struct.unpack_from("<H", boot, 22)[0]
        for copy in range(fats):
            offset = (reserved + copy * fat_sectors) * sector_size
            image.seek(offset)
            fat = bytearray(image.read(fat_sectors * sector_size))
            cluster, value = first, FAT12_CHAIN_END
            while 2 <= cluster <= FAT12_LAST_CLUSTER:
                following = fat12_entry(fat, cluster)
                set_fat12_entry(fat, cluster, value)
                cluster, value = following, 0
            image.seek(offset)
            image.write(fat)


def folder_order(folder):
    """DOSBox lists a host folder sorted by name."""
    return sorted(os.listdir(os.fsencode(folder)), key=bytes.upper)


def dos_root(root):
    """The DOS path of a case's root folder, C:\\Tnn."""
    return DRIVE_ROOT + os.path.basename(root)


def substitute(text, root):
    return text.replace("{root}", dos_root(root))


def quoted(word):
    return b'"' + word + b'"' if word == b"" or b" " in word or b"\t" in word else word


def command_tail(case, root_text):
    """The tool's command tail, "{root}" standing for `root_text`; a word
    given as bytes keeps them (a name in the disk's code page)."""
    words = [word if isinstance(word, bytes) else word.encode() for word in case.get("args", [])]
    return b" ".join(quoted(word.replace(b"{root}", root_text.encode())) for word in words)


def runs_here(case):
    length = len(command_tail(case, DRIVE_ROOT + "Tnn"))
    if length > TAIL_MAX:
        return f"its command tail of {length} bytes does not fit DOS's {TAIL_MAX}"
    return None


# Run as root, DOSBox itself runs as user nobody, so that a host file without
# read permission is one DOS cannot open.
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]


def as_nobody():
    return os.geteuid() == 0


def available(need):
    if need == "unprivileged" and as_nobody() and shutil.which("setpriv") is None:
        return "running as root and setpriv is missing"
    if need == "stdout_full":
        return "DOS has no device that is always full"
    return None


def environment(case, root):
    variables = dict(BASE_ENVIRONMENT)
    for key, value in case.get("env", {}).items():
        if value is None:
            variables.pop(key, None)
        else:
            variables[key] = substitute(value, root)
    return b"".join(f"{key}={value}".encode() + b"\0" for key, value in variables.items())


def program_for(case, root, drive):
    """The DOS path the tool is started as, copied there when not the default."""
    program = substitute(case.get("argv0", DRIVE_ROOT + "TARVIK.COM"), root)
    host = os.path.join(drive, *program[len(DRIVE_ROOT):].split("\\"))
    if not os.path.exists(host):
        os.makedirs(os.path.dirname(host), exist_ok=True)
        shutil.copyfile(os.path.join(drive, "TARVIK.COM"), host)
    return program


def write_request(case, root, drive, base):
    tail = command_tail(case, dos_root(root))
    request = (program_for(case, root, drive).encode() + b"\0" + tail + b"\0"
               + case.get("capture", "files").encode() + b"\0" + case.get("keys", "").encode()
               + b"\0" + environment(case, root) + b"\0")
    with open(os.path.join(drive, "R", base + ".IN"), "wb") as f:
        f.write(request)


def batch_lines(case, root, base):
    """The batch lines of one case; one with "floppy_cwd" runs with A: current,
    in that folder of it, which is A:'s current folder again afterwards."""
    run = f"C:\\RUNCASE.COM C:\\R\\{base}"
    if "floppy_cwd" in case:
        return ["A:", "cd " + case["floppy_cwd"], run, "cd \\", "C:"]
    folder = os.path.join(os.path.basename(root), case.get("cwd", ""))
    return ["C:", "cd \\" + folder.rstrip("/").replace("/", "\\"), run]


def text_of(data):
    """DOS text as the table writes it: CR LF as "\\n"; a bare CR or LF is marked."""
    if b"\r" in data.replace(b"\r\n", b"") or b"\n" in data.replace(b"\r\n", b""):
        data += b"<a bare CR or LF>"
    return data.replace(b"\r\n", b"\n")


def result_file(drive, base, extension):
    """What RUNCASE wrote to C:\\R\\BASE.EXTENSION, or None."""
    path = os.path.join(drive, "R", base + extension)
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def read_result(drive, base):
    status_text = result_file(drive, base, ".ST")
    stdout = result_file(drive, base, ".OUT") or b""
    stderr = result_file(drive, base, ".ERR") or b""
    if status_text is None:
        return stdout, stderr + b"<RUNCASE left no status>", None
    if status_text.startswith(b"E"):
        return stdout, stderr + b"<RUNCASE failed at step " + status_text[1:] + b">", None
    return text_of(stdout), text_of(stderr), int(status_text)


def make_batch_runner(work, disk):
    def run_batch(batch):
        drive = os.path.join(work, "C")
        lines = [f"mount c {drive}", f"imgmount a {disk} -t floppy"]
        for index, (case, root) in enumerate(batch):
            base = "%02d" % index
            write_request(case, root, drive, base)
            lines += batch_lines(case, root, base)
        config = os.path.join(work, "dosbox.conf")
        with open(config, "w") as f:
            f.write(CONFIG + "\n".join(lines + ["exit"]) + "\n")
        home = os.path.join(work, "home")  # where DOSBox keeps its own settings
        os.makedirs(home, mode=0o777, exist_ok=True)
        os.chmod(home, 0o777)
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=home)
        prefix = NOBODY if as_nobody() and shutil.which("setpriv") else []
        try:
            # Started in `work`: nobody may not reach the folder the table runs from.
            run_bounded(prefix + ["dosbox", "-conf", config], BATCH_TIMEOUT, env=env, cwd=work,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except subprocess.TimeoutExpired as timed_out:
            return results_until_hung(drive, len(batch), timed_out)
        return [read_result(drive, "%02d" % index) for index in range(len(batch))]
    return run_batch


def results_until_hung(drive, count, timed_out):
    """The results of a batch that DOSBox did not end: those of the cases
    that ended, then `timed_out`, with what it wrote, for the one that had
    not (the rest never started)."""
    results = []
    for index in range(count):
        base = "%02d" % index
        if result_file(drive, base, ".ST") is None:
            timed_out.output = result_file(drive, base, ".OUT")
            timed_out.stderr = result_file(drive, base, ".ERR")
            return results + [timed_out]
        results.append(read_result(drive, base))
    print(f"DOSBox did not end within {BATCH_TIMEOUT} seconds after its last case")
    return results


def new_drive(work, programs):
    """An empty drive C: holding the programs, for the next batch."""
    drive = os.path.join(work, "C")
    shutil.rmtree(drive, ignore_errors=True)
    os.makedirs(os.path.join(drive, "R"))
    os.chmod(os.path.join(drive, "R"), 0o777)  # DOSBox may run as nobody
    for name, path in programs.items():
        shutil.copyfile(path, os.path.join(drive, name))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("programs", nargs=3)
    parser.add_argument("--only", metavar="WORD")
    options = parser.parse_args()
    programs = {name: os.path.abspath(path)
                for name, path in zip(("TARVIK.COM", "RUNCASE.COM", "LOWMEM.COM"),
                                      options.programs)}
    missing = tools_missing(programs.values())
    if missing:
        if os.environ.get("CI") == "true":
            print(f"FAIL the DOS table cannot run: {missing}")
            sys.exit(1)
        print(f"SKIP the DOS table: {missing}")
        sys.exit(SKIPPED)
    work = tempfile.mkdtemp(prefix="tarvik-dos-")
    os.chmod(work, 0o755)
    try:
        disk = os.path.join(work, "A.IMG")
        make_disk(disk)
        os.chmod(disk, 0o666)

        def make_root(index):
            if index == 0:
                new_drive(work, programs)
            root = os.path.join(work, "C", "T%02d" % index)
            os.makedirs(root)
            return root

        status = harness.run_table_in_batches(
            CASES, make_batch_runner(work, disk), "dos", make_root, BATCH_SIZE,
            available=available, runs=runs_here, folder_order=folder_order,
            shown_root=lambda root: "C:/" + os.path.basename(root), matching=options.only)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(status)


if __name__ == "__main__":
    main()
