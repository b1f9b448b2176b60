"""The end-to-end cases of TeleDisk images (.td0): FAT floppies made with
mkfs.fat and mtools, written as TeleDisk images by the tests' own encoder
(tests/encoders/teledisk.py), whole and in damaged forms."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "encoders"))
import teledisk  # noqa: E402
from comfile import COMPACK, EXE2COM, com_image  # noqa: E402
from containers import entry_line, unreadable, zip_of  # noqa: E402
from harness import File  # noqa: E402

C = b"(compack-ed)"
E = b"(exe2com-ed)"
B = b"(exe2com-ed and compack-ed)"
PAC = com_image(3000, COMPACK, gap=100)
BOTH = com_image(800, COMPACK + b"\0" + EXE2COM, gap=3)
EXE2 = com_image(1500, EXE2COM)


def fat_floppy(kilobytes, geometry=()):
    """A FAT floppy of `kilobytes` (`geometry` the words for mkfs.fat)
    holding PAC.COM, a ZIP and GAMES/B.COM, and its geometry as its boot
    sector gives it: (bytes, cylinders, heads, sectors per track)."""
    work = tempfile.mkdtemp(prefix="tarvik-teledisk-")
    try:
        disk = os.path.join(work, "disk.img")
        subprocess.run(["mkfs.fat", *geometry, "-C", disk, str(kilobytes)], check=True,
                       stdout=subprocess.DEVNULL)
        for name, data in (("PAC.COM", PAC), ("ARC.ZIP", zip_of([("EXE2.COM", EXE2)])),
                           ("B.COM", BOTH)):
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
        subprocess.run(["mcopy", "-i", disk, os.path.join(work, "PAC.COM"),
                        os.path.join(work, "ARC.ZIP"), "::"], check=True)
        subprocess.run(["mmd", "-i", disk, "::GAMES"], check=True)
        subprocess.run(["mcopy", "-i", disk, os.path.join(work, "B.COM"), "::GAMES/B.COM"],
                       check=True)
        with open(disk, "rb") as f:
            data = f.read()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    sectors, heads = struct.unpack_from("<HH", data, 24)
    return data, len(data) // (512 * sectors * heads), heads, sectors


# The check value of CRC-16/TELEDISK in the catalogues of CRCs: the
# encoder's CRC, and so each image's, is TeleDisk's.
assert teledisk.crc16(b"123456789") == 0x0FB3

FLOPPY = fat_floppy(360)
ENTRIES = [(b"pac.com", C), (b"arc.zip:exe2.com", E), (b"games/b.com", B)]


def image(floppy=FLOPPY, **options):
    disk, cylinders, heads, sectors = floppy
    return teledisk.image(disk, cylinders, heads, sectors, 512, **options)


def first_track(change):
    """An edit that lets `change(records)` give the first track's records."""
    return lambda cylinder, head, records: change(records) if cylinder == head == 0 else records


def header_changed(td0, at, value):
    """The image with header byte `at` set to `value`, its CRC made again."""
    fields = bytearray(td0[:10])
    fields[at] = value
    return bytes(fields) + struct.pack("<H", teledisk.crc16(fields)) + td0[12:]


def flipped(data, at):
    return data[:at] + bytes([data[at] ^ 0xFF]) + data[at + 1:]


BOOT = FLOPPY[0][:512]
GARBAGE = bytes(range(256)) * 2
# The root folder's first sector, on the first track: after the boot
# sector and the FATs (a floppy's boot sector itself is not needed).
ROOT_NUMBER = 1 + struct.unpack_from("<H", BOOT, 14)[0] + BOOT[16] * struct.unpack_from(
    "<H", BOOT, 22)[0]
PLAIN = image()
ADVANCED = image(advanced=True, comment=b"made by the tests\0two lines\0")


def unallocated(sector_bytes):
    """An edit that records the zeros sectors without data, as TeleDisk
    stores those DOS's table gives as free."""
    zeros = struct.pack("<HBH2s", 5, 1, sector_bytes // 2, b"\0\0")  # as a pattern
    return lambda cylinder, head, records: [
        record[:4] + b"\x10" + record[5:6] if record[6:] == zeros else record for record in records]


UNALLOCATED = image(edit=unallocated(512))
LARGEST_SECTOR = 8192


def in_largest_sectors(edit):
    """The floppy's bytes in sectors of the largest size, 9 a track on one side."""
    return teledisk.image(FLOPPY[0], len(FLOPPY[0]) // (9 * LARGEST_SECTOR), 1, 9, LARGEST_SECTOR,
                          edit=edit)


# The root folder's sector recorded again, empty, and data outside any sector.
TWICE = image(edit=first_track(lambda records: records + [
    teledisk.sector_record(0, 0, ROOT_NUMBER, bytes(512)),
    teledisk.sector_record(0, 0, 100, GARBAGE, flags=0x40)]))
LAST_TRACK_AT = len(PLAIN) - 1
BODY_BYTES_MAX = 8 << 20  # what an image's records may take after its header


def with_body(size):
    """The plain image with a track of records standing for no sector put
    before its end, each a 128-byte sector coded as long as it can be (empty
    literal stretches, then one of 128 bytes), so that everything after the
    header takes `size` bytes."""
    left = size - (len(PLAIN) - 12) - 4
    shortest = 6 + 3 + 130  # a record's header, its data's header, the one stretch
    count = -(-left // (shortest + 2 * 32700))
    if (left - count * shortest) % 2:
        count += 1  # each record's size is odd
    spare = (left - count * shortest) // 2  # empty stretches, 2 bytes each
    records = []
    for number in range(count):
        empty = spare // count + (number < spare % count)
        block = b"\0\0" * empty + b"\0\x80" + bytes(128)
        records.append(bytes([0, 0, number, 0, 0x40, 0]) + struct.pack("<HB", len(block) + 1, 2)
                       + block)
    track = teledisk.track_record(0, 0, records)
    assert len(track) == left + 4
    return PLAIN[:LAST_TRACK_AT] + track + PLAIN[LAST_TRACK_AT:]


RECORDS_MAX = 16384
TRACKS_MAX = 512
PLAIN_RECORDS = FLOPPY[1] * FLOPPY[2] * FLOPPY[3]
PLAIN_TRACKS = FLOPPY[1] * FLOPPY[2]


def with_tracks(records_per_track):
    """The plain image with tracks of records of the first sector again,
    without data, put before its end: a track for each count given."""
    tracks = b"".join(teledisk.track_record(0, 0, [bytes([0, 0, 1, 2, 0x10, 0])] * count)
                      for count in records_per_track)
    return PLAIN[:LAST_TRACK_AT] + tracks + PLAIN[LAST_TRACK_AT:]


def spread(records):
    """Counts of records adding up to `records`, 254 at most (a count of 255
    ends the tracks)."""
    return [254] * (records // 254) + [records % 254]

TELEDISK_ROWS = [
    ("each sector stored as it is shortest, interleaved", "plain.td0", PLAIN, ENTRIES, []),
    ("advanced compression and a comment", "advanced.td0", ADVANCED, ENTRIES, []),
    ("every sector raw", "raw.td0", image(method=0), ENTRIES, []),
    ("every sector as repeated 2-byte patterns", "pattern.td0", image(method=1), ENTRIES, []),
    ("every sector run-length coded, compressed too", "runs.td0",
     image(method=2, advanced=True), ENTRIES, []),
    ("one side", "single.td0", image(fat_floppy(160, ["-g", "1/8"])), ENTRIES, []),
    ("sectors skipped as unallocated read as zeros", "unallocated.td0", UNALLOCATED, ENTRIES,
     []),
    ("sectors of 8 KiB, the largest, those skipped as unallocated recorded without data",
     "largest.td0", in_largest_sectors(unallocated(LARGEST_SECTOR)), ENTRIES, []),
    ("a sector recorded twice keeps its first record; data outside a sector is passed over",
     "twice.td0", TWICE, ENTRIES, []),
    ("a disk of 4 MiB, the most an image may hold", "large.td0",
     image(fat_floppy(4096)), ENTRIES, []),
    ("records of 8 MiB, the most an image may take", "longest.td0", with_body(BODY_BYTES_MAX),
     ENTRIES, []),
    ("16,384 sector records, the most", "records.td0",
     with_tracks(spread(RECORDS_MAX - PLAIN_RECORDS)), ENTRIES, []),
    ("512 tracks, the most", "tracks.td0", with_tracks([0] * (TRACKS_MAX - PLAIN_TRACKS)),
     ENTRIES, []),
    # Damage: nothing is guessed past it.
    ("a .td0 that is none", "none.td0", b"TX" + PLAIN[2:], [], []),
    ("the header's CRC wrong", "header.td0", flipped(PLAIN, 10), [], []),
    ("a later volume of a set", "volume.td0", header_changed(PLAIN, 2, 1), [], []),
    ("a track header's CRC wrong", "track.td0", flipped(PLAIN, 15), [], []),
    ("the comment's CRC wrong", "comment.td0",
     image(comment=b"a comment\0", edit=None)[:12] + flipped(image(comment=b"a comment\0")[12:], 0),
     [], []),
    ("the comment's text changed", "text.td0",
     flipped(image(comment=b"a comment\0"), 22), [], []),
    ("cut off in its tracks", "cut.td0", PLAIN[:len(PLAIN) // 2], [], []),
    ("without its end record", "unended.td0", PLAIN[:LAST_TRACK_AT], [], []),
    ("compressed, cut off", "cutadvanced.td0", ADVANCED[:len(ADVANCED) // 2], [], []),
    ("compressed, a byte of its stream changed", "garbled.td0",
     flipped(ADVANCED, len(ADVANCED) // 3), [], []),
    ("a record without data or ID field of a size past 8 KiB", "nodata.td0",
     in_largest_sectors(first_track(lambda records: records + [
         teledisk.sector_record(0, 0, 100, None, size_code=7, flags=0x50)])), [], []),
    # 128 << 56 bytes a sector, two a track: the disk's size would wrap to 0.
    ("records without data of a size far past 8 KiB", "wrapped.td0",
     teledisk.header(False, sides=1) + teledisk.track_record(0, 0, [
         teledisk.sector_record(0, 0, number, None, size_code=56, flags=0x10)
         for number in (1, 2)]) + b"\xff", [], []),
    ("a sector size past 8 KiB", "size.td0",
     image(edit=first_track(lambda records: [records[0][:3] + b"\x07" + records[0][4:]]
                            + records[1:])), [], []),
    ("sectors of two sizes", "mixed.td0",
     image(edit=first_track(lambda records: records + [
         teledisk.sector_record(0, 0, 10, bytes(1024))])), [], []),
    ("a pattern entry past the sector's end", "past.td0",
     image(edit=first_track(lambda records: [
         records[0][:6] + struct.pack("<HBH2sH2s", 9, 1, 256, b"\x90\x90", 0, b"\0\0")]
         + records[1:])), [], []),
    ("run-length codes that overfill the sector", "overfill.td0",
     image(edit=first_track(lambda records: [
         records[0][:6] + struct.pack("<HB", 5, 2) + b"\x01\xff\x90\x90"] + records[1:])),
     [], []),
    ("a raw sector short of its size", "short.td0",
     image(edit=first_track(lambda records: [
         records[0][:6] + struct.pack("<HB", 512, 0) + bytes(511)] + records[1:])), [], []),
    ("an unknown sector encoding", "method.td0",
     image(edit=first_track(lambda records: [
         records[0][:6] + struct.pack("<HB", 5, 3) + bytes(4)] + records[1:])), [], []),
    ("a head past the image's sides", "head.td0",
     PLAIN[:12] + teledisk.track_record(0, 2, [teledisk.sector_record(0, 2, 1, BOOT)])
     + PLAIN[12:], [], []),
    ("records past 8 MiB", "longer.td0", with_body(BODY_BYTES_MAX + 1), [], []),
    ("a sector record past 16,384", "morerecords.td0",
     with_tracks(spread(RECORDS_MAX + 1 - PLAIN_RECORDS)), [], []),
    ("a track past 512", "moretracks.td0", with_tracks([0] * (TRACKS_MAX + 1 - PLAIN_TRACKS)),
     [], []),
    ("a disk past 4 MiB", "huge.td0",
     PLAIN[:12] + teledisk.track_record(255, 1, [teledisk.sector_record(255, 1, 1, BOOT),
                                                 teledisk.sector_record(255, 1, 17, BOOT)])
     + PLAIN[12:], [], []),
]


def count_of(n):
    if n == 0:
        return b"\nThere are no (compack-ed or/and exe2com-ed) files.\n"
    return b"\nThere are %d (compack-ed or/and exe2com-ed) files.\n" % n


TELEDISK_CASES = [
    dict(name="-a: a TeleDisk image: " + what, tree={"c/" + name: File(data)}, args=["-a", "c"],
         stdout=b"".join(entry_line(b"c/", name.encode(), inner, label)
                         for inner, label in entries),
         stderr=b"".join(errors) + (b"" if entries else unreadable(b"c/" + name.encode()))
         + count_of(len(entries)))
    for what, name, data, entries, errors in TELEDISK_ROWS]
TELEDISK_CASES += [
    dict(name="-a: a TeleDisk image in a ZIP", tree={"c/disks.zip": File(zip_of([
        ("A/GAME.TD0", ADVANCED)]))}, args=["-a", "c"],
         stdout=b"".join(entry_line(b"c/", b"disks.zip", b"a/game.td0:" + inner, label)
                         for inner, label in ENTRIES),
         stderr=count_of(3)),
]
