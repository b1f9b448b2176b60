// The formats libarchive reads for the walk: ZIP (its seekable reader, which
// also finds self-extracting ZIPs), 7z, RAR 4 and 5, CAB, ISO 9660, tar,
// cpio, and single compressed streams (gzip, bzip2, xz, lzma, zstd, .Z).
// Names come as stored: the walk runs in a UTF-8 locale of its own, so
// libarchive copies byte names (old ZIPs' CP437) and gives Unicode names
// (7z, Joliet, flagged ZIPs) as UTF-8.
#ifndef TARVIK_ARCHIVE_READER_H
#define TARVIK_ARCHIVE_READER_H

#include <stddef.h>
#include <stdint.h>

#include "byte_source.h"
#include "reader_entry.h"

enum ArchiveFormats {
    FORMATS_ARCHIVES,        // every archive format, compressed or not
    FORMATS_COMPRESSED_STREAM, // the same, or a compressed stream of one file
    FORMATS_SELF_EXTRACTING, // ZIP, RAR and CAB behind a program
    FORMATS_DISC             // ISO 9660 alone
};

struct archive;

struct ArchiveReader {
    struct archive *archive;
    ByteSource *source;
    const char *single_name; // FORMATS_COMPRESSED_STREAM: the name of its one file
    bool single_file;        // the stream is one compressed file, not an archive
    bool zip_entry;          // the current entry is a ZIP's
    uint64_t next_offset;    // where the entry's data goes on
};

// READER_OK, or READER_FAILED when the bytes are none of `formats` (or no
// memory is left to find out). `source` and `single_name` outlive the reader.
int archive_reader_open(ArchiveReader *reader, ByteSource *source, ArchiveFormats formats,
                        const char *single_name);

// The next regular file (folders and links are passed over): READER_OK,
// READER_END or READER_FAILED.
int archive_reader_next(ArchiveReader *reader, ReaderEntry *entry);

// The entry's next `length` bytes, in order, after `hole` zero bytes that a
// sparse entry does not store: READER_OK, READER_END, READER_ENTRY_FAILED or
// READER_FAILED. `data` stays valid until the reader's next call.
int archive_reader_block(ArchiveReader *reader, const unsigned char **data, size_t *length,
                         uint64_t *hole);

void archive_reader_close(ArchiveReader *reader);

#endif
