// libarchive's archives as a row of the format table (.zip .7z .rar .cab
// .iso .tar, and a tar's short names .tgz .taz .txz .tbz .tbz2 .tzst), and the same reading for the rows that hand their
// bytes to libarchive: compressed streams, CD images named as disk images,
// archives behind a program. A ZIP entry that libarchive refuses by its
// method is decoded by the decoders of our own, found through the ZIP's
// directory (zip_directory.h).
#ifndef TARVIK_LIBARCHIVE_FORMAT_H
#define TARVIK_LIBARCHIVE_FORMAT_H

#include <stddef.h>

#include "archive_reader.h"
#include "container_format.h"

// Opens `source` as one of `formats`, `reader` then set to libarchive's row:
// READER_OK or READER_FAILED. A compressed stream of one file names it by
// the `single_length` bytes of `single_name`.
int libarchive_open(FormatReader *reader, ByteSource *source, ArchiveFormats formats,
                    const char *single_name, size_t single_length);

#endif
