// A read-only reader of FAT12, FAT16 and FAT32 volumes (floppies, the
// partitions of hard disks (partition_table.h), DOS 1.x floppies without a
// BPB), for looking inside them without mounting. Every field is checked
// before use, every cluster range-checked and every chain bounded: the image
// is outside data. A volume that runs past its image's end (a cut-off copy)
// is read as far as it goes; what lies beyond is damage once it is reached.
#ifndef TARVIK_FAT_IMAGE_H
#define TARVIK_FAT_IMAGE_H

#include <stddef.h>
#include <stdint.h>

#include "byte_source.h"
#include "name_slashes.h"
#include "reader_entry.h"
#include "walk_budgets.h"

// The reader answers as every container reader does (reader_entry.h):
// READER_FAILED is an image that is no FAT image, or a structure that fails
// its checks.
enum {
    // A byte more than a path inside a container holds, so that a path cut
    // to it is one the walk reports as too long.
    FAT_PATH_CAPACITY = CONTAINER_PATH_INSIDE_CAPACITY + 1,
    // Folders inside folders, the root counted; deeper ones are damage. As
    // deep as 8.3 paths of one-letter names fit in, deeper than any path a
    // container's walk holds.
    FAT_LEVELS_MAX = FAT_PATH_CAPACITY / 2 + 1,
    FAT_LONG_NAME_UNITS = 20 * 13, // UTF-16 units: at most 20 pieces of 13
    FAT_ATTRIBUTE_HIDDEN = 0x02,
    FAT_ATTRIBUTE_SYSTEM = 0x04,
    FILE_STEPS_PER_CLUSTER = 1
};

struct FatGeometry {
    const ByteSource *source;
    uint64_t volume_start;     // byte offset of the volume (a partition's start)
    uint32_t cluster_bytes;
    uint64_t fat_start;        // byte offset of the FAT in use
    uint64_t root_start;       // FAT12/16: byte offset of the fixed root folder
    uint32_t root_entries;     // FAT12/16: its entries that fill whole sectors
    uint32_t root_cluster;     // FAT32: the root folder's first cluster
    uint64_t data_start;       // byte offset of cluster 2
    uint32_t cluster_count;    // data clusters; decides the FAT type
    int fat_bits;              // 12, 16 or 32
};

// One file of the image, as fat_next returns it. A path that does not fit
// is cut to FAT_PATH_CAPACITY - 1 bytes.
struct FatEntry {
    char short_path[FAT_PATH_CAPACITY]; // 8.3 names as stored, '/' between them ("GAMES/PAC.COM")
    char long_path[FAT_PATH_CAPACITY];  // the same with each valid VFAT long name, in UTF-8,
                                        // and each other name in the case its flags give
    unsigned char long_slashes[NAME_SLASHES_BYTES]; // the '/' that long names hold
    char short_name[13];                // its own 8.3 name, as stored ("PAC.COM")
    uint8_t attributes;
    uint8_t folder_attributes;          // FAT_ATTRIBUTE_HIDDEN and _SYSTEM of the folders it is in
    uint32_t size;
    uint32_t first_cluster;
};

// One level of the walk: a folder being read. Small, since a walk keeps
// FAT_LEVELS_MAX of them.
struct FatFolderLevel {
    uint32_t first_cluster;    // 0 for a FAT12/16 fixed root
    uint32_t cluster;          // current cluster
    uint32_t index;            // next entry within the cluster (or the fixed root)
    uint32_t clusters_left;    // clusters of its chain after the current one
    uint16_t short_length;     // lengths of the folder's paths, below FAT_PATH_CAPACITY
    uint16_t long_length;
    uint8_t attributes;        // hidden and system bits of this folder and those above
};

// The FAT sectors last read, for every chain the walk follows, the window
// used longest ago read again: a folder's files lie side by side, so their
// chains are found in the same few sectors, read once for all of them
// rather than once for each file, while the folder's own chain, counted
// whole before its entries are read and followed again as they are, holds
// windows beside theirs. Fixed: FAT_WINDOWS of SOURCE_WINDOW_BYTES (16 KiB)
// a walk.
enum { FAT_WINDOWS = 4 };

struct FatWindows {
    SourceWindow windows[FAT_WINDOWS];
    uint64_t last_used[FAT_WINDOWS]; // the clock when each was last used
    uint64_t clock;                  // counts the lookups
};

struct FatWalk {
    FatGeometry geometry;
    FatFolderLevel levels[FAT_LEVELS_MAX];
    int depth;                   // index of the folder being read; -1 at the end
    bool damaged;                // sticks: every later fat_next says so again
    uint32_t folder_clusters_left; // bounds all folders' clusters together
    uint64_t file_steps_left;    // bounds the steps along all files' chains together
    char short_path[FAT_PATH_CAPACITY];
    char long_path[FAT_PATH_CAPACITY];
    unsigned char long_slashes[NAME_SLASHES_BYTES]; // of long_path
    uint16_t long_name[FAT_LONG_NAME_UNITS]; // pieces of a long name gathered so far
    int long_next;               // the piece number expected next, 0 when none
    bool long_whole;             // every piece gathered, the 8.3 entry must follow
    uint8_t long_checksum;
    SourceWindow folder_window;
    FatWindows fat_windows;
};

// One file's bytes being read, in order from where it was last moved to.
struct FatFile {
    uint32_t size;
    uint32_t first_cluster;
    uint32_t offset;        // of the next byte
    uint32_t cluster;       // the cluster that holds it, once `started`
    uint32_t index;         // that cluster's place in the chain
    bool started;           // the first cluster has been checked
    bool end_checked;       // the last cluster was found to end the chain
};

// Reads the boot sector of the volume at byte `volume_start` of `source`
// (a floppy's or an unpartitioned disk's at 0, a partition's where its table
// says): READER_OK with the walk at the root folder's first entry, or
// READER_FAILED. `source` must outlive the walk.
ReaderResult fat_open(FatWalk *walk, const ByteSource *source, uint64_t volume_start);

// As fat_open, for a DOS 1.x floppy without a BPB, told by the media byte
// its FAT starts with and by the image's size.
ReaderResult fat_open_without_bpb(FatWalk *walk, const ByteSource *source);

// Whether a FAT boot sector whose fields hold lies at `volume_start`.
bool fat_boot_sector_at(const ByteSource *source, uint64_t volume_start);

// Whether the sector at `volume_start` looks like a FAT boot sector (its
// sector and cluster sizes, reserved sectors, FAT count and media byte in
// their ranges), whether or not the volume it describes holds together.
bool fat_bpb_seen_at(const ByteSource *source, uint64_t volume_start);

// The next file, depth first in folder order (a subfolder's files where the
// subfolder stands), at any depth: READER_OK, READER_END, or READER_FAILED
// when a folder can no longer be read (the files returned before stay valid;
// a folder inside itself or one above it counts as damage, and so do
// folders more than FAT_LEVELS_MAX deep). Never returns folders, volume labels,
// deleted entries, '.' or '..'; hidden and system files are returned with
// their attributes, for the caller to pass over.
ReaderResult fat_next(FatWalk *walk, FatEntry *entry);

// Starts reading the bytes of `entry` (of the walk's current files or not)
// from its first byte.
void fat_file_start(FatFile *file, const FatEntry *entry);

// Moves forward to `offset` (not back), following the chain there without
// reading the bytes passed over: 0, or -1 when the chain is broken on the
// way (or the entry's first cluster or size is out of the volume). Files'
// chains share no cluster, so all of them together take fewer steps than
// the volume has clusters (FILE_STEPS_PER_CLUSTER times as many, where each
// file is read once): past that, chains cross or loop, and the walk is
// damaged from then on (fat_next says so).
int fat_file_seek(FatWalk *walk, FatFile *file, uint32_t offset);

// Reads up to `length` bytes on: the count read (short only at the end of
// the file, 0 there), or -1 when the chain is broken before the entry's
// size says it ends, or does not end where the size says (checked once a
// read reaches the last cluster).
long fat_file_read(FatWalk *walk, FatFile *file, unsigned char *buffer, size_t length);

#endif
