"""A writer of TeleDisk (.td0) floppy images, for the tests: no tool at hand
writes them. Sectors are stored raw, as a repeated 2-byte pattern or run-length
coded; "advanced" images code everything after their header with LZSS and an
adaptive Huffman code (lzh_encode), matches found for real.

    image(disk, cylinders, heads, sectors, sector_bytes, advanced=False, ...)
"""
import struct

WINDOW = 4096
LOOKAHEAD = 60
THRESHOLD = 2
SYMBOLS = 256 - THRESHOLD + LOOKAHEAD
NODES = 2 * SYMBOLS - 1
ROOT = NODES - 1
REBUILD_AT = 0x8000
# How many values of a distance's upper 6 bits take a code of each length.
DISTANCE_GROUPS = [(1, 3), (3, 4), (8, 5), (12, 6), (24, 7), (16, 8)]


def crc16(data, crc=0):
    """TeleDisk's CRC-16: polynomial 0xA097, from 0, high bit first."""
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0xA097 if crc & 0x8000 else crc << 1) & 0xFFFF
    return crc


def distance_codes():
    codes = []
    start = 0  # in 8-bit space
    for values, bits in DISTANCE_GROUPS:
        for i in range(values):
            codes.append(((start >> (8 - bits)) + i, bits))
        start += values << (8 - bits)
    assert start == 256 and len(codes) == 64
    return codes


DISTANCE_CODES = distance_codes()


class Tree:
    """The adaptive Huffman tree both ends keep alike."""

    def __init__(self):
        self.count = [0] * (NODES + 1)
        self.child = [0] * NODES
        self.parent = [0] * (NODES + SYMBOLS)
        for s in range(SYMBOLS):
            self.count[s] = 1
            self.child[s] = s + NODES
            self.parent[s + NODES] = s
        first = 0
        for node in range(SYMBOLS, NODES):
            self.count[node] = self.count[first] + self.count[first + 1]
            self.child[node] = first
            self.parent[first] = self.parent[first + 1] = node
            first += 2
        self.count[NODES] = 0xFFFF
        self.parent[ROOT] = 0

    def code(self, symbol):
        """The bits of `symbol`'s code, root first."""
        bits = []
        node = self.parent[symbol + NODES]
        while True:
            bits.append(node & 1)
            node = self.parent[node]
            if node == ROOT:
                break
        return bits[::-1]

    def rebuild(self):
        count, child = self.count, self.child
        leaves = [(count[n], child[n]) for n in range(NODES) if child[n] >= NODES]
        nodes_count = [(c + 1) // 2 for c, _ in leaves]
        nodes_child = [ch for _, ch in leaves]
        first = 0
        while len(nodes_count) < NODES:
            total = nodes_count[first] + nodes_count[first + 1]
            at = len(nodes_count)
            while total < nodes_count[at - 1]:
                at -= 1
            nodes_count.insert(at, total)
            nodes_child.insert(at, first)
            first += 2
        self.count = nodes_count + [0xFFFF]
        self.child = nodes_child
        for node in range(NODES):
            below = self.child[node]
            self.parent[below] = node
            if below < NODES:
                self.parent[below + 1] = node

    def add(self, symbol):
        if self.count[ROOT] == REBUILD_AT:
            self.rebuild()
        count, child, parent = self.count, self.child, self.parent
        node = parent[symbol + NODES]
        while True:
            count[node] += 1
            counted = count[node]
            if counted > count[node + 1]:
                last = node + 1
                while counted > count[last + 1]:
                    last += 1
                count[node] = count[last]
                count[last] = counted
                moved = child[node]
                parent[moved] = last
                if moved < NODES:
                    parent[moved + 1] = last
                other = child[last]
                child[last] = moved
                parent[other] = node
                if other < NODES:
                    parent[other + 1] = node
                child[node] = other
                node = last
            node = parent[node]
            if node == 0:
                break


class BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.value = 0
        self.count = 0

    def put(self, value, bits):
        self.value = self.value << bits | value
        self.count += bits
        while self.count >= 8:
            self.count -= 8
            self.out.append(self.value >> self.count & 0xFF)
        self.value &= (1 << self.count) - 1

    def finish(self):
        if self.count:
            self.out.append(self.value << (8 - self.count) & 0xFF)
        return bytes(self.out)


def lzh_encode(data, chain=16):
    """TeleDisk's advanced coding of `data`: the window starts as spaces,
    and matches may reach back into them."""
    history = b" " * WINDOW + bytes(data)
    tree = Tree()
    bits = BitWriter()
    heads = {}
    position = WINDOW
    end = len(history)

    def remember(at):
        if at + 3 <= end:
            heads.setdefault(history[at:at + 3], []).append(at)

    for at in range(WINDOW - 3, WINDOW):  # the spaces just behind the start
        remember(at)
    while position < end:
        best_length, best_from = 0, 0
        limit = min(LOOKAHEAD, end - position)
        if limit > THRESHOLD:
            candidates = heads.get(history[position:position + 3], [])
            for start in reversed(candidates[-chain:]):
                if position - start > WINDOW:
                    break
                length = 0
                while length < limit and history[start + length] == history[position + length]:
                    length += 1
                if length > best_length:
                    best_length, best_from = length, start
                    if length == limit:
                        break
        if best_length > THRESHOLD:
            symbol = 256 - THRESHOLD - 1 + best_length
            for bit in tree.code(symbol):
                bits.put(bit, 1)
            tree.add(symbol)
            distance = position - best_from - 1
            code, code_bits = DISTANCE_CODES[distance >> 6]
            bits.put(code, code_bits)
            bits.put(distance & 0x3F, 6)
            step = best_length
        else:
            symbol = history[position]
            for bit in tree.code(symbol):
                bits.put(bit, 1)
            tree.add(symbol)
            step = 1
        for at in range(position, position + step):
            remember(at)
        position += step
    return bits.finish()


def rle_encode(sector):
    """Method 2: runs of a 2- or 4-byte pattern, literal stretches between."""
    out = bytearray()
    literal = bytearray()

    def flush():
        while literal:
            part = literal[:255]
            out.extend(b"\x00" + bytes([len(part)]) + part)
            del literal[:255]

    at = 0
    while at < len(sector):
        best = None
        for pattern_bytes in (2, 4):
            pattern = sector[at:at + pattern_bytes]
            if len(pattern) < pattern_bytes:
                continue
            repeats = 1
            while (repeats < 255 and sector[at + repeats * pattern_bytes:
                                             at + (repeats + 1) * pattern_bytes] == pattern):
                repeats += 1
            if repeats >= 3 and (best is None or repeats * pattern_bytes > best[1] * best[0]):
                best = (pattern_bytes, repeats)
        if best is None:
            literal.append(sector[at])
            at += 1
            continue
        flush()
        pattern_bytes, repeats = best
        out.extend(bytes([pattern_bytes // 2, repeats]) + sector[at:at + pattern_bytes])
        at += pattern_bytes * repeats
    flush()
    return bytes(out)


def pattern_encode(sector):
    """Method 1: (count, 2 bytes) entries, a run of each pair."""
    out = bytearray()
    at = 0
    while at < len(sector):
        pair = sector[at:at + 2]
        count = 1
        while sector[at + 2 * count:at + 2 * count + 2] == pair and count < 0xFFFF:
            count += 1
        out += struct.pack("<H", count) + pair
        at += 2 * count
    return bytes(out)


def best_encoding(sector):
    """The shortest of the three encodings: (method, bytes)."""
    if sector == bytes(len(sector)):
        return 1, pattern_encode(sector)
    choices = [(0, bytes(sector)), (2, rle_encode(sector))]
    pattern = pattern_encode(sector)
    if len(pattern) <= 16:
        choices.append((1, pattern))
    return min(choices, key=lambda choice: len(choice[1]))


def sector_record(cylinder, head, number, sector, size_code=None, flags=0, method=None):
    if size_code is None:
        size_code = (len(sector) // 128).bit_length() - 1
    crc = crc16(sector) & 0xFF if sector is not None else 0
    record = bytes([cylinder, head, number, size_code, flags, crc])
    if flags & 0x30:
        return record
    if method is None:
        method, coded = best_encoding(sector)
    else:
        coded = {0: bytes(sector), 1: pattern_encode(sector), 2: rle_encode(sector)}[method]
    return record + struct.pack("<H", len(coded) + 1) + bytes([method]) + coded


def track_record(cylinder, head, sectors):
    """A track header and its sector records (already made)."""
    assert len(sectors) < 255, "a count of 255 ends the tracks"
    header = bytes([len(sectors), cylinder, head])
    return header + bytes([crc16(header) & 0xFF]) + b"".join(sectors)


def header(advanced, sides=2, comment=False, version=0x15):
    fields = (b"td" if advanced else b"TD") + bytes([0, 0x2A, version, 0, 3,
                                                      0x80 if comment else 0, 0, sides])
    return fields + struct.pack("<H", crc16(fields))


def comment_block(text, when=(107, 3, 14, 12, 0, 0)):
    body = struct.pack("<H", len(text)) + bytes(when) + text
    return struct.pack("<H", crc16(body)) + body


def interleaved(count):
    """Sector numbers 1..count in the order of a 2:1 interleave."""
    return list(range(1, count + 1, 2)) + list(range(2, count + 1, 2))


def image(disk, cylinders, heads, sectors, sector_bytes, advanced=False, comment=None,
          method=None, edit=None, end=b"\xff"):
    """A .td0 of the plain disk `disk`, track by track, its sectors
    interleaved; `method` forces one encoding; `edit(cylinder, head,
    records)` may give other sector records for a track; `end` follows the
    last track."""
    parts = []
    for cylinder in range(cylinders):
        for head in range(heads):
            records = []
            for number in interleaved(sectors):
                at = ((cylinder * heads + head) * sectors + number - 1) * sector_bytes
                records.append(sector_record(cylinder, head, number, disk[at:at + sector_bytes],
                                             method=method))
            if edit is not None:
                records = edit(cylinder, head, records)
            parts.append(track_record(cylinder, head, records))
    tracks = b"".join(parts) + end
    body = (comment_block(comment) if comment is not None else b"") + tracks
    return header(advanced, heads, comment is not None) + (lzh_encode(body) if advanced
                                                           else body)
