// ARJ archives, plain or behind a self-extracting program, read with the
// decoders of our own (methods 0-4; decode/arj_methods.h), which neither
// libarchive nor any Debian library reads. Each header carries a CRC-32 of
// its own; each entry's bytes are checked against the CRC-32 it keeps.
// Of a multi-volume archive the volume at hand is read: an entry that goes
// on in the next volume, or comes from the one before, cannot be decoded
// whole here.
#ifndef TARVIK_ARJ_READER_H
#define TARVIK_ARJ_READER_H

#include <stddef.h>
#include <stdint.h>

#include "byte_source.h"
#include "entry_decoder.h"
#include "reader_entry.h"

enum {
    ARJ_SEARCH_SPAN = 64 * 1024, // a self-extracting program's part, at most
    ARJ_HEADER_MAX = 2600        // a basic header's bytes, at most
};

struct ArjReader {
    ByteSource *source;
    uint64_t header_offset;   // where the next header starts
    EntryCoding coding;       // the current entry's
    EntryDecoder *decoder;    // opened at the entry's first block
    bool cannot_decode;       // garbled, of an unknown method, or begun in the volume before
    bool continues;           // goes on in the next volume
    char path[ARJ_HEADER_MAX + 1];
};

// The offset of the main header in `source`, searched from its start over
// ARJ_SEARCH_SPAN bytes (a header whose CRC-32 is right): READER_OK, or
// READER_FAILED when none is there.
ReaderResult arj_find_start(const ByteSource *source, uint64_t *offset);

// Reads the main header at `start`: READER_OK, or READER_FAILED when none
// is there. `source` outlives the reader.
ReaderResult arj_reader_open(ArjReader *reader, ByteSource *source, uint64_t start);

// The next file (folders, labels, chapters and comments are passed over):
// READER_OK, READER_END at the archive's end mark, or READER_FAILED when a
// header is damaged or cut off.
ReaderResult arj_reader_next(ArjReader *reader, ReaderEntry *entry);

// The entry's next bytes (`data` valid until the next call; `hole` is always
// 0): READER_OK, READER_END, READER_ENTRY_FAILED when the entry cannot be
// decoded (see above; its data damaged or cut off, its CRC-32 wrong), or
// READER_FAILED when the archive cannot be read or no memory is left.
ReaderResult arj_reader_block(ArjReader *reader, const unsigned char **data, size_t *length,
                              uint64_t *hole);

void arj_reader_close(ArjReader *reader);

#endif
