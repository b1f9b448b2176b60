// Programs (.exe) as a row of the format table: a container only when a
// self-extracting archive lies inside, a ZIP, RAR or CAB (libarchive's), an
// LZH or an ARJ. A self-extractor may store another archive, whose
// signature then lies inside its own: the container is the archive that
// starts first after the program's image and holds up to its checks, and
// what lies inside it is its entries.
#include <stdlib.h>
#include <string.h>

#include "arj_reader.h"
#include "libarchive_format.h"
#include "little_endian.h"
#include "program_format.h"
#include "readers/readers.h"

extern const ContainerFormat LZH_FORMAT; // lzh_format.cpp
extern const ContainerFormat ARJ_FORMAT; // arj_format.cpp

enum ProgramArchive { ARCHIVE_ZIP, ARCHIVE_RAR, ARCHIVE_CAB, ARCHIVE_LZH, ARCHIVE_ARJ,
                      ARCHIVE_KINDS };

enum {
    PAGE_BYTES = 512,
    SIGNATURE_SPAN = 128 * 1024, // after the image, where a RAR or a CAB is looked for
    ZIP_END_RECORD = 22,
    ZIP_END_SPAN = 0xFFFF + ZIP_END_RECORD // the end record and the longest comment
};

const uint64_t NOT_FOUND = UINT64_MAX;

// Where the program's image ends, as the MZ header at `header` counts it:
// 0 when the header says nothing that fits a file of `size` bytes.
static uint64_t image_end_of(const unsigned char *header, size_t length, uint64_t size)
{
    if (length < PROGRAM_HEAD_BYTES || memcmp(header, "MZ", 2) != 0)
        return 0;
    uint32_t last_page = read_le16(header + 2);
    uint32_t pages = read_le16(header + 4);
    if (pages == 0 || last_page >= PAGE_BYTES)
        return 0;
    uint64_t end = static_cast<uint64_t>(pages) * PAGE_BYTES
                 - (last_page != 0 ? PAGE_BYTES - last_page : 0);
    return end <= size ? end : 0;
}

static uint64_t image_end(const ByteSource *source)
{
    unsigned char header[PROGRAM_HEAD_BYTES];
    if (!source_copy_exactly(source, 0, header, sizeof header))
        return 0;
    return image_end_of(header, sizeof header, source->size);
}

// Every archive looked for starts at the image's end or after it: an
// image that ends where the file does leaves room for none.
bool program_may_hold_archive(const unsigned char *head, size_t length, uint64_t size)
{
    return image_end_of(head, length, size) != size;
}

// The first local header of the ZIP whose end record lies at the file's
// end, its directory inside the file; or NOT_FOUND.
static uint64_t zip_start(const ByteSource *source)
{
    uint64_t span = source->size < uint64_t{ ZIP_END_SPAN } ? source->size : uint64_t{ ZIP_END_SPAN };
    unsigned char *tail = static_cast<unsigned char *>(malloc(ZIP_END_SPAN));
    if (tail == nullptr || span < ZIP_END_RECORD
        || !source_copy_exactly(source, source->size - span, tail, span)) {
        free(tail);
        return NOT_FOUND;
    }
    uint64_t start = NOT_FOUND;
    // From the end back, at each 'P' only.
    size_t before = static_cast<size_t>(span - ZIP_END_RECORD + 1);
    const void *found;
    while (start == NOT_FOUND && (found = memrchr(tail, 'P', before)) != nullptr) {
        const unsigned char *end = static_cast<const unsigned char *>(found);
        uint64_t at = static_cast<uint64_t>(end - tail);
        before = static_cast<size_t>(at);
        if (memcmp(end, "PK\5\6", 4) != 0 || at + ZIP_END_RECORD + read_le16(end + 20) != span)
            continue;
        uint64_t end_offset = source->size - span + at;
        uint32_t directory_size = read_le32(end + 12);
        uint32_t directory_offset = read_le32(end + 16);
        unsigned char record[46];
        if (directory_size > end_offset || read_le16(end + 10) == 0)
            continue;
        uint64_t directory = end_offset - directory_size;
        if (directory < directory_offset
            || !source_copy_exactly(source, directory, record, sizeof record)
            || memcmp(record, "PK\1\2", 4) != 0)
            continue;
        // The program in front shifts every offset, unless they were made
        // to count from the file's start.
        uint64_t shift = directory - directory_offset;
        uint64_t local = shift + read_le32(record + 42);
        unsigned char signature[4];
        if (source_copy_exactly(source, local, signature, 4) && memcmp(signature, "PK\3\4", 4) == 0)
            start = local;
        else if (source_copy_exactly(source, local - shift, signature, 4)
                 && memcmp(signature, "PK\3\4", 4) == 0)
            start = local - shift;
    }
    free(tail);
    return start;
}

// A CAB header: its fields' reserved words zero, its size within the file,
// version 1.3.
static bool is_cab_header(const ByteSource *source, uint64_t at)
{
    unsigned char header[36];
    if (!source_copy_exactly(source, at, header, sizeof header))
        return false;
    uint32_t size = read_le32(header + 8);
    return read_le32(header + 4) == 0 && read_le32(header + 12) == 0
        && read_le32(header + 20) == 0 && header[24] == 3 && header[25] == 1
        && size >= sizeof header && size <= source->size - at && read_le32(header + 16) < size;
}

static bool is_rar_marker(const ByteSource *, uint64_t, const unsigned char *bytes)
{
    return memcmp(bytes, "Rar!\x1A\x07", 6) == 0
        && (bytes[6] == 0 || (bytes[6] == 1 && bytes[7] == 0));
}

static bool is_cab_start(const ByteSource *source, uint64_t at, const unsigned char *bytes)
{
    return memcmp(bytes, "MSCF", 4) == 0 && is_cab_header(source, at);
}

// The first place in the `count` bytes of `span` (read from `from`) where
// `holds` says yes, looked at only where the byte `first` is; or NOT_FOUND.
static uint64_t first_place(const ByteSource *source, uint64_t from, const unsigned char *span,
                            long count, unsigned char first,
                            bool (*holds)(const ByteSource *, uint64_t, const unsigned char *))
{
    enum { LOOKED_AT = 8 }; // what `holds` reads from where it looks
    const unsigned char *end = span + (count > LOOKED_AT ? count - LOOKED_AT + 1 : 0);
    for (const unsigned char *at = span; at < end; ++at) {
        at = static_cast<const unsigned char *>(memchr(at, first, static_cast<size_t>(end - at)));
        if (at == nullptr)
            break;
        if (holds(source, from + static_cast<uint64_t>(at - span), at))
            return from + static_cast<uint64_t>(at - span);
    }
    return NOT_FOUND;
}

// The first RAR marker and the first sound CAB header in the span after
// the image, into `found`.
static void find_signatures(const ByteSource *source, uint64_t from, uint64_t *found)
{
    unsigned char *span = static_cast<unsigned char *>(malloc(SIGNATURE_SPAN));
    long count = span != nullptr ? source_copy(source, from, span, SIGNATURE_SPAN) : -1;
    found[ARCHIVE_RAR] = first_place(source, from, span, count, 'R', is_rar_marker);
    found[ARCHIVE_CAB] = first_place(source, from, span, count, 'M', is_cab_start);
    free(span);
}

static ReaderResult open_program(FormatReader *reader, ByteSource *source,
                                 const FormatOpening *opening)
{
    uint64_t image = image_end(source);
    if (image == source->size)
        return READER_NOT_OF_FORMAT;
    uint64_t found[ARCHIVE_KINDS];
    for (uint64_t &offset : found)
        offset = NOT_FOUND;
    found[ARCHIVE_ZIP] = zip_start(source);
    find_signatures(source, image, found);
    if (lzh_find_start(source, &found[ARCHIVE_LZH]) != READER_OK)
        found[ARCHIVE_LZH] = NOT_FOUND;
    if (arj_find_start(source, &found[ARCHIVE_ARJ]) != READER_OK)
        found[ARCHIVE_ARJ] = NOT_FOUND;
    // The first that opens, in the order they start.
    for (;;) {
        int first = -1;
        for (int kind = 0; kind < ARCHIVE_KINDS; ++kind)
            if (found[kind] != NOT_FOUND && found[kind] >= image
                && (first < 0 || found[kind] < found[first]))
                first = kind;
        if (first < 0)
            return READER_NOT_OF_FORMAT;
        found[first] = NOT_FOUND;
        ReaderResult opened =
              first == ARCHIVE_ZIP ? libarchive_open(reader, source, FORMATS_PROGRAM_ZIP, "", 0)
            : first == ARCHIVE_RAR ? libarchive_open(reader, source, FORMATS_PROGRAM_RAR, "", 0)
            : first == ARCHIVE_CAB ? libarchive_open(reader, source, FORMATS_PROGRAM_CAB, "", 0)
            : first == ARCHIVE_LZH ? LZH_FORMAT.open(reader, source, opening)
                                   : ARJ_FORMAT.open(reader, source, opening);
        if (opened == READER_OK)
            return READER_OK;
    }
}

static const char *const SUFFIXES[] = { ".exe", nullptr };

// Every call after the open is the row's that found the archive.
extern const ContainerFormat PROGRAM_FORMAT = {
    SUFFIXES, true, open_program, nullptr, nullptr, nullptr, nullptr,
};
