#!/usr/bin/env python3
"""Makes the streams teledisk_lzh_test decodes: teledisk_fixtures.py FOLDER.

Each NAME gets NAME.raw (the bytes, from a fixed seed) and NAME.lzh (the
tests' own TeleDisk advanced coding of them, tests/encoders/teledisk.py).
"""
import os
import random
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "encoders"))
import teledisk  # noqa: E402

out = sys.argv[1]
shutil.rmtree(out, ignore_errors=True)
os.makedirs(out)
rng = random.Random(28)


def text_like(size):
    words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
             for _ in range(2000)]
    text = []
    length = 0
    while length < size:
        word = rng.choice(words[:rng.choice([40, 300, 2000])])
        text.append(word + ("\r\n" if rng.random() < 0.08 else " "))
        length += len(word) + 1
    return "".join(text).encode()[:size]


far_block = rng.randbytes(3500)
FIXTURES = {
    # Literals and matches mixed, long enough for the tree to be rebuilt.
    "text": text_like(120000),
    # Runs: the longest matches, one byte back.
    "zeros": bytes(70000),
    # Literals only, past two rebuilds of the tree.
    "random": rng.randbytes(60000),
    # Matches from 3,500 back: the window's far half.
    "far": far_block * 4,
    # Matches into the spaces the window starts with.
    "spaces": b" " * 100 + b"DIR" + b" " * 61 + text_like(2000),
    "one": b"A",
}
for name, data in FIXTURES.items():
    with open(os.path.join(out, name + ".raw"), "wb") as f:
        f.write(data)
    with open(os.path.join(out, name + ".lzh"), "wb") as f:
        f.write(teledisk.lzh_encode(data))
