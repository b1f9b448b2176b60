// One open container of a walk: the bytes it lies in and the format row
// that reads them (container_format.h), and the two ways the walk uses an
// entry, the same for every row: testing it as a .COM file, or taking it
// whole as a container inside.
#ifndef TARVIK_CONTAINER_LEVEL_H
#define TARVIK_CONTAINER_LEVEL_H

#include <stddef.h>
#include <stdint.h>

#include "byte_source.h"
#include "container_format.h"
#include "decoder_memory.h"
#include "reader_entry.h"
#include "stub_mark.h"
#include "walk_budgets.h"

struct ContainerLevel {
    FormatReader reader;      // reader.format is nullptr until it is open
    ByteSource source;
    unsigned char *held;      // a nested container's bytes, owned; nullptr at the top
    size_t held_size;         // the walk holds for it: those bytes, and what a library
                              // keeps for it (decoder_memory.h)
    size_t prefix_length;     // of its entries' paths inside the top-level container:
                              // its own path and the ':' after it (0 at the top)
    uint64_t *decoded;        // counts the bytes of its entries that are decoded, on
                              // the walk's count of work
    DecoderMemory decoder_memory; // what its decoders declare they take, once
                                  // level_open has looked
};

// More work than any container may take: what a level's count of work is
// set to when its decoders would take more memory than they may.
static const uint64_t LEVEL_WORK_SPENT = UINT64_MAX / 2;

// Opens `level->source` with `format`'s row: READER_OK, or READER_FAILED
// (not of its kind, or damaged from the start; or its decoders would take
// more than `decoder_memory_max`, its work then LEVEL_WORK_SPENT; or a
// library would keep more than `kept_max` from the open on).
ReaderResult level_open(ContainerLevel *level, const ContainerFormat *format,
                        const FormatOpening *opening,
                        uint64_t decoder_memory_max = DECODER_MEMORY_MAX,
                        uint64_t kept_max = UINT64_MAX);

// The next file to look at: READER_OK, READER_END or READER_FAILED (also
// once any read of the container has failed).
ReaderResult level_next(ContainerLevel *level, ReaderEntry *entry);

// Tests the current entry as a .COM file, within `decode_max` decoded
// bytes (a row that skips reads only the entry's ends, at any size).
// `*result` is READER_FAILED when the container broke on the way (the mark
// is then MARK_UNREADABLE); `*size` is the entry's size in bytes, when the
// mark is one of the marks.
StubMark level_test_entry(ContainerLevel *level, const ReaderEntry *entry, ReaderResult *result,
                          uint64_t *size, uint64_t decode_max = CONTAINER_DECODE_MAX);

// The current entry's bytes in a new heap block of its length (freed by the
// caller): READER_OK, READER_ENTRY_FAILED (it cannot be decoded, or holds
// more than `capacity` bytes), READER_FAILED or READER_NO_MEMORY.
ReaderResult level_take_entry(ContainerLevel *level, const ReaderEntry *entry, size_t capacity,
                              unsigned char **bytes, size_t *length);

// An entry being taken into memory in steps: a look at its first bytes,
// then, if they say so, the rest.
struct EntryTake {
    unsigned char *bytes; // a heap block (the entry's size, when known), or nullptr
    size_t length;        // the bytes held so far
    size_t allocated;
    bool ended;           // the entry has no more
};

// Begins taking the current entry into `*take`, as level_take_entry does,
// and stops once at least `head` bytes are held or the entry has ended:
// READER_OK, or as level_take_entry, with nothing then held.
ReaderResult level_take_head(ContainerLevel *level, const ReaderEntry *entry, size_t capacity,
                             size_t head, EntryTake *take);

// Takes the rest of it, within `capacity` in all: as level_take_entry, with
// nothing held after a failure.
ReaderResult level_take_rest(ContainerLevel *level, const ReaderEntry *entry, size_t capacity,
                             EntryTake *take);

void level_take_free(EntryTake *take);

void level_close(ContainerLevel *level);

#endif
