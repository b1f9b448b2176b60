// The fields of a 7z header as 7-Zip writes them, read from its bytes in
// memory: its property ids, its numbers (the first byte's leading one bits
// count the bytes after it), bit vectors, CRCs, and tables sized by counts
// the header declares, each checked against the bytes left before it is
// made. A read past the bytes, or a count they cannot hold, marks the
// cursor bad; every later read then answers zeros.
#ifndef TARVIK_SEVEN_ZIP_FIELDS_H
#define TARVIK_SEVEN_ZIP_FIELDS_H

#include <stddef.h>
#include <stdint.h>

// The property ids of the header.
enum {
    ID_END = 0x00,
    ID_HEADER = 0x01,
    ID_ARCHIVE_PROPERTIES = 0x02,
    ID_ADDITIONAL_STREAMS = 0x03,
    ID_MAIN_STREAMS = 0x04,
    ID_FILES = 0x05,
    ID_PACK_INFO = 0x06,
    ID_UNPACK_INFO = 0x07,
    ID_SUBSTREAMS = 0x08,
    ID_SIZE = 0x09,
    ID_CRC = 0x0A,
    ID_FOLDER = 0x0B,
    ID_UNPACK_SIZES = 0x0C,
    ID_ENTRY_COUNTS = 0x0D,
    ID_EMPTY_STREAM = 0x0E,
    ID_EMPTY_FILE = 0x0F,
    ID_ANTI = 0x10,
    ID_NAMES = 0x11,
    ID_ATTRIBUTES = 0x15,
    ID_ENCODED_HEADER = 0x17
};

// The bytes of the header not yet read; `bad` once a read ran past them.
struct SevenZipCursor {
    const unsigned char *at;
    const unsigned char *end;
    bool bad;
};

unsigned header_byte(SevenZipCursor *cursor);
uint64_t header_number(SevenZipCursor *cursor);
// A number that must not pass `limit`: 0 and `bad` when it does.
uint64_t header_count(SevenZipCursor *cursor, uint64_t limit);
uint32_t header_u32(SevenZipCursor *cursor);
size_t header_left(const SevenZipCursor *cursor);
void header_skip(SevenZipCursor *cursor, uint64_t count);
// A property this reader does not use: its size, then its bytes.
void header_skip_property(SevenZipCursor *cursor);
// `count` bits, the first the highest of its byte, into `bits`.
void header_bits(SevenZipCursor *cursor, uint32_t count, bool *bits);
// Which of `count` items are defined: all of them, or a vector of bits.
void header_defined(SevenZipCursor *cursor, uint32_t count, bool *defined);
// `count` CRCs, those not defined left alone.
void header_digests(SevenZipCursor *cursor, uint32_t count, bool *defined, uint32_t *crcs);
// An array of `count` items of `size` bytes, zeroed: nullptr and `bad` when
// the bytes left could not hold `count` items (none is smaller than a
// byte of the header) or no memory is left.
void *header_table(SevenZipCursor *cursor, uint64_t count, size_t size);

#endif
