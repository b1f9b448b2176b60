// libarchive's archives as a row of the format table (.zip .rar .cab .tar,
// and a tar's short names .tgz .taz .txz .tbz .tbz2 .tzst), and the
// same reading for the rows that hand their bytes to libarchive: compressed
// streams, CD images (.iso, and the ISO 9660 volume on a disk), archives
// behind a program. A ZIP whose central directory is sound is
// walked by its records (zip_directory.h), stored and deflated entries and
// the old methods decoded by ours, the rest handed to libarchive; in a ZIP
// without one, an entry that libarchive refuses by its method is decoded by
// ours, found through its local header.
#ifndef TARVIK_LIBARCHIVE_FORMAT_H
#define TARVIK_LIBARCHIVE_FORMAT_H

#include <stddef.h>

#include "container_format.h"
#include "readers/libarchive_reader.h"

// Opens `source` as one of `formats`, `reader` then set to libarchive's row:
// READER_OK or READER_FAILED. A compressed stream of one file names it by
// the `single_length` bytes of `single_name`.
ReaderResult libarchive_open(FormatReader *reader, ByteSource *source, ArchiveFormats formats,
                             const char *single_name, size_t single_length);

// The same over a compressed stream's decoded bytes (archive_reader_open_decoded):
// a tar or a cpio archive, or when `single_length` is not 0 one file so named.
ReaderResult libarchive_open_decoded(FormatReader *reader, BytePull decoded, const char *single_name,
                                     size_t single_length);

// Whether the bytes the open row's `state` reads are one file, not an archive.
bool libarchive_single_file(const void *state);

#endif
