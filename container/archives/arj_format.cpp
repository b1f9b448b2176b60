// ARJ archives (arj_reader.h) as a row of the format table, plain or behind
// a self-extracting program.
#include <stdlib.h>

#include "arj_reader.h"
#include "container_format.h"

// Fits the ArjReader functions to the format table's callbacks: open_archive leaves a
// heap-allocated ArjReader in reader->state, next_file and next_block cast it back, and
// close_archive ends its life.
extern const ContainerFormat ARJ_FORMAT;

static ReaderResult open_archive(FormatReader *reader, ByteSource *source, const FormatOpening *)
{
    // 0 for a plain archive; behind a program, the main header's offset, which must lie within the
    // first 64 KiB.
    uint64_t start = 0;
    if (arj_find_start(source, &start) != READER_OK)
        return READER_FAILED;
    ArjReader *arj = static_cast<ArjReader *>(calloc(1, sizeof(ArjReader)));
    if (arj == nullptr)
        return READER_FAILED;
    // Reads the main header again, now to learn where the first entry's header starts.
    if (arj_reader_open(arj, source, start) != READER_OK) {
        arj_reader_close(arj);
        free(arj);
        return READER_FAILED;
    }
    // Set only on success, so a failed open leaves nothing in reader to close.
    reader->format = &ARJ_FORMAT;
    reader->state = arj;
    return READER_OK;
}

static ReaderResult next_file(void *state, ReaderEntry *entry)
{
    return arj_reader_next(static_cast<ArjReader *>(state), entry);
}

static ReaderResult next_block(void *state, const unsigned char **data, size_t *length,
                               uint64_t *hole)
{
    return arj_reader_block(static_cast<ArjReader *>(state), data, length, hole);
}

static void close_archive(void *state)
{
    arj_reader_close(static_cast<ArjReader *>(state));
    // arj_reader_close ends only the decoder; the ArjReader itself came from calloc in
    // open_archive.
    free(state);
}

static const char *const SUFFIXES[] = { ".arj", nullptr };

extern const ContainerFormat ARJ_FORMAT = {
    SUFFIXES, false, open_archive, next_file, next_block, nullptr, close_archive,
};
