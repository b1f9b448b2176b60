// LZH archives (lhasa_reader.h) as a row of the format table, plain or behind
// a self-extracting program.
#include <stdlib.h>

#include "container_format.h"
#include "readers/readers.h"

// Declared ahead of its definition because open_archive stores its address in the reader;
// program_format.cpp names the same row to open an LZH found behind a program.
extern const ContainerFormat LZH_FORMAT;

static ReaderResult open_archive(FormatReader *reader, ByteSource *source, const FormatOpening *)
{
    // The archive need not begin at byte 0, so the offset found here is passed on to
    // lzh_reader_open.
    uint64_t start = 0;
    if (lzh_find_start(source, &start) != READER_OK)
        return READER_FAILED;
    LzhReader *lzh = static_cast<LzhReader *>(calloc(1, sizeof(LzhReader)));
    if (lzh == nullptr)
        return READER_FAILED;
    if (lzh_reader_open(lzh, source, start) != READER_OK) {
        free(lzh); // a failed open leaves nothing open
        return READER_FAILED;
    }
    // The reader is set only once the open has succeeded, so a failed try leaves it as it was for
    // the next candidate.
    reader->format = &LZH_FORMAT;
    reader->state = lzh;
    return READER_OK;
}

static ReaderResult next_file(void *state, ReaderEntry *entry)
{
    return lzh_reader_next(static_cast<LzhReader *>(state), entry);
}

static ReaderResult next_block(void *state, const unsigned char **data, size_t *length,
                               uint64_t *hole)
{
    return lzh_reader_block(static_cast<LzhReader *>(state), data, length, hole);
}

static void close_archive(void *state)
{
    // Closed before the free, since the close still works on the struct.
    lzh_reader_close(static_cast<LzhReader *>(state));
    free(state);
}

static const char *const SUFFIXES[] = { ".lzh", ".lha", nullptr };

extern const ContainerFormat LZH_FORMAT = {
    SUFFIXES, false, open_archive, next_file, next_block, nullptr, close_archive,
};
