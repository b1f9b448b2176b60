// A ZIP's own central directory, read for the entries libarchive refuses
// by their method (PKZIP 1.x's shrink, reduce and implode; Deflate64):
// libarchive hands out no entry's raw bytes, so where they lie and how they
// were packed is looked up here, and our own decoders take them from
// there. Only those entries pay for it: a ZIP whose every entry libarchive
// decodes never has its directory read twice. A ZIP whose directory is gone
// (cut off, damaged) has its local headers walked instead, from its start.
//
// libarchive hands a ZIP's entries out in the order their local headers
// lie, whatever the order of the directory's records: the records are
// indexed once in that order, so that each lookup takes the next one.
#ifndef TARVIK_ZIP_DIRECTORY_H
#define TARVIK_ZIP_DIRECTORY_H

#include <stdint.h>

#include "byte_source.h"
#include "entry_decoder.h"

enum {
    // A name the directory does not hold costs a pass over all of it: a
    // ZIP that asks for more such names than this is searched no more.
    ZIP_MISSES_MAX = 4,
    // Records indexed at the most (16 bytes each while the index is made).
    ZIP_RECORDS_MAX = 1 << 18
};

struct ZipRecordPlace {
    uint64_t local_offset;  // where its local header says it lies, the index's order
    uint64_t record;        // where the record is (in local header mode the header itself)
};

struct ZipDirectory {
    bool looked;      // the end record has been looked for
    bool local_headers; // none found: the records are the local headers
    uint64_t start;   // the first record, as an offset in the source
    uint64_t end;     // where the records end
    uint64_t shift;   // bytes in front of the ZIP proper (a self-extracting program's)
    ZipRecordPlace *places; // the records in the order of their local headers, owned
    size_t place_count;
    size_t cursor;    // the place after the last one found
    unsigned misses;  // lookups that found nothing
};

enum ZipLookup {
    ZIP_ENTRY_DECODABLE, // `coding` says where its bytes lie and how to decode them
    ZIP_ENTRY_FOREIGN,   // found, but packed in a way our decoders do not read, or encrypted
    ZIP_ENTRY_MISSING    // no such entry, or none sound where records were looked for
};

// Finds the entry named `path` (its stored name, byte for byte). Records are
// searched from the one after the last found, so that entries asked for in
// the order they lie are found in one pass, names repeated included. A
// zeroed ZipDirectory is ready for the first lookup.
ZipLookup zip_find_entry(ZipDirectory *directory, const ByteSource *source, const char *path,
                         EntryCoding *coding);

void zip_directory_close(ZipDirectory *directory);

#endif
