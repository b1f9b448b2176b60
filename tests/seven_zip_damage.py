#!/usr/bin/env python3
"""Damage in a solid 7z keeps what came before it: seven_zip_damage.py TARVIK

A solid 7z of three marked .COM files between three texts (about 10 KB), made
by 7z, has one byte of its packed stream flipped at 23 places in turn. For
each, `7z t` names the entries it finds damaged; every marked entry before
the first of them must be listed by `tarvik -a` as marked, and the archive
must not pass in silence: tarvik reports an entry it cannot open or the
archive it cannot read.
"""
import os
import random
import re
import subprocess
import sys
import tempfile

MARK = b"!too short memories"
FLIPS = 23


def make_archive(folder):
    rng = random.Random(9)
    names = []
    for i, kind in enumerate("CTCTCT"):
        if kind == "C":
            body = b"\xe9" + bytes(rng.randrange(0, 40) for _ in range(2500)) + MARK
            name = "%c%d.COM" % (65 + i, i)
        else:
            words = [b"alpha", b"beta", b"disk", b"tool", b"gamma"]
            body = b" ".join(rng.choice(words) for _ in range(3000))
            name = "%c%d.TXT" % (65 + i, i)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(body)
        names.append(name)
    subprocess.run(["7z", "a", "-bd", "-ms=on", "-mqs=off", "s.7z"] + names, cwd=folder,
                   check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(folder, "s.7z"), "rb") as f:
        return f.read(), names


def main():
    tarvik = os.path.abspath(sys.argv[1])
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        data, order = make_archive(folder)
        packed = int.from_bytes(data[12:20], "little")
        damaged = os.path.join(folder, "x.7z")
        for flip in range(FLIPS):
            at = 32 + packed * (flip + 1) // (FLIPS + 1)
            flipped = bytearray(data)
            flipped[at] ^= 0x55
            with open(damaged, "wb") as f:
                f.write(flipped)
            tested = subprocess.run(["7z", "t", damaged], capture_output=True, text=True)
            said = tested.stdout + tested.stderr
            bad = [name for name in order if re.search(r"ERROR: .*" + re.escape(name), said)]
            first = order.index(bad[0]) if bad else len(order)
            intact = [name.lower() for name in order[:first] if name.endswith(".COM")]
            run = subprocess.run([tarvik, "-a", "x.7z"], cwd=folder, capture_output=True, timeout=60)
            out, err = run.stdout.decode(), run.stderr.decode()
            lost = [name for name in intact
                    if not re.search(r"^x\.7z\{%s\} +\(compack-ed\)$" % re.escape(name), out, re.M)]
            silent = bad and "can't be" not in err
            if lost or silent:
                failures += 1
                print("byte %d flipped: 7z t blames %s; lost %s%s" % (
                    at, bad, lost, "; no damage reported" if silent else ""))
    print("%d of %d flips keep every intact entry before the damage" % (FLIPS - failures, FLIPS))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
