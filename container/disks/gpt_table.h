// The FAT volumes of a disk with a GUID partition table: a protective MBR
// (a partition of type EE), the table's header at LBA 1 (of 512- or
// 4096-byte sectors, told by where the header lies) and its array of
// entries, both checked by their CRC-32s. A damaged primary table gives way
// to the backup, whose header lies in the disk's last LBA. The disk is
// outside data: the array's size is bounded, and read a sector at a time.
#ifndef TARVIK_GPT_TABLE_H
#define TARVIK_GPT_TABLE_H

#include "byte_source.h"
#include "partition_table.h"

enum {
    GPT_ENTRY_BYTES_UNIT = 128,            // an entry's size is a multiple of it
    GPT_ARRAY_BYTES_MAX = 1 << 20          // entries times their size; tools write 16 KiB
};

// Whether the MBR `mbr` (its 512 bytes) holds the protective partition of
// a GUID partition table.
bool gpt_protective_mbr(const unsigned char *mbr);

// The volumes of the table into `volumes` (empty when called): its EFI
// system partitions, and its basic data partitions whose boot sector shows
// a FAT BPB (the type is NTFS's and exFAT's too), in table order. Damaged
// with none when neither table holds; damaged after the volumes before it
// when an entry lies outside the usable sectors or more than
// DISK_VOLUMES_MAX are named.
void gpt_volumes_find(const ByteSource *disk, DiskVolumes *volumes);

#endif
