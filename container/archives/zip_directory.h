// A ZIP's own central directory. Its records are the ZIP's entries, as
// unzip and 7-Zip list them: each one under its own name, also where its
// local header names another or where several share one local header.
// zip_directory_read and zip_next_record walk them, in the order their
// local headers lie (the order libarchive reads them in, for the methods
// only libarchive decodes).
//
// A ZIP whose directory is gone (cut off, damaged) is read by libarchive's
// walk of its local headers; there zip_find_entry looks up the entries
// libarchive refuses by their method (PKZIP 1.x's shrink, reduce and
// implode; Deflate64), the local headers walked from its start, so that
// our own decoders take their bytes from where they lie. The records are
// indexed once in local header order, so that each lookup takes the next.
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
    bool central;     // zip_directory_read found every record sound
    bool local_headers; // none found: the records are the local headers
    uint64_t start;   // the first record, as an offset in the source
    uint64_t end;     // where the records end
    uint64_t shift;   // bytes in front of the ZIP proper (a self-extracting program's)
    ZipRecordPlace *places; // the records in the order of their local headers, owned
    size_t place_count;
    size_t cursor;    // the place after the last one found
    unsigned misses;  // lookups that found nothing
    unsigned char *names; // zip_next_record's names, owned
    // Neighbouring records, and a local header with the end of the entry
    // before it, cost one read each (a zeroed window is ready for use).
    SourceWindow record_window;
    SourceWindow local_window;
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

// Reads the directory of a zeroed ZipDirectory for zip_next_record: true
// when its end record is found and every record is sound, false when
// libarchive's walk is to read the ZIP instead.
bool zip_directory_read(ZipDirectory *directory, const ByteSource *source);

enum ZipRecordKind {
    ZIP_RECORD_DECODABLE, // `coding` says where its bytes lie and how to decode them
    ZIP_RECORD_FOREIGN,   // packed in a way only libarchive reads, or encrypted
    ZIP_RECORD_UNREADABLE // its local header is not where the record says
};

struct ZipRecord {
    const char *name;       // the central record's, as stored
    const char *local_name; // ZIP_RECORD_FOREIGN: its local header's, the name libarchive gives
    bool regular;           // a file, not a folder or a link
    bool encrypted;
    uint64_t decoded_size;
    ZipRecordKind kind;
    EntryCoding coding;
};

enum ZipNext { ZIP_NEXT_RECORD, ZIP_NEXT_END, ZIP_NEXT_FAILED };

// The next record, its texts valid until the next call: ZIP_NEXT_RECORD,
// ZIP_NEXT_END, or ZIP_NEXT_FAILED when the source could not be read.
ZipNext zip_next_record(ZipDirectory *directory, const ByteSource *source, ZipRecord *record);

void zip_directory_close(ZipDirectory *directory);

#endif
