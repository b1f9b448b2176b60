// LZH archives through liblhasa (lh0, lh1, lh4-lh7, lzs, lz5, pm0-pm2, which
// libarchive partly refuses), plain or behind a self-extracting program.
// lhasa cannot tell the end of an archive from damage, so the reader keeps
// track of where each header lies and decides that itself.
#ifndef TARVIK_LHASA_READER_H
#define TARVIK_LHASA_READER_H

#include <stddef.h>
#include <stdint.h>

#include "byte_source.h"
#include "reader_entry.h"

enum {
    LZH_SEARCH_SPAN = 64 * 1024, // a self-extracting program's part, at most
    LZH_PATH_CAPACITY = 1024,
    LZH_BLOCK = 4 * 1024         // decoded bytes asked for at a time: few when the first says no
};

struct _LHAInputStream;
struct _LHAReader;
struct _LHAFileHeader;

struct LzhReader {
    struct _LHAInputStream *stream;
    struct _LHAReader *reader;
    struct _LHAFileHeader *header; // the current entry's
    ByteSource *source;
    uint64_t header_offset;        // where the next header starts
    bool foreign;                  // the current entry's header is one lhasa refused
    uint64_t decoded;              // the current entry's bytes so far
    uint16_t crc;                  // their CRC-16
    char path[LZH_PATH_CAPACITY];
    unsigned char block[LZH_BLOCK];
};

// The offset of the first LZH header in `source`, searched from its start
// over LZH_SEARCH_SPAN bytes: READER_OK, or READER_FAILED when none is there.
ReaderResult lzh_find_start(const ByteSource *source, uint64_t *offset);

// READER_OK or READER_FAILED (no memory). `source` outlives the reader.
ReaderResult lzh_reader_open(LzhReader *reader, ByteSource *source, uint64_t start);

// The next file (folders and links are passed over): READER_OK, READER_END,
// or READER_FAILED when a header is damaged or cut off.
ReaderResult lzh_reader_next(LzhReader *reader, ReaderEntry *entry);

// The entry's next bytes (`data` valid until the next call; `hole` is always
// 0): READER_OK, READER_END, or READER_ENTRY_FAILED when the data is cut off,
// its method unknown or its checksum wrong.
ReaderResult lzh_reader_block(LzhReader *reader, const unsigned char **data, size_t *length,
                              uint64_t *hole);

void lzh_reader_close(LzhReader *reader);

#endif
