#include <stdlib.h>
#include <string.h>

#include "arj_reader.h"
#include "crc32.h"
#include "decoded_block.h"
#include "little_endian.h"
#include "pathtext.h"

// A header: the id, the basic header's size (0 marks the archive's end),
// the basic header, its CRC-32, then extended headers, each a size, its
// bytes and their CRC-32, until a size of 0.
enum {
    HEADER_ID_FIRST = 0x60,
    HEADER_ID_SECOND = 0xEA,
    HEADER_LEAD = 4,     // the id and the size
    HEADER_CRC = 4,
    FIRST_SIZE_MIN = 30  // the fixed fields before the name
};

// Fields of the basic header, by offset.
enum {
    FIELD_FIRST_SIZE = 0, // where the name starts
    FIELD_HOST = 3,
    FIELD_FLAGS = 4,
    FIELD_METHOD = 5,
    FIELD_TYPE = 6,
    FIELD_CODED_SIZE = 12,
    FIELD_SIZE = 16,
    FIELD_CRC = 20
};

enum {
    FLAG_GARBLED = 0x01,    // encrypted with a password
    FLAG_CONTINUES = 0x04,  // goes on in the next volume
    FLAG_CONTINUED = 0x08,  // begun in the volume before
    FLAG_PATH_SLASHED = 0x10 // ARJ turned the name's '\\' into '/'
};

enum { TYPE_BINARY = 0, TYPE_TEXT = 1, TYPE_MAIN = 2 };
enum { METHOD_STORED = 0, METHOD_FASTEST = 4 };

// Hosts whose names ARJ may keep with DOS's '\\' between folders.
enum { HOST_MSDOS = 0, HOST_OS2 = 5, HOST_WIN95 = 10, HOST_WIN32 = 11 };

static uint32_t crc_of(const unsigned char *bytes, size_t length)
{
    return crc32_update(CRC32_START, bytes, length);
}

// Is a basic header of `size` bytes, its CRC-32 after it, whole at `header`?
static bool basic_header_sound(const unsigned char *header, unsigned size)
{
    if (size < FIRST_SIZE_MIN || size > ARJ_HEADER_MAX)
        return false;
    unsigned first_size = header[FIELD_FIRST_SIZE];
    if (first_size < FIRST_SIZE_MIN || first_size > size
        || crc_of(header, size) != read_le32(header + size))
        return false;
    // The name, then the comment, each ended by a NUL.
    const unsigned char *name_end = static_cast<const unsigned char *>(
        memchr(header + first_size, '\0', size - first_size));
    return name_end != nullptr && memchr(name_end + 1, '\0', size - (name_end + 1 - header)) != nullptr;
}

ReaderResult arj_find_start(const ByteSource *source, uint64_t *offset)
{
    enum { HEADER_LOOK = HEADER_LEAD + ARJ_HEADER_MAX + HEADER_CRC };
    unsigned char *span = static_cast<unsigned char *>(malloc(ARJ_SEARCH_SPAN + HEADER_LOOK));
    if (span == nullptr)
        return READER_FAILED;
    long count = source_copy(source, 0, span, ARJ_SEARCH_SPAN + HEADER_LOOK);
    ReaderResult result = READER_FAILED;
    long searched = count < ARJ_SEARCH_SPAN ? count : long{ ARJ_SEARCH_SPAN };
    for (long at = 0; at < searched; ++at) {
        const unsigned char *found = static_cast<const unsigned char *>(
            memchr(span + at, HEADER_ID_FIRST, static_cast<size_t>(searched - at)));
        if (found == nullptr)
            break;
        at = found - span;
        long left = count - at;
        if (left < HEADER_LEAD + FIRST_SIZE_MIN + HEADER_CRC || found[1] != HEADER_ID_SECOND)
            continue;
        unsigned size = read_le16(found + 2);
        const unsigned char *header = found + HEADER_LEAD;
        // The type first: a program may hold many a 0x60 0xEA, each a CRC-32 to take.
        if (static_cast<long>(HEADER_LEAD + size + HEADER_CRC) <= left
            && header[FIELD_TYPE] == TYPE_MAIN && basic_header_sound(header, size)) {
            *offset = static_cast<uint64_t>(at);
            result = READER_OK;
            break;
        }
    }
    free(span);
    return result;
}

// Are the `length` bytes at `offset` followed by their CRC-32?
static bool span_sound(const ByteSource *source, uint64_t offset, size_t length)
{
    unsigned char piece[4096];
    uint32_t crc = CRC32_START;
    while (length > 0) {
        size_t wanted = length < sizeof piece ? length : sizeof piece;
        if (source_copy(source, offset, piece, wanted) != static_cast<long>(wanted))
            return false;
        crc = crc32_update(crc, piece, wanted);
        offset += wanted;
        length -= wanted;
    }
    unsigned char stored[HEADER_CRC];
    return source_copy(source, offset, stored, HEADER_CRC) == HEADER_CRC
        && read_le32(stored) == crc;
}

// Reads the header at `offset`: the basic header into `header` (`*size`
// bytes; 0 for the end mark), and where its extended headers end (an
// entry's data starts there). READER_OK, or READER_FAILED when it is not
// there whole or a CRC-32 is wrong.
static ReaderResult read_header(const ByteSource *source, uint64_t offset, unsigned char *header,
                                unsigned *size, uint64_t *after)
{
    unsigned char lead[HEADER_LEAD];
    if (source_copy(source, offset, lead, HEADER_LEAD) != HEADER_LEAD
        || lead[0] != HEADER_ID_FIRST || lead[1] != HEADER_ID_SECOND)
        return READER_FAILED;
    *size = read_le16(lead + 2);
    uint64_t at = offset + HEADER_LEAD;
    if (*size == 0) {
        *after = at;
        return READER_OK;
    }
    if (*size > ARJ_HEADER_MAX)
        return READER_FAILED;
    long wanted = static_cast<long>(*size + HEADER_CRC);
    if (source_copy(source, at, header, static_cast<size_t>(wanted)) != wanted
        || !basic_header_sound(header, *size))
        return READER_FAILED;
    at += static_cast<uint64_t>(wanted);
    for (;;) {
        unsigned char extended[2];
        if (source_copy(source, at, extended, 2) != 2)
            return READER_FAILED;
        at += 2;
        unsigned extended_size = read_le16(extended);
        if (extended_size == 0)
            break;
        // Nothing in them tells about the bytes: checked and passed over.
        if (!span_sound(source, at, extended_size))
            return READER_FAILED;
        at += extended_size + HEADER_CRC;
    }
    *after = at;
    return READER_OK;
}

ReaderResult arj_reader_open(ArjReader *reader, ByteSource *source, uint64_t start)
{
    reader->source = source;
    reader->decoder = nullptr;
    unsigned char header[ARJ_HEADER_MAX + HEADER_CRC];
    unsigned size = 0;
    if (read_header(source, start, header, &size, &reader->header_offset) != READER_OK || size == 0
        || header[FIELD_TYPE] != TYPE_MAIN)
        return READER_FAILED;
    return READER_OK;
}

// The stored name as a path with '/' between folders. ARJ turns DOS's '\\'
// into '/' and says so in a flag; names of DOS-family hosts without the
// flag keep '\\', which becomes '/' here, unless it is the second byte of a
// double-byte character (0x5C in Shift-JIS names), which is part of the
// name. A '\\' in other names is a byte of the name.
static void take_path(ArjReader *reader, const unsigned char *header)
{
    const char *name = reinterpret_cast<const char *>(header + header[FIELD_FIRST_SIZE]);
    strcpy(reader->path, name); // the header holds its NUL within ARJ_HEADER_MAX
    unsigned host = header[FIELD_HOST];
    bool dos_family = host == HOST_MSDOS || host == HOST_OS2 || host == HOST_WIN95
                   || host == HOST_WIN32;
    if (dos_family && (header[FIELD_FLAGS] & FLAG_PATH_SLASHED) == 0)
        slash_separators(reader->path);
}

static void close_decoder(ArjReader *reader)
{
    entry_decoder_close(reader->decoder);
    reader->decoder = nullptr;
}

ReaderResult arj_reader_next(ArjReader *reader, ReaderEntry *entry)
{
    close_decoder(reader);
    for (;;) {
        unsigned char header[ARJ_HEADER_MAX + HEADER_CRC];
        unsigned size = 0;
        uint64_t data_offset = 0;
        if (read_header(reader->source, reader->header_offset, header, &size, &data_offset)
            != READER_OK)
            return READER_FAILED;
        if (size == 0)
            return READER_END;
        uint32_t coded_size = read_le32(header + FIELD_CODED_SIZE);
        reader->header_offset = data_offset + coded_size;
        unsigned type = header[FIELD_TYPE];
        if (type != TYPE_BINARY && type != TYPE_TEXT)
            continue;
        unsigned flags = header[FIELD_FLAGS];
        unsigned method = header[FIELD_METHOD];
        take_path(reader, header);
        reader->coding.method = method == METHOD_STORED  ? DECODE_STORED
                              : method == METHOD_FASTEST ? DECODE_ARJ_FASTEST
                                                         : DECODE_ARJ_COMPRESSED;
        reader->coding.coded_offset = data_offset;
        reader->coding.coded_size = coded_size;
        reader->coding.decoded_size = read_le32(header + FIELD_SIZE);
        reader->coding.crc = read_le32(header + FIELD_CRC);
        reader->cannot_decode = (flags & (FLAG_GARBLED | FLAG_CONTINUED)) != 0
                             || method > METHOD_FASTEST;
        reader->continues = (flags & FLAG_CONTINUES) != 0;
        entry->path = reader->path;
        // Of a file split over volumes, only this volume's part is known.
        entry->size = reader->coding.decoded_size;
        entry->size_known = (flags & (FLAG_CONTINUES | FLAG_CONTINUED)) == 0;
        entry->encrypted = (flags & FLAG_GARBLED) != 0;
        entry->passing_decodes = false;
        entry->drive_named = false;
        entry->dos_name = nullptr;
        entry->name_slashes = nullptr;
        return READER_OK;
    }
}

ReaderResult arj_reader_block(ArjReader *reader, const unsigned char **data, size_t *length,
                              uint64_t *hole)
{
    *hole = 0;
    if (reader->cannot_decode)
        return READER_ENTRY_FAILED;
    if (reader->decoder == nullptr
        && entry_decoder_open(&reader->decoder, reader->source, &reader->coding) != DECODE_OK)
        return READER_FAILED;
    ReaderResult result = decoded_block(reader->decoder, data, length);
    // At the end, this volume's part is whole; the file is not.
    return result == READER_END && reader->continues ? READER_ENTRY_FAILED : result;
}

void arj_reader_close(ArjReader *reader)
{
    close_decoder(reader);
}
