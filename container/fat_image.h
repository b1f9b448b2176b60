// A read-only reader of FAT12, FAT16 and FAT32 disk images (floppies, hard
// disks with or without an MBR partition table, DOS 1.x floppies without a
// BPB), for looking inside them without mounting. Every field is checked
// before use, every cluster range-checked and every chain bounded: the image
// is outside data.
#ifndef TARVIK_FAT_IMAGE_H
#define TARVIK_FAT_IMAGE_H

#include <stddef.h>
#include <stdint.h>

// Where the image's bytes are: in memory (`memory` set) or in an open file
// (`fd`, read with pread). `size` is the image's length in bytes.
struct ImageInput {
    const unsigned char *memory;
    int fd;
    uint64_t size;
};

enum {
    FAT_OK = 0,
    FAT_END = 1,        // no more entries
    FAT_DAMAGED = -1,   // not a FAT image, or a structure that fails its checks
    FAT_PATH_CAPACITY = 1024,
    FAT_DEPTH_MAX = 32  // folders inside folders; deeper ones are damage
};



struct FatGeometry {
    const ImageInput *input;
    uint64_t volume_start;     // byte offset of the volume (after an MBR)
    uint32_t bytes_per_sector;
    uint32_t sectors_per_cluster;
    uint64_t fat_start;        // byte offset of the first FAT
    uint64_t root_start;       // FAT12/16: byte offset of the fixed root folder
    uint32_t root_entries;     // FAT12/16: its entry count
    uint32_t root_cluster;     // FAT32: the root folder's first cluster
    uint64_t data_start;       // byte offset of cluster 2
    uint32_t cluster_count;    // data clusters; decides the FAT type
    int fat_bits;              // 12, 16 or 32
};

// One file of the image, as fat_next returns it.
struct FatEntry {
    char short_path[FAT_PATH_CAPACITY]; // 8.3 names as stored, '/' between them ("GAMES/PAC.COM")
    char long_path[FAT_PATH_CAPACITY];  // the same with each VFAT long name where one is valid
    uint8_t attributes;
    uint32_t size;
    uint32_t first_cluster;
};

// One level of the walk: a folder being read.
struct FatFolderLevel {
    uint32_t cluster;          // current cluster, 0 for a FAT12/16 fixed root
    uint32_t index;            // next entry within the folder
    uint32_t clusters_seen;    // bounds the chain
    size_t short_length;       // lengths of the paths at this level
    size_t long_length;
};

struct FatWalk {
    FatGeometry geometry;
    FatFolderLevel levels[FAT_DEPTH_MAX];
    int depth;
    char short_path[FAT_PATH_CAPACITY];
    char long_path[FAT_PATH_CAPACITY];
};

// Reads the boot sector (and an MBR's first FAT partition) of `input`:
// FAT_OK with the walk at the root folder's first entry, or FAT_DAMAGED.
int fat_open(FatWalk *walk, const ImageInput *input);

// The next file, depth first in folder order (a subfolder's files where the
// subfolder stands): FAT_OK, FAT_END, or FAT_DAMAGED when a folder can no
// longer be read (the files returned before stay valid). Never returns
// folders, volume labels, deleted entries, '.' or '..'; hidden and system
// files are returned with their attributes, for the caller to pass over.
int fat_next(FatWalk *walk, FatEntry *entry);

// Reads up to `length` bytes of `entry` from `offset`, following its chain
// straight there: the count read (short only at the end of the file), or -1
// when the chain is broken before the entry's size says it ends.
long fat_read(const FatWalk *walk, const FatEntry *entry, uint32_t offset,
              unsigned char *buffer, size_t length);

#endif
