#!/usr/bin/env python3
"""Writes the sample .COM files into the folder given as the only argument."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from comfile import COMPACK, EXE2COM, com_image  # noqa: E402

SAMPLES = {
    "PACKED.COM": com_image(3000, b"\0" + COMPACK + b"\0", gap=40),
    "CONVERT.COM": com_image(1800, EXE2COM + b"\r\n$", gap=8),
    "BOTH.COM": com_image(5000, COMPACK + b"\0" + EXE2COM, gap=1),
    "PLAIN.COM": com_image(700),
    "NOJUMP.COM": com_image(2000, COMPACK, gap=10, first=0x4D),
    "HELLO.TXT": b"Not a program: only .COM files are examined.\r\n",
}


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in SAMPLES.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
