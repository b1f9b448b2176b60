// The formats libarchive reads for the walk: ZIP (its seekable reader, which
// also finds self-extracting ZIPs), RAR 4 and 5, CAB, ISO 9660, tar,
// cpio, and single compressed streams (lzma, .Z; gzip, bzip2, xz and zstd
// the tool decodes itself and hands over decoded, library_codecs.h).
// Names come as stored: the walk runs in a UTF-8 locale of its own, so
// libarchive copies byte names (old ZIPs' CP437) and gives Unicode names
// (Joliet, flagged ZIPs) as UTF-8. 7z has a reader of our own.
#ifndef TARVIK_LIBARCHIVE_READER_H
#define TARVIK_LIBARCHIVE_READER_H

#include <stddef.h>
#include <stdint.h>

#include "byte_pull.h"
#include "byte_source.h"
#include "folder_paths.h"
#include "name_slashes.h"
#include "reader_entry.h"

enum ArchiveFormats {
    FORMATS_ARCHIVES,        // every archive format, compressed or not
    FORMATS_COMPRESSED_STREAM, // the same, or a compressed stream of one file
    FORMATS_PROGRAM_ZIP,     // behind a program: a ZIP, found by its end record
    FORMATS_PROGRAM_RAR,     // a RAR 4 or 5
    FORMATS_PROGRAM_CAB,     // a CAB
    FORMATS_DISC             // ISO 9660 alone
};

struct archive;

struct ArchiveReader {
    struct archive *archive;
    ByteSource *source;
    const char *single_name; // FORMATS_COMPRESSED_STREAM: the name of its one file
    bool single_file;        // the stream is one compressed file, not an archive
    bool zip_entry;          // the current entry is a ZIP's
    bool zip_stream;         // a ZIP read by its local headers: its end record is lost
    bool empty;              // an empty ZIP: no entries
    BytePull decoded;        // the bytes of a stream the tool decodes, when `over_decoded`
    bool over_decoded;
    uint64_t next_offset;    // where the entry's data goes on
    unsigned char head[32];  // the first bytes, read once: the signatures looked at
    size_t head_length;
    FolderPaths folders;     // an ISO 9660 volume's, as its entries show them: they tell
                             // the '/' inside its files' names
    unsigned char name_slashes[NAME_SLASHES_BYTES]; // the current entry's, on a volume
};

// READER_OK, or READER_FAILED when the bytes are none of `formats` (or no
// memory is left to find out). `source` and `single_name` outlive the reader.
// An empty ZIP (its end record alone) opens with no entries.
ReaderResult archive_reader_open(ArchiveReader *reader, ByteSource *source, ArchiveFormats formats,
                                 const char *single_name);

// The decoded bytes of a compressed stream, read as they come (libarchive
// asks for no more than a tar header ahead of what it hands out): a tar or
// a cpio archive, or when `single_name` is not nullptr one file so named.
// READER_OK or READER_FAILED, as above; every entry's `passing_decodes`.
ReaderResult archive_reader_open_decoded(ArchiveReader *reader, BytePull decoded,
                                         const char *single_name);

// The next regular file (folders and links are passed over): READER_OK,
// READER_END or READER_FAILED. READER_FAILED too, once the entries are
// over, for a ZIP whose end record is lost.
ReaderResult archive_reader_next(ArchiveReader *reader, ReaderEntry *entry);

// The entry's next `length` bytes, in order, after `hole` zero bytes that a
// sparse entry does not store: READER_OK, READER_END, READER_ENTRY_FAILED or
// READER_FAILED. `data` stays valid until the reader's next call.
ReaderResult archive_reader_block(ArchiveReader *reader, const unsigned char **data, size_t *length,
                                  uint64_t *hole);

void archive_reader_close(ArchiveReader *reader);

#endif
