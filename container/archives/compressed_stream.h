// Compressed streams of gzip, bzip2, xz and zstd, told by their first
// bytes: decoded a small step at a time by the field's libraries
// (library_codecs.h) and read by libarchive as the bytes come, so that the
// entries before damage are had before the damage is told. Of a tar (or a
// cpio archive), or of one file.
#ifndef TARVIK_COMPRESSED_STREAM_H
#define TARVIK_COMPRESSED_STREAM_H

#include <stddef.h>

#include "container_format.h"

// Opens `source` as such a stream: READER_OK with `reader` set,
// READER_FAILED when it is damaged from the start, or holds no tar or cpio
// archive and `single_length` is 0; READER_NOT_OF_FORMAT when its first
// bytes begin none of the four. Its one file is named by the
// first `single_length` bytes of `opening->name`. A stream of nothing
// opens with no entries; one whose checks fail after its entries are over
// is damage (READER_FAILED from `next`).
ReaderResult compressed_stream_open(FormatReader *reader, ByteSource *source,
                                    const FormatOpening *opening, size_t single_length);

#endif
