// Streaming decoders over the field's libraries (zlib, libbz2, liblzma,
// libzstd), called through the readers module like every library call
// (readers.h). Each hands out what it decodes in small steps, so that a
// failure keeps every byte decoded before it.
#ifndef TARVIK_LIBRARY_CODECS_H
#define TARVIK_LIBRARY_CODECS_H

#include <stddef.h>
#include <stdint.h>

#include "byte_pull.h"
#include "decode_result.h"

enum LibraryCodec { LIBRARY_GZIP, LIBRARY_BZIP2, LIBRARY_XZ, LIBRARY_ZSTD, LIBRARY_LZMA_RAW };

// One filter of a LIBRARY_LZMA_RAW chain: liblzma's filter id and the
// properties as a container stores them. LZMA_FILTER_LZMA1EXT (an LZMA
// stream with or without its end mark) takes LZMA's 5 property bytes and
// then its decoded size, 8 bytes little-endian.
struct LibraryFilter {
    uint64_t lzma_id;
    const unsigned char *properties;
    size_t properties_size;
};

struct LibraryDecoder;

// filters: only for LIBRARY_LZMA_RAW (liblzma filter ids, in liblzma's order:
// the filters first, the LZMA1/LZMA2 last); memory_max bounds what the
// decoder may allocate. DECODE_OK, DECODE_DAMAGED (properties no decoder
// takes, or more memory than memory_max) or DECODE_NO_MEMORY.
DecodeResult library_decoder_start(LibraryDecoder **decoder, LibraryCodec codec,
                                   const LibraryFilter *filters, size_t filter_count,
                                   uint64_t memory_max, BytePull input);
// 1..wanted decoded bytes at *data with DECODE_OK; DECODE_END at the stream's end; failures.
DecodeResult library_decoder_next(LibraryDecoder *decoder, size_t wanted,
                                  const unsigned char **data, size_t *length);
void library_decoder_end(LibraryDecoder *decoder); // nullptr: nothing

#endif
