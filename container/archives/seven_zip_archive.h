// A 7z archive's headers: the signature header at its start (its CRC
// checked), then the header it points to (its CRC checked), which may be
// encoded: packed like a folder of data, LZMA-compressed as 7-Zip writes it
// unless told otherwise, and decoded here (bounded, its CRC checked) before
// it is read (seven_zip_header.h).
#ifndef TARVIK_SEVEN_ZIP_ARCHIVE_H
#define TARVIK_SEVEN_ZIP_ARCHIVE_H

#include <stdint.h>

#include "byte_source.h"
#include "decoder_memory.h"
#include "seven_zip_header.h"

enum {
    SEVEN_ZIP_SIGNATURE_HEADER_SIZE = 32,
    SEVEN_ZIP_HEADER_MAX = 32 << 20,  // a header's bytes, decoded, at most
    // An encoded header holds the header itself, as 7-Zip reads it: not
    // another encoded one.
    SEVEN_ZIP_ENCODINGS_MAX = 1
};

struct SevenZipArchive {
    SevenZipHeader header;
    unsigned char *bytes;    // the header's, owned
};

// Whether `source` starts with 7z's signature.
bool seven_zip_signed(const ByteSource *source);

// Reads the headers of `source` (which outlives `archive`), no decoder of
// an encoded header taking more than `memory_max`: true, or false when they
// are damaged or cut off (or no memory is left); either way
// seven_zip_archive_close frees what `archive` holds.
bool seven_zip_archive_open(SevenZipArchive *archive, const ByteSource *source, uint64_t memory_max);

void seven_zip_archive_close(SevenZipArchive *archive);

// What the decoder of `source`'s encoded header declares, when that is more
// than `memory_max` (it is then not decoded): zeros otherwise, and when it
// is no 7z. Read before the header is decoded, as decoder_memory.h counts it.
DecoderMemory seven_zip_encoded_header_memory(const ByteSource *source, uint64_t memory_max);

// What the decoders of the open archive's folders declare (the largest),
// its header's bytes and tables with them.
DecoderMemory seven_zip_folders_memory(const SevenZipArchive *archive);

#endif
