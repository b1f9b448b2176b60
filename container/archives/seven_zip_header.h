// A 7z's header, read from its bytes in memory: the streams it packs (pack
// info), the folders that decode them (their coders and bind pairs, each
// output's size, the CRC of the folder), the entries each folder holds
// (substreams: sizes and CRCs) and the files (names, empty files and
// folders, anti items, attributes). Every count and size is checked
// against the bytes it is read from and the limits below before it is
// used; a header that breaks any is damaged.
#ifndef TARVIK_SEVEN_ZIP_HEADER_H
#define TARVIK_SEVEN_ZIP_HEADER_H

#include <stddef.h>
#include <stdint.h>

enum {
    SEVEN_ZIP_FILES_MAX = 1 << 20,       // files of one archive
    SEVEN_ZIP_FOLDERS_MAX = 1 << 20,     // folders, and pack streams
    SEVEN_ZIP_CODERS_MAX = 64,           // coders of one folder, as 7-Zip allows
    SEVEN_ZIP_FOLDER_STREAMS_MAX = 64,   // inputs, and outputs, of one folder's coders
    SEVEN_ZIP_NAME_UNITS_MAX = 8192      // UTF-16 units of one name
};

struct SevenZipCoder {
    uint64_t method;             // its id's bytes, the first the highest
    uint32_t properties_offset;  // into the header's bytes
    uint32_t properties_size;
    uint8_t in_first, in_count;  // its inputs among the folder's inputs
    uint8_t out_first, out_count; // its outputs among the folder's outputs
};

struct SevenZipFolder {
    uint32_t coder_first;        // into SevenZipHeader::coders
    uint8_t coder_count;
    uint8_t in_total, out_total;
    uint8_t main_out;            // the output no bind pair takes: the folder's bytes
    uint8_t packed_count;
    uint32_t bound_first;        // into SevenZipHeader::bound_outs: each input's output,
                                 // or SEVEN_ZIP_NOT_BOUND
    uint32_t packed_first;       // into SevenZipHeader::packed_ins: the inputs that read
                                 // pack streams, in order
    uint32_t pack_first;         // its first pack stream
    uint32_t unpack_first;       // into SevenZipHeader::unpack_sizes: its outputs' sizes
    uint32_t entry_count;        // substreams: entries it holds, one after the other
    bool crc_defined;
    uint32_t crc;                // of its bytes
};

enum { SEVEN_ZIP_NOT_BOUND = 0xFF };

struct SevenZipFile {
    uint32_t name_offset;        // into the header's bytes: UTF-16LE, `name_units` of them
    uint32_t name_units;
    uint64_t size;
    uint32_t folder;             // when `has_data`
    uint32_t crc;
    bool crc_defined;
    bool has_data;               // bytes in a folder (else an empty file, or none)
    bool regular;                // a file, not a folder, a link or an anti item
};

struct SevenZipHeader {
    const unsigned char *bytes;  // what the fields point into (not owned)
    size_t size;
    bool encoded;                // an encoded header: its streams hold the real one, no files
    uint64_t pack_start;         // where the pack streams start, from the archive's start
    uint32_t pack_count;
    uint64_t *pack_offsets;      // from the archive's start
    uint64_t *pack_sizes;
    uint32_t folder_count;
    SevenZipFolder *folders;
    uint32_t coder_total;
    SevenZipCoder *coders;
    uint32_t bound_total;
    uint8_t *bound_outs;
    uint32_t packed_total;
    uint8_t *packed_ins;
    uint64_t *unpack_sizes;
    uint32_t file_count;
    SevenZipFile *files;
};

// Reads the `size` header bytes, the pack streams starting at
// `header->pack_start` (set by the caller, at most `packed_end`) (which outlive `header`); `packed_end` is
// where the pack streams must end (the header's own offset): true, or
// false for a damaged header (or no memory for its tables). Either way
// seven_zip_header_free frees what it holds.
bool seven_zip_header_read(SevenZipHeader *header, const unsigned char *bytes, size_t size,
                           uint64_t packed_end);

// The folder's size: its main output's.
uint64_t seven_zip_folder_size(const SevenZipHeader *header, const SevenZipFolder *folder);

// The memory the header's tables take, beside its bytes.
uint64_t seven_zip_header_memory(const SevenZipHeader *header);

void seven_zip_header_free(SevenZipHeader *header);

#endif
