#include <stdlib.h>
#include <string.h>

#include "archives/seven_zip_archive.h"
#include "decoder_memory.h"
#include "crc32.h"
#include "images/vmdk_memory.h"
#include "little_endian.h"

enum {
    XZ_HEADER_SIZE = 12, // the stream header, and as long the footer
    XZ_BLOCK_HEADER_MAX = 1024,
    XZ_FILTER_LZMA2 = 0x21,
    // Block headers read in one file at the most, so that an index of
    // blocks without end costs no more: the first ones are taken for all
    // (xz makes blocks of megabytes).
    XZ_BLOCKS_CHECKED = 4096,
    XZ_STREAMS_CHECKED = 256,
    XZ_INDEX_MAX = 1 << 20,
};

static const unsigned char XZ_MAGIC[6] = { 0xFD, '7', 'z', 'X', 'Z', 0x00 };

// A variable-length integer of xz's, at `*at` in `bytes` up to `end`.
static bool read_varint(const unsigned char *bytes, size_t end, size_t *at, uint64_t *value)
{
    *value = 0;
    for (unsigned shift = 0; shift < 63 && *at < end; shift += 7) {
        unsigned char byte = bytes[(*at)++];
        *value |= static_cast<uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0)
            return true;
    }
    return false;
}

enum { LZMA2_DICTIONARY_CODE_MAX = 40 }; // 4 GiB less one

// LZMA2's dictionary, from its one property byte (at most
// LZMA2_DICTIONARY_CODE_MAX).
static uint64_t lzma2_dictionary(unsigned char code)
{
    if (code == LZMA2_DICTIONARY_CODE_MAX)
        return 0xFFFFFFFFull;
    return static_cast<uint64_t>(2 | (code & 1)) << (code / 2 + 11);
}

// The dictionary the block header at `at` declares: 0 when it declares
// none. A header that fails its CRC, or whose dictionary is no size,
// declares none either: it is damage, which the decoder meets before it
// sets anything aside, and tells as such.
static uint64_t block_dictionary(const ByteSource *source, uint64_t at)
{
    unsigned char header[XZ_BLOCK_HEADER_MAX];
    if (!source_copy_exactly(source, at, header, 1) || header[0] == 0)
        return 0;
    size_t size = (static_cast<size_t>(header[0]) + 1) * 4;
    if (!source_copy_exactly(source, at, header, size))
        return 0;
    size_t end = size - 4; // its CRC-32 after
    if (crc32_update(CRC32_START, header, end) != read_le32(header + end))
        return 0;
    size_t field = 2;
    uint64_t value = 0;
    if ((header[1] & 0x40) != 0 && !read_varint(header, end, &field, &value))
        return 0;
    if ((header[1] & 0x80) != 0 && !read_varint(header, end, &field, &value))
        return 0;
    uint64_t largest = 0;
    for (unsigned filter = 0; filter <= (header[1] & 3u); ++filter) {
        uint64_t id = 0, properties = 0;
        if (!read_varint(header, end, &field, &id) || !read_varint(header, end, &field, &properties)
            || properties > end - field)
            return largest;
        if (id == XZ_FILTER_LZMA2 && properties == 1) {
            if (header[field] > LZMA2_DICTIONARY_CODE_MAX)
                return 0;
            if (lzma2_dictionary(header[field]) > largest)
                largest = lzma2_dictionary(header[field]);
        }
        field += static_cast<size_t>(properties);
    }
    return largest;
}

// The index `index` (`length` bytes): where each block lies from the first
// one's start (each padded to four bytes) and its decoded size, in turn
// through `visit`; their total length, or false when it is no sound index.
template <typename Visit>
static bool walk_index(const unsigned char *index, size_t length, uint64_t *total, Visit visit)
{
    size_t at = 1;
    uint64_t records = 0;
    if (index[0] != 0 || !read_varint(index, length, &at, &records))
        return false;
    *total = 0;
    for (uint64_t record = 0; record < records; ++record) {
        uint64_t unpadded = 0, decoded = 0;
        if (!read_varint(index, length, &at, &unpadded) || !read_varint(index, length, &at, &decoded)
            || unpadded > (1ull << 62))
            return false;
        visit(*total, decoded);
        *total += (unpadded + 3) & ~uint64_t{ 3 };
        if (*total > (1ull << 62))
            return false;
    }
    return true;
}

// The stream that ends at `*end` (its footer's end): its blocks' figures
// into `*memory`, and `*end` moved to where it starts; false when no stream
// ends there.
static bool stream_dictionary(const ByteSource *source, uint64_t *end, DecoderMemory *memory,
                              int *blocks_left)
{
    unsigned char footer[XZ_HEADER_SIZE];
    if (*end < 2 * XZ_HEADER_SIZE
        || !source_copy_exactly(source, *end - XZ_HEADER_SIZE, footer, sizeof footer)
        || memcmp(footer + 10, "YZ", 2) != 0)
        return false;
    uint64_t index_size = (static_cast<uint64_t>(read_le32(footer + 4)) + 1) * 4;
    if (index_size > XZ_INDEX_MAX || index_size > *end - 2 * XZ_HEADER_SIZE)
        return false;
    uint64_t index_start = *end - XZ_HEADER_SIZE - index_size;
    size_t length = static_cast<size_t>(index_size);
    unsigned char *index = static_cast<unsigned char *>(malloc(length));
    uint64_t blocks_size = 0;
    bool sound = index != nullptr && source_copy_exactly(source, index_start, index, length)
              && walk_index(index, length, &blocks_size, [](uint64_t, uint64_t) {})
              && blocks_size <= index_start - XZ_HEADER_SIZE;
    // The blocks lie one after the other from the stream header on.
    uint64_t start = sound ? index_start - blocks_size - XZ_HEADER_SIZE : 0;
    unsigned char magic[sizeof XZ_MAGIC];
    sound = sound && source_copy_exactly(source, start, magic, sizeof magic)
         && memcmp(magic, XZ_MAGIC, sizeof magic) == 0;
    if (sound)
        walk_index(index, length, &blocks_size, [&](uint64_t offset, uint64_t decoded) {
            if (*blocks_left == 0)
                return;
            --*blocks_left;
            uint64_t dictionary = block_dictionary(source, start + XZ_HEADER_SIZE + offset);
            uint64_t filled = dictionary < decoded ? dictionary : decoded;
            if (dictionary > memory->declared)
                memory->declared = dictionary;
            if (filled > memory->filled)
                memory->filled = filled;
        });
    free(index);
    *end = start;
    return sound;
}

// An xz file's streams, walked from its end, where each one's index says
// where its blocks lie; the padding between streams passed over.
static DecoderMemory xz_dictionary(const ByteSource *source)
{
    DecoderMemory memory = {};
    int blocks_left = XZ_BLOCKS_CHECKED;
    uint64_t end = source->size & ~uint64_t{ 3 };
    unsigned char word[4];
    for (int streams = 0; end > 0 && streams < XZ_STREAMS_CHECKED;) {
        if (source_copy_exactly(source, end - 4, word, 4) && read_le32(word) == 0) {
            end -= 4;
            continue;
        }
        if (!stream_dictionary(source, &end, &memory, &blocks_left))
            break;
        ++streams;
    }
    // A stream whose index cannot be found still begins with a block, of
    // a size unknown.
    uint64_t first = block_dictionary(source, XZ_HEADER_SIZE);
    if (end > 0 && first > memory.filled)
        memory.filled = first;
    if (first > memory.declared)
        memory.declared = first;
    return memory;
}

DecoderMemory declared_decoder_memory(const ByteSource *source)
{
    if (seven_zip_signed(source))
        return seven_zip_encoded_header_memory(source, DECODER_MEMORY_MAX);
    unsigned char start[sizeof XZ_MAGIC];
    if (source_copy_exactly(source, 0, start, sizeof start)
        && memcmp(start, XZ_MAGIC, sizeof XZ_MAGIC) == 0)
        return xz_dictionary(source);
    // libvmdk allocates its tables as it opens the image, and fills them.
    uint64_t tables = vmdk_library_memory(source);
    return DecoderMemory{ tables, tables, tables };
}
