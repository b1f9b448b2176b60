// QEMU's disk images, QCOW (version 1) and QCOW2 (versions 2 and 3): a
// header, a table of the first level (L1) naming tables of the second (L2),
// each naming where a cluster of the disk is stored: in place, compressed
// (zlib's raw deflate, or zstd in version 3), as zeros, or not at all (the
// backing file's bytes, else zeros). Version 3's extended L2 entries split
// each cluster into 32 subclusters, allocated or zero one by one.
//
// The tables are read a piece at a time through a few windows, never whole:
// an image's memory is its QcowTables, whatever its header declares.
#ifndef TARVIK_QCOW_LAYOUT_H
#define TARVIK_QCOW_LAYOUT_H

#include <stdint.h>

#include "byte_source.h"

enum QcowCompression { QCOW_ZLIB, QCOW_ZSTD };

enum {
    QCOW_CLUSTER_BITS_MIN = 9,
    QCOW_CLUSTER_BITS_MAX = 21,    // 2 MiB, the most QEMU writes
    QCOW_BACKING_NAME_MAX = 1023,  // QEMU's own bound
    QCOW_L2_WINDOWS = 4            // pieces of L2 tables kept: the disk's reads go forward
};

struct QcowLayout {
    uint32_t version;             // 1, 2 or 3
    unsigned cluster_bits;
    unsigned l2_bits;             // entries of an L2 table, log 2
    bool extended;                // 128-bit L2 entries with subclusters
    QcowCompression compression;
    uint64_t image_bytes;
    uint64_t disk_bytes;
    uint64_t l1_at;
    uint64_t l1_entries;          // those the disk's size needs (the table may hold more)
    uint64_t header_end;          // no table or cluster lies before it
    uint64_t backing_name_at;     // its name's bytes, or 0 for no backing file
    uint32_t backing_name_bytes;
    bool backing_raw;             // the header names the backing file's format "raw"
};

// What the header says, or why it cannot be read.
enum QcowHeaderResult {
    QCOW_HEADER_OK,
    QCOW_NOT_QCOW,                // no QCOW magic, or a version unknown
    QCOW_DAMAGED,                 // fields that disagree with each other or the image's size
    QCOW_UNSUPPORTED              // encrypted, an external data file, a feature unknown
};

QcowHeaderResult qcow_read_layout(const ByteSource *image, QcowLayout *layout);

// Where a stretch of the disk is.
enum QcowPlaceKind { QCOW_STORED, QCOW_ZEROS, QCOW_BACKING, QCOW_COMPRESSED };

struct QcowPlace {
    QcowPlaceKind kind;
    uint64_t stored;        // QCOW_STORED: where the offset asked for lies in the image;
                            // QCOW_COMPRESSED: where the cluster's compressed bytes start
    uint64_t stored_bytes;  // QCOW_COMPRESSED: how many there may be (cut at the image's end)
    uint64_t bytes;         // from the offset on, of this kind and (stored) contiguous
};

struct QcowTables {
    SourceWindow l1;
    SourceWindow l2[QCOW_L2_WINDOWS];
    unsigned next_l2;         // the window the next piece replaces
};

// Where `offset` (below the disk's size) of the disk lies: true with
// `place` set, false when the tables are damaged there (an entry with
// reserved bits, unaligned, in the header, past the image's end).
bool qcow_place(const ByteSource *image, const QcowLayout *layout, QcowTables *tables,
                uint64_t offset, QcowPlace *place);

#endif
