// The memory a container's decoders would take, as its headers declare it,
// read before any decoder is given the bytes: the dictionary of each block
// of an xz file (concatenated streams included), of each folder of a 7z
// (LZMA's dictionaries, PPMd's model), and the tables libvmdk builds for a
// sparse VMDK (images/vmdk_memory.h). A decoder sets it aside as it starts
// and fills it as it decodes, libvmdk as it opens the image, so a few
// hundred bytes can ask for gigabytes. (libarchive itself refuses a .lzma
// stream declaring more than 128 MiB.)
#ifndef TARVIK_DECODER_MEMORY_H
#define TARVIK_DECODER_MEMORY_H

#include <stdint.h>

#include "byte_source.h"

// No decoder of a walk may take more.
static const uint64_t DECODER_MEMORY_MAX = 256ull << 20;

struct DecoderMemory {
    uint64_t declared; // the largest dictionary declared: what a decoder sets aside
    uint64_t filled;   // the most of it a decoder fills, no block filling more than it
                       // decodes (its size from the stream's index)
    uint64_t kept;     // of it, what a library allocates as it opens the container and
                       // keeps until it closes it (libvmdk's tables and caches)
};

// What `source`'s xz blocks or VMDK header declare, in bytes: zeros when it
// is neither. An xz file's blocks are found through each stream's index
// (the first 4,096 of the file), the first block in any case. Of a 7z, what
// its encoded header's decoder declares (archives/seven_zip_archive.h); its
// folders' the row tells at its open (FormatOpening::decoder_memory).
DecoderMemory declared_decoder_memory(const ByteSource *source);

#endif
