// The bytes of one 7z folder, decoded as they are asked for: its coders
// chained from its pack streams to its main output, each pulling from the
// one before (byte_pull.h). LZMA, LZMA2 and the branch filters (x86, ARM,
// ARM64, ARM-Thumb, PowerPC, SPARC, IA-64) and Delta go to liblzma's raw
// decoder, a run of filters over LZMA in one chain; a filter over any other
// coder reads its bytes as LZMA2's stored chunks. Deflate and Deflate64 are
// our decoders', BZip2 libbz2's; Copy hands the bytes on.
#ifndef TARVIK_SEVEN_ZIP_FOLDER_H
#define TARVIK_SEVEN_ZIP_FOLDER_H

#include <stddef.h>
#include <stdint.h>

#include "byte_source.h"
#include "decode_result.h"
#include "seven_zip_header.h"

enum SevenZipCoding {
    SEVEN_ZIP_DECODABLE,
    SEVEN_ZIP_ENCRYPTED,   // an AES coder: a password we do not have
    SEVEN_ZIP_UNKNOWN      // a method, or a chain of methods, not read here
};

struct SevenZipFolderDecoder;

// Whether the folder's coders can be decoded here.
SevenZipCoding seven_zip_folder_coding(const SevenZipHeader *header, const SevenZipFolder *folder);

// What the folder's decoders set aside at once (dictionaries, PPMd's
// model) as its coders' properties declare it, and the most of it they
// fill (no dictionary more than its coder decodes).
void seven_zip_folder_memory(const SevenZipHeader *header, const SevenZipFolder *folder,
                             uint64_t *declared, uint64_t *filled);

// Opens the folder's chain over `source` (both outlive the decoder), no
// decoder taking more than `memory_max`: DECODE_OK, DECODE_DAMAGED (not
// SEVEN_ZIP_DECODABLE, or its properties are none) or DECODE_NO_MEMORY.
DecodeResult seven_zip_folder_open(SevenZipFolderDecoder **decoder, const SevenZipHeader *header,
                                   const SevenZipFolder *folder, const ByteSource *source,
                                   uint64_t memory_max);

// The folder's next 1..`wanted` bytes at `*data` (valid until the next
// call) with DECODE_OK; DECODE_END once its size is handed out; DECODE_DAMAGED
// when a coder's stream is corrupt or ends short, DECODE_UNREADABLE.
DecodeResult seven_zip_folder_next(SevenZipFolderDecoder *decoder, size_t wanted,
                                   const unsigned char **data, size_t *length);

void seven_zip_folder_close(SevenZipFolderDecoder *decoder); // nullptr: nothing

#endif
