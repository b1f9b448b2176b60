#!/usr/bin/env python3
"""Makes the streams ppmd7_test and bcj2_test decode: seven_zip_coder_fixtures.py FOLDER.

Each case is packed by 7z into a .7z of one folder with a plain header,
whose streams are then taken out (only as much of the header is read as
that needs):
- ppmd_NAME.original, ppmd_NAME.ppmd (the packed stream) and
  ppmd_NAME.properties (the coder's 5 property bytes);
- bcj2_NAME.original, bcj2_NAME.main, bcj2_NAME.call, bcj2_NAME.jump (the
  LZMA or LZMA2 coders' outputs, decoded with Python's lzma) and
  bcj2_NAME.range (packed as it lies).
"""
import lzma
import os
import random
import shutil
import subprocess
import sys

out = sys.argv[1]
shutil.rmtree(out, ignore_errors=True)
os.makedirs(out)
rng = random.Random(7)

PPMD_ID = bytes([0x03, 0x04, 0x01])
BCJ2_ID = bytes([0x03, 0x03, 0x01, 0x1B])
LZMA_ID = bytes([0x03, 0x01, 0x01])
LZMA2_ID = bytes([0x21])


def text_like(size):
    words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
             for _ in range(3000)]
    parts = []
    length = 0
    while length < size:
        word = rng.choice(words[:rng.choice([50, 300, 3000])])
        parts.append(word + ("\n" if rng.random() < 0.08 else " "))
        length += len(word) + 1
    return "".join(parts).encode()[:size]


def code_like(size):
    """x86-looking routines: calls, jumps and conditional jumps among other bytes, runs, tables."""
    data = bytearray()
    while len(data) < size:
        pick = rng.random()
        if pick < 0.35:
            # A call or jump to one of a few hundred routines: what BCJ2 converts.
            opcode = rng.choice([b"\xE8", b"\xE9", b"\x0F" + bytes([0x80 | rng.randrange(16)])])
            target = rng.randrange(300) * 64
            data += opcode + ((target - len(data) - len(opcode) - 4) & 0xFFFFFFFF).to_bytes(4, "little")
        elif pick < 0.45:
            # Opcodes and near-opcodes with no target after them.
            data += bytes([rng.choice([0xE8, 0xE9, 0x0F, 0x80, 0x8F, 0xE8])])
        elif pick < 0.75:
            data += bytes(rng.choice([0x55, 0x89, 0xE5, 0x8B, 0x45, 0xC3, 0x90, 0x48, 0x83, 0xEC])
                          for _ in range(rng.randint(1, 12)))
        elif pick < 0.9:
            data += bytes([rng.choice([0, 0xFF, 0xCC])]) * rng.randint(1, 30)
        else:
            data += rng.randbytes(rng.randint(1, 40))
    return bytes(data[:size])


def reader(data, at):
    """A cursor over the header's bytes with 7z's numbers."""
    state = {"at": at}

    def byte():
        value = data[state["at"]]
        state["at"] += 1
        return value

    def number():
        first = byte()
        value = 0
        for i in range(8):
            if first & (0x80 >> i) == 0:
                return value | (first & ((0x80 >> i) - 1)) << (8 * i)
            value |= byte() << (8 * i)
        return value

    def take(count):
        value = data[state["at"]:state["at"] + count]
        state["at"] += count
        return value

    return byte, number, take


def folder_of(archive):
    """The archive's one folder: its pack streams' bytes, coders, bind pairs, packed inputs and
    unpack sizes."""
    with open(archive, "rb") as f:
        data = f.read()
    assert data[:6] == b"7z\xBC\xAF\x27\x1C"
    next_offset = int.from_bytes(data[12:20], "little")
    byte, number, take = reader(data, 32 + next_offset)
    assert byte() == 0x01, "a plain header (-mhc=off)"
    assert byte() == 0x04, "main streams"
    assert byte() == 0x06, "pack info"
    pack_position = number()
    pack_sizes = [0] * number()
    assert byte() == 0x09
    pack_sizes = [number() for _ in pack_sizes]
    assert byte() == 0x00
    assert byte() == 0x07, "unpack info"
    assert byte() == 0x0B
    assert number() == 1, "one folder (-ms=off, one file)"
    assert byte() == 0
    coders = []
    for _ in range(number()):
        flags = byte()
        coder_id = take(flags & 0x0F)
        ins, outs = (number(), number()) if flags & 0x10 else (1, 1)
        properties = take(number()) if flags & 0x20 else b""
        coders.append({"id": coder_id, "ins": ins, "outs": outs, "properties": properties})
    total_ins = sum(c["ins"] for c in coders)
    total_outs = sum(c["outs"] for c in coders)
    binds = {}
    for _ in range(total_outs - 1):
        in_index = number()
        binds[in_index] = number()
    packed = [i for i in range(total_ins) if i not in binds]
    if len(packed) > 1:
        packed = [number() for _ in packed]
    assert byte() == 0x0C
    unpack_sizes = [number() for _ in range(total_outs)]
    streams = []
    at = 32 + pack_position
    for size in pack_sizes:
        streams.append(data[at:at + size])
        at += size
    return streams, coders, binds, packed, unpack_sizes


def pack(name, data, options, original_name):
    original = os.path.join(out, name + ".original")
    with open(original, "wb") as f:
        f.write(data)
    # 7z decides by the name whether to add an x86 filter (unless -mf=off).
    source = os.path.join(out, original_name)
    shutil.copyfile(original, source)
    archive = os.path.join(out, name + ".7z")
    subprocess.run(["7z", "a", "-t7z", "-mhc=off", "-ms=off", *options, archive, source],
                   check=True, stdout=subprocess.DEVNULL)
    os.remove(source)
    return folder_of(archive)


def write(name, suffix, data):
    with open(os.path.join(out, name + "." + suffix), "wb") as f:
        f.write(data)


# name: (bytes, order, memory as 7z takes it)
PPMD_CASES = {
    "one_byte": (b"A", 6, "16m"),
    "text_o2": (text_like(300000), 2, "1m"),
    "text_o6": (text_like(500000), 6, "16m"),
    "text_o32": (text_like(200000), 32, "64m"),
    "code_o8": (code_like(400000), 8, "4m"),
    "random_o4": (rng.randbytes(100000), 4, "1m"),
    # Far more than the memory holds: the model fills it and starts again,
    # many times, through every path of its allocator.
    "full_text_o16": (text_like(3000000), 16, "64k"),
    "full_code_o24": (code_like(1500000), 24, "192k"),
    "full_mixed_o5": (text_like(400000) + rng.randbytes(200000) + code_like(400000), 5, "1m"),
}

for name, (data, order, memory) in PPMD_CASES.items():
    name = "ppmd_" + name
    streams, coders, _, _, unpack_sizes = pack(
        name, data, ["-mf=off", f"-m0=PPMd:o={order}:mem={memory}"], "data.bin")
    assert len(coders) == 1 and coders[0]["id"] == PPMD_ID, coders
    assert coders[0]["properties"][0] == order
    assert unpack_sizes == [len(data)]
    write(name, "ppmd", streams[0])
    write(name, "properties", coders[0]["properties"])


def lzma_raw(coder, coded, size):
    properties = coder["properties"]
    if coder["id"] == LZMA2_ID:
        # The dictionary as 2 or 3 times a power of two.
        dictionary = (2 | properties[0] & 1) << (properties[0] // 2 + 11)
        codec = {"id": lzma.FILTER_LZMA2, "dict_size": dictionary}
    else:
        value = properties[0]
        codec = {"id": lzma.FILTER_LZMA1, "lc": value % 9, "lp": value // 9 % 5, "pb": value // 45,
                 "dict_size": int.from_bytes(properties[1:5], "little")}
    decoder = lzma.LZMADecompressor(format=lzma.FORMAT_RAW, filters=[codec])
    return decoder.decompress(coded, size)


BCJ2_OPTIONS = ["-mf=off", "-m0=BCJ2", "-m1=LZMA:d=1m", "-m2=LZMA", "-m3=LZMA", "-mb0:1",
                "-mb0s1:2", "-mb0s2:3"]
with open("/bin/ls", "rb") as f:
    real_program = f.read()
# name: (bytes, 7z's options, the name 7z packs it under)
BCJ2_CASES = {
    "one_byte": (b"\xE8", BCJ2_OPTIONS, "program.bin"),
    "no_branches": (text_like(20000), BCJ2_OPTIONS, "program.bin"),
    "code": (code_like(600000), BCJ2_OPTIONS, "program.bin"),
    "program": (real_program, BCJ2_OPTIONS, "program.bin"),
    # Past 16 MiB: targets and positions in the top byte too.
    "far": (code_like(17 << 20), BCJ2_OPTIONS, "program.bin"),
    # What 7z chooses itself for a program at its strongest: LZMA2 for the
    # main stream.
    "program_ultra": (real_program, ["-mx=9"], "program.exe"),
}

for name, (data, options, original_name) in BCJ2_CASES.items():
    name = "bcj2_" + name
    streams, coders, binds, packed, unpack_sizes = pack(name, data, options, original_name)
    # 7z lists the coders from the last applied; each here has one output.
    bcj2 = [c["id"] for c in coders].index(BCJ2_ID)
    assert coders[bcj2]["ins"] == 4 and all(c["outs"] == 1 for c in coders), coders
    assert all(c["id"] in (LZMA_ID, LZMA2_ID) for i, c in enumerate(coders) if i != bcj2)
    assert unpack_sizes[bcj2] == len(data)
    first_in = [sum(c["ins"] for c in coders[:i]) for i in range(len(coders))]
    for number, suffix in enumerate(["main", "call", "jump", "range"]):
        bcj2_in = first_in[bcj2] + number
        if bcj2_in in binds:
            coder = binds[bcj2_in]  # one output each: the output's index is the coder's
            stream = streams[packed.index(first_in[coder])]
            write(name, suffix, lzma_raw(coders[coder], stream, unpack_sizes[coder]))
        else:
            write(name, suffix, streams[packed.index(bcj2_in)])
