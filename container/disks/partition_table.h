// The FAT volumes of a partitioned hard disk, where their boot sectors lie,
// in the order DOS gives them drive letters from C:. An IBM PC disk's MBR:
// the first primary partition of a FAT type, then the logical drives of
// its extended partitions in chain order, then the other FAT primaries. A
// PC-98 disk's table (sector 1, in cylinders, heads and sectors): its FAT
// partitions in table order. A GUID partition table (gpt_table.h): its FAT
// partitions in table order, lettered from C: as well. The disk is outside data: the chain of
// extended boot records is bounded and every link checked.
#ifndef TARVIK_PARTITION_TABLE_H
#define TARVIK_PARTITION_TABLE_H

#include <stdint.h>

#include "byte_source.h"
#include "fat_image.h"

enum {
    DISK_VOLUMES_MAX = 24,       // C: to Z:; a table that gives more is damage
    EXTENDED_LINKS_MAX = 64      // extended boot records followed, over all chains
};

// What the image says of the disk's shape, for the tables that count in
// cylinders, heads and sectors; 0 where it says nothing.
struct DiskGeometry {
    uint32_t sector_bytes;
    uint32_t heads;
    uint32_t sectors_per_track;
};

struct DiskVolumes {
    uint64_t starts[DISK_VOLUMES_MAX]; // byte offsets of their boot sectors (not checked
                                       // against the disk)
    int count;     // 0: no partition table that names a FAT partition
    bool damaged;  // the table breaks after the volumes listed: an extended boot
                   // record that loops back, lies outside its extended partition or
                   // the disk, lacks its signature, or one too many
};

// Adds the volume at byte `start` to `volumes`, or marks them damaged when
// they are full.
void disk_volumes_add(DiskVolumes *volumes, uint64_t start);

// The volumes of `disk`, its shape as `geometry` tells it (0 for what is
// unknown), into `volumes`. An MBR's count unless its first FAT partition
// holds no boot sector where a PC-98 table's does (a PC-98 IPL may pass for
// an MBR). A PC-98 table counts in sectors of geometry->sector_bytes (512
// when unknown or past 4096); of a disk whose heads and sectors a track are
// unknown (or past the 256 a PC-98 entry counts), the geometry is the first
// of a few common ones (GNU parted's 4 x 32 first) that puts the first FAT
// partition's start on a FAT boot sector. A protective MBR's disk is its
// GUID partition table's alone.
void disk_volumes_find(const ByteSource *disk, const DiskGeometry *geometry,
                       DiskVolumes *volumes);

// Whether the first sector of `disk` ends in the signature 55 AA that boot
// sectors, MBRs and extended boot records end in.
bool disk_boot_signature_seen(const ByteSource *disk);

// Opens the first FAT volume of `disk` as fat_open does: a floppy's or an
// unpartitioned disk's boot sector at 0, else the first of the volumes its
// table gives (all of them left in `volumes`, none for the others), else a
// DOS 1.x floppy's FAT. READER_OK or READER_FAILED.
ReaderResult fat_open_disk(FatWalk *walk, const ByteSource *disk, const DiskGeometry *geometry,
                           DiskVolumes *volumes);

#endif
