// The container formats the walk reads, each one row of one table: the
// names that say a file is of the format, and the calls that read it.
// Every row answers as every reader does (reader_entry.h). A new format is
// a new file holding its row, and the row's place in the table
// (format_table.h).
#ifndef TARVIK_CONTAINER_FORMAT_H
#define TARVIK_CONTAINER_FORMAT_H

#include <stddef.h>
#include <stdint.h>

#include "byte_source.h"
#include "decoder_memory.h"
#include "reader_entry.h"

struct ContainerFormat;

// An open container: the row that reads it and that row's own state.
struct FormatReader {
    const ContainerFormat *format;
    void *state;
};

// What an open is told besides the bytes.
struct FormatOpening {
    const char *name;  // the container's last name component
    bool long_names;   // FAT images: files named by VFAT long names, not 8.3 names
    uint64_t *work;    // nullptr, or the walk's count of work (container_walk.h),
                       // to which a row that decodes at its open adds the bytes
                       // (or as it reads, for as long as the walk reads it)
    DecoderMemory *decoder_memory; // nullptr, or where a row whose decoders' memory
                                   // only its headers tell (a 7z's folders) puts what
                                   // they declare, at its open (decoder_memory.h)
};

struct ContainerFormat {
    // Suffixes, with the dot, in lower case (names match them in any
    // case); nullptr ends them. No suffix is in two rows.
    const char *const *suffixes;
    // The names say only that the file may hold the format (a program may
    // be self-extracting, a .bin be a CD): one that cannot be looked at is
    // no container to tell of. Whatever this says, a file whose open finds
    // it not of the format (READER_NOT_OF_FORMAT) is no container, and no
    // damage is told of it.
    bool maybe_container;
    // Looks at the bytes of `source` (which outlives the reader) and opens
    // them: READER_OK with `reader` set (to this row, or to the row it
    // handed the bytes over to), or READER_FAILED, with nothing to close,
    // when they are not of the format or are damaged from the start (or
    // READER_NOT_OF_FORMAT, as above).
    ReaderResult (*open)(FormatReader *reader, ByteSource *source, const FormatOpening *opening);
    // The next file: READER_OK, READER_END or READER_FAILED.
    ReaderResult (*next)(void *state, ReaderEntry *entry);
    // The current file's next `length` bytes, after `hole` zero bytes that
    // are not stored (`data` valid until the next call): READER_OK,
    // READER_END, READER_ENTRY_FAILED or READER_FAILED.
    ReaderResult (*block)(void *state, const unsigned char **data, size_t *length, uint64_t *hole);
    // nullptr, or for a reader that reads files where they lie (and knows
    // their sizes): moves forward to `offset` of the current file without
    // reading what lies between, READER_OK or READER_ENTRY_FAILED.
    ReaderResult (*skip)(void *state, uint64_t offset);
    void (*close)(void *state);
};

#endif
