// Where the archive readers (libarchive's and lhasa's: libarchive_reader.h,
// lhasa_reader.h), the VM disks' (libyal_reader.h) and the decoders over
// zlib, libbz2, liblzma and libzstd (library_codecs.h) come from. The tool
// loads them from a module of its own, and only when it is asked to look
// inside containers: linked into the tool, the libraries they bring
// (libxml2, ICU and libstdc++ among them) would cost every run about 3 ms
// at start, with -a or without. The tests and the fuzzers link the readers
// themselves.
#ifndef TARVIK_READERS_H
#define TARVIK_READERS_H

#include "lhasa_reader.h"
#include "libarchive_reader.h"
#include "libyal_reader.h"
#include "library_codecs.h"

// Makes the readers ready; once is enough, before any thread reads:
// nullptr, or when they cannot be had (no module, or one of another build)
// why, a text that lasts the run. Each of their calls then fails
// (READER_FAILED, as for a container that cannot be read; a decoder's start
// DECODE_UNREADABLE).
const char *load_readers();

// What the module gives: all the readers' calls in one table, found by one
// lookup of READER_FUNCTIONS_SYMBOL.
struct ReaderFunctions {
    ReaderResult (*archive_open)(ArchiveReader *, ByteSource *, ArchiveFormats, const char *);
    ReaderResult (*archive_open_decoded)(ArchiveReader *, BytePull, const char *);
    ReaderResult (*archive_next)(ArchiveReader *, ReaderEntry *);
    ReaderResult (*archive_block)(ArchiveReader *, const unsigned char **, size_t *, uint64_t *);
    void (*archive_close)(ArchiveReader *);
    ReaderResult (*lzh_find)(const ByteSource *, uint64_t *);
    ReaderResult (*lzh_open)(LzhReader *, ByteSource *, uint64_t);
    ReaderResult (*lzh_next)(LzhReader *, ReaderEntry *);
    ReaderResult (*lzh_block)(LzhReader *, const unsigned char **, size_t *, uint64_t *);
    void (*lzh_close)(LzhReader *);
    ReaderResult (*vm_disk_open)(VmDisk **, VmDiskFormat, const char *, const char *, uint64_t *);
    long (*vm_disk_read)(void *, uint64_t, unsigned char *, size_t);
    void (*vm_disk_close)(void *);
    DecodeResult (*decoder_start)(LibraryDecoder **, LibraryCodec, const LibraryFilter *, size_t,
                                  uint64_t, BytePull);
    DecodeResult (*decoder_next)(LibraryDecoder *, size_t, const unsigned char **, size_t *);
    void (*decoder_end)(LibraryDecoder *);
    uint32_t (*crc32)(uint32_t, const unsigned char *, size_t);
};

#define READER_FUNCTIONS_SYMBOL "tarvik_reader_functions"
// The build the module is of, TARVIK_BUILD_STAMP, a text that the tool
// loading it must hold too: another build's table may differ.
#define READER_STAMP_SYMBOL "tarvik_reader_stamp"
#define READER_MODULE_NAME "tarvik-readers.so"

#endif
