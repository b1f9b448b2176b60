#include <stdlib.h>

#include "seven_zip_fields.h"

unsigned header_byte(SevenZipCursor *cursor)
{
    if (cursor->at == cursor->end) {
        cursor->bad = true;
        return 0;
    }
    return *cursor->at++;
}

// 7z's numbers: the first byte's leading one bits count the bytes after it.
uint64_t header_number(SevenZipCursor *cursor)
{
    unsigned first = header_byte(cursor);
    uint64_t value = 0;
    for (unsigned i = 0, mask = 0x80; i < 8; ++i, mask >>= 1) {
        if ((first & mask) == 0)
            return value | static_cast<uint64_t>(first & (mask - 1)) << (8 * i);
        value |= static_cast<uint64_t>(header_byte(cursor)) << (8 * i);
    }
    return value;
}

// A number that must not pass `limit`: 0 and `bad` when it does.
uint64_t header_count(SevenZipCursor *cursor, uint64_t limit)
{
    uint64_t value = header_number(cursor);
    if (value > limit) {
        cursor->bad = true;
        return 0;
    }
    return value;
}

uint32_t header_u32(SevenZipCursor *cursor)
{
    uint32_t value = 0;
    for (unsigned i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(header_byte(cursor)) << (8 * i);
    return value;
}

size_t header_left(const SevenZipCursor *cursor)
{
    return static_cast<size_t>(cursor->end - cursor->at);
}

void header_skip(SevenZipCursor *cursor, uint64_t count)
{
    if (count > header_left(cursor)) {
        cursor->bad = true;
        cursor->at = cursor->end;
        return;
    }
    cursor->at += count;
}

// A property this reader does not use: its size, then its bytes.
void header_skip_property(SevenZipCursor *cursor)
{
    header_skip(cursor, header_number(cursor));
}

// `count` bits, the first the highest of its byte, into `bits`.
void header_bits(SevenZipCursor *cursor, uint32_t count, bool *bits)
{
    unsigned byte = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (i % 8 == 0)
            byte = header_byte(cursor);
        bits[i] = (byte & (0x80 >> (i % 8))) != 0;
    }
}

// Which of `count` items are defined: all of them, or a vector of bits.
void header_defined(SevenZipCursor *cursor, uint32_t count, bool *defined)
{
    if (header_byte(cursor) != 0) {
        for (uint32_t i = 0; i < count; ++i)
            defined[i] = true;
        return;
    }
    header_bits(cursor, count, defined);
}

// `count` CRCs, those not defined left alone.
void header_digests(SevenZipCursor *cursor, uint32_t count, bool *defined, uint32_t *crcs)
{
    header_defined(cursor, count, defined);
    for (uint32_t i = 0; i < count && !cursor->bad; ++i)
        if (defined[i])
            crcs[i] = header_u32(cursor);
}

// An array of `count` items of `size` bytes, zeroed; no item a header
// declares is smaller than a byte of it, so `count` is checked against the
// bytes left first.
void *header_table(SevenZipCursor *cursor, uint64_t count, size_t size)
{
    if (cursor->bad || count > header_left(cursor) + 1) {
        cursor->bad = true;
        return nullptr;
    }
    void *made = calloc(count == 0 ? 1 : static_cast<size_t>(count), size);
    if (made == nullptr)
        cursor->bad = true;
    return made;
}
