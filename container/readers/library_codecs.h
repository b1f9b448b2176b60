// Streaming decoders over the field's libraries (zlib, libbz2, liblzma,
// libzstd), a small step at a time, so that a reader keeps what came before
// damage. Their calls go through the readers module (readers.h): the tool
// loads the libraries only when it looks inside containers.
#ifndef TARVIK_LIBRARY_CODECS_H
#define TARVIK_LIBRARY_CODECS_H

#include <stddef.h>
#include <stdint.h>

#include "byte_pull.h"
#include "decode_result.h"

enum LibraryCodec { LIBRARY_GZIP, LIBRARY_BZIP2, LIBRARY_XZ, LIBRARY_ZSTD, LIBRARY_LZMA_RAW };

// LZMA_FILTER_LZMA1EXT (an LZMA stream whose decoded size is known, with or
// without an end mark, as 7z keeps it) takes LZMA's five property bytes and
// then that size, 8 bytes little-endian.
struct LibraryFilter {
    uint64_t lzma_id;
    const unsigned char *properties;
    size_t properties_size;
};

struct LibraryDecoder;

// filters: only for LIBRARY_LZMA_RAW (liblzma filter ids, in liblzma's order:
// the filters first, the LZMA1/LZMA2 last); memory_max bounds what the
// decoder may allocate.
DecodeResult library_decoder_start(LibraryDecoder **decoder, LibraryCodec codec,
                                   const LibraryFilter *filters, size_t filter_count,
                                   uint64_t memory_max, BytePull input);

// 1..wanted decoded bytes at *data with DECODE_OK; DECODE_END at the
// stream's end; failures.
DecodeResult library_decoder_next(LibraryDecoder *decoder, size_t wanted,
                                  const unsigned char **data, size_t *length);

void library_decoder_end(LibraryDecoder *decoder); // nullptr: nothing

// zlib's CRC-32, the one crc32.h computes, at several times its speed:
// the CRC of what came before (0 at first) and `length` more bytes.
uint32_t library_crc32(uint32_t crc, const unsigned char *bytes, size_t length);

#endif
