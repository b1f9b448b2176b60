#!/usr/bin/env python3
"""Checks that the source keeps the order of rooms that doc/ARCHITECTURE.md gives.

    room_order.py SOURCE_DIR

Each quoted #include of a room's sources must name a header of the same room or of one
listed below it; platform/<system> counts as the port, platform. Where the page orders a
room's folders too (container/images/ over container/disks/ ...), a source in one of them
includes no header of a folder listed above it (the room's own files stand outside that
order). detect/ includes no header of ours but its own, and no source outside detect/
compares a byte with the jump (0xE9). Prints each breach and exits 1, or exits 0 in silence.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
JUMP_COMPARED = re.compile(r'[!=]=\s*(?:ENTRY_BYTE|0x[eE]9)\b|\b(?:ENTRY_BYTE|0x[eE]9)\s*[!=]=')
ROOM_ROW = re.compile(r'^\| `([a-z]+)/` \|', re.M)
FOLDER_ROW = re.compile(r'^\| `([a-z]+/[a-z]+)/` \|', re.M)
SOURCE_SUFFIXES = (".h", ".cpp", ".c")


def room_of(path):
    return path.split("/")[0]


def folder_of(path):
    """A room's folder that `path` lies in ("container/disks"), or None."""
    parts = path.split("/")
    return "/".join(parts[:2]) if len(parts) > 2 else None


def main():
    root = sys.argv[1]
    with open(os.path.join(root, "doc", "ARCHITECTURE.md")) as page:
        text = page.read()
    # container/ stands again at the head of its own folders' table.
    order = list(dict.fromkeys(ROOM_ROW.findall(text)))
    rank = {room: i for i, room in enumerate(order)}
    folder_rank = {folder: i for i, folder in enumerate(FOLDER_ROW.findall(text))}
    ordered_rooms = {room_of(folder) for folder in folder_rank}
    sources = []
    for room in order:
        for folder, _, names in os.walk(os.path.join(root, room)):
            sources += [os.path.relpath(os.path.join(folder, name), root)
                        for name in names if name.endswith(SOURCE_SUFFIXES)]
    headers = {}
    for path in sources:
        headers.setdefault(os.path.basename(path), []).append(path)
    breaches = []
    for path in sorted(sources):
        with open(os.path.join(root, path), errors="replace") as source:
            text = source.read()
        room = room_of(path)
        for included in INCLUDE.findall(text):
            found = headers.get(os.path.basename(included), [])
            beside = [h for h in found if os.path.dirname(h) == os.path.dirname(path)]
            for header in beside or found:
                target = room_of(header)
                if room == "detect" and header != "detect/stub_mark.h":
                    breaches.append("%s includes %s: the rule reads nothing" % (path, header))
                elif target != room and rank[target] < rank[room]:
                    breaches.append("%s includes %s, a room above it" % (path, header))
                elif (target == room and room in ordered_rooms and folder_of(path) in folder_rank
                      and folder_of(header) in folder_rank
                      and folder_rank[folder_of(header)] < folder_rank[folder_of(path)]):
                    breaches.append("%s includes %s, a folder above it" % (path, header))
        if room in ordered_rooms and folder_of(path) is not None \
                and folder_of(path) not in folder_rank:
            breaches.append("%s lies in a folder doc/ARCHITECTURE.md does not order" % path)
        if room != "detect":
            for match in JUMP_COMPARED.finditer(text):
                line = text.count("\n", 0, match.start()) + 1
                breaches.append("%s:%d compares a byte with the jump" % (path, line))
    if len(order) < 2:
        breaches.append("doc/ARCHITECTURE.md lists no rooms")
    for breach in breaches:
        print(breach)
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main())
