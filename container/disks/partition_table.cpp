#include <string.h>

#include "fat_image.h"
#include "gpt_table.h"
#include "little_endian.h"
#include "partition_table.h"

enum {
    MBR_SECTOR_BYTES = 512,  // the unit of an MBR's and an extended boot record's starts
    MBR_TABLE_AT = 446,
    MBR_SLOT_BYTES = 16,
    MBR_SLOTS = 4,
    MBR_SIGNATURE_AT = 510,  // 55 AA, in an extended boot record too
    SLOT_BOOT_FLAG_AT = 0,   // an MBR slot's fields
    SLOT_TYPE_AT = 4,
    SLOT_FIRST_SECTOR_AT = 8,
    SLOT_SECTORS_AT = 12,
    BOOT_FLAG_ACTIVE = 0x80,
    PC98_ENTRY_BYTES = 32,
    PC98_ENTRIES = 16,
    PC98_SYSTEM_AT = 1,      // a PC-98 entry's fields
    PC98_SECTOR_AT = 8,      // the partition's start: sector, head, cylinder
    PC98_HEAD_AT = 9,
    PC98_CYLINDER_AT = 10,
    PC98_ACTIVE = 0x80,      // in the system byte
    PC98_UNIT_BYTES = 512,   // sectors of a disk whose image does not say
    PC98_SHAPE_MAX = 256,    // heads, and sectors a track: an entry counts them in a byte
    SECTOR_BYTES_LARGEST = 4096
};

// The partition types that hold FAT, hidden variants included.
static const uint8_t FAT_PARTITION_TYPES[] = {
    0x01, 0x04, 0x06, 0x0B, 0x0C, 0x0E, 0x11, 0x14, 0x16, 0x1B, 0x1C, 0x1E
};
static const uint8_t EXTENDED_PARTITION_TYPES[] = { 0x05, 0x0F, 0x85 };

// A PC-98 entry's system byte, without its active bit: FAT12, FAT16 below
// and above 32 MB, FAT32.
static const uint8_t PC98_FAT_SYSTEMS[] = { 0x01, 0x11, 0x21, 0x61 };

// Geometries tried, in this order, on a PC-98 disk whose image says none:
// GNU parted's for an image (4 heads of 32 sectors), then the common ones of
// real disks; the first that puts the first FAT entry's start on a FAT boot
// sector is the disk's.
struct Pc98Shape {
    uint8_t heads;
    uint8_t sectors_per_track;
};
static const Pc98Shape PC98_SHAPES[] = {
    { 4, 32 }, { 8, 8 }, { 8, 17 }, { 8, 32 }, { 8, 63 }, { 15, 8 }, { 15, 17 }, { 15, 32 },
    { 15, 63 }, { 16, 8 }, { 16, 17 }, { 16, 32 }, { 16, 63 },
};

static bool is_one_of(uint8_t type, const uint8_t *types, size_t count)
{
    return memchr(types, type, count) != nullptr;
}

static bool is_fat_type(uint8_t type)
{
    return is_one_of(type, FAT_PARTITION_TYPES, sizeof FAT_PARTITION_TYPES);
}

static bool is_extended_type(uint8_t type)
{
    return is_one_of(type, EXTENDED_PARTITION_TYPES, sizeof EXTENDED_PARTITION_TYPES);
}

void disk_volumes_add(DiskVolumes *volumes, uint64_t start)
{
    if (volumes->count == DISK_VOLUMES_MAX) {
        volumes->damaged = true;
        return;
    }
    volumes->starts[volumes->count++] = start;
}

// A 512-byte table sector at `sector` that ends in the signature 55 AA.
static bool read_table_sector(const ByteSource *disk, uint64_t sector, unsigned char *bytes)
{
    return source_copy_exactly(disk, sector * MBR_SECTOR_BYTES, bytes, MBR_SECTOR_BYTES)
        && bytes[MBR_SIGNATURE_AT] == 0x55 && bytes[MBR_SIGNATURE_AT + 1] == 0xAA;
}

bool disk_boot_signature_seen(const ByteSource *disk)
{
    unsigned char sector[MBR_SECTOR_BYTES];
    return read_table_sector(disk, 0, sector);
}

// The links of extended boot records followed so far, over all chains.
struct ChainWalk {
    uint64_t visited[EXTENDED_LINKS_MAX];
    int links;
};

// The logical drives of the extended partition of `first` sectors from
// `start`: each record names a drive (its start counted from the record)
// and the next record (counted from the extended partition's start).
// Returns false where the chain breaks.
static bool read_logical_drives(const ByteSource *disk, uint64_t start, uint64_t sectors,
                                ChainWalk *chain, DiskVolumes *volumes)
{
    uint64_t record = start;
    for (;;) {
        if (chain->links == EXTENDED_LINKS_MAX)
            return false;
        for (int link = 0; link < chain->links; ++link)
            if (chain->visited[link] == record)
                return false;
        chain->visited[chain->links++] = record;
        unsigned char bytes[MBR_SECTOR_BYTES];
        if (!read_table_sector(disk, record, bytes))
            return false;
        const unsigned char *drive = bytes + MBR_TABLE_AT;
        const unsigned char *next = drive + MBR_SLOT_BYTES;
        uint32_t drive_offset = read_le32(drive + SLOT_FIRST_SECTOR_AT);
        if (is_fat_type(drive[SLOT_TYPE_AT]) && drive_offset != 0) {
            if (record + drive_offset >= start + sectors)
                return false;
            disk_volumes_add(volumes, (record + drive_offset) * MBR_SECTOR_BYTES);
            if (volumes->damaged)
                return false;
        }
        uint32_t next_offset = read_le32(next + SLOT_FIRST_SECTOR_AT);
        if (!is_extended_type(next[SLOT_TYPE_AT]) || next_offset == 0)
            return true;
        if (next_offset >= sectors)
            return false;
        record = start + next_offset;
    }
}

// An IBM PC disk's MBR: its boot flags are 0x00 or 0x80, or it is boot code.
// A protective one stands for a GUID partition table, which alone counts
// then: true for such a disk.
static bool read_mbr(const ByteSource *disk, DiskVolumes *volumes)
{
    unsigned char mbr[MBR_SECTOR_BYTES];
    if (!read_table_sector(disk, 0, mbr))
        return false;
    for (int slot = 0; slot < MBR_SLOTS; ++slot) {
        const unsigned char *entry = mbr + MBR_TABLE_AT + slot * MBR_SLOT_BYTES;
        if ((entry[SLOT_BOOT_FLAG_AT] & ~BOOT_FLAG_ACTIVE) != 0)
            return false;
    }
    if (gpt_protective_mbr(mbr)) {
        gpt_volumes_find(disk, volumes);
        return true;
    }
    uint64_t primaries[MBR_SLOTS];
    int primary_count = 0;
    for (int slot = 0; slot < MBR_SLOTS; ++slot) {
        const unsigned char *entry = mbr + MBR_TABLE_AT + slot * MBR_SLOT_BYTES;
        uint32_t first_sector = read_le32(entry + SLOT_FIRST_SECTOR_AT);
        if (first_sector != 0 && is_fat_type(entry[SLOT_TYPE_AT]))
            primaries[primary_count++] = uint64_t{ first_sector } * MBR_SECTOR_BYTES;
    }
    if (primary_count > 0)
        disk_volumes_add(volumes, primaries[0]);
    ChainWalk chain;
    chain.links = 0;
    for (int slot = 0; slot < MBR_SLOTS; ++slot) {
        const unsigned char *entry = mbr + MBR_TABLE_AT + slot * MBR_SLOT_BYTES;
        uint32_t first_sector = read_le32(entry + SLOT_FIRST_SECTOR_AT);
        if (first_sector == 0 || !is_extended_type(entry[SLOT_TYPE_AT]))
            continue;
        uint32_t sectors = read_le32(entry + SLOT_SECTORS_AT);
        if (!read_logical_drives(disk, first_sector, sectors, &chain, volumes)) {
            volumes->damaged = true;
            return false; // the drives after the break have no letters to be told by
        }
    }
    for (int primary = 1; primary < primary_count; ++primary)
        disk_volumes_add(volumes, primaries[primary]);
    return false;
}

static bool is_pc98_fat(const unsigned char *entry)
{
    uint8_t system = entry[PC98_SYSTEM_AT] & ~PC98_ACTIVE;
    return is_one_of(system, PC98_FAT_SYSTEMS, sizeof PC98_FAT_SYSTEMS);
}

// Where a PC-98 entry's partition starts, in bytes: its start as sector,
// head and 16-bit cylinder.
static uint64_t pc98_start(const unsigned char *entry, uint32_t heads, uint32_t sectors_per_track,
                           uint32_t sector_bytes)
{
    uint64_t cylinder = read_le16(entry + PC98_CYLINDER_AT);
    return ((cylinder * heads + entry[PC98_HEAD_AT]) * sectors_per_track + entry[PC98_SECTOR_AT])
         * sector_bytes;
}

static void read_pc98_table(const ByteSource *disk, const DiskGeometry *geometry,
                            DiskVolumes *volumes)
{
    // The table fills sector 1, after the IPL. A shape no PC-98 disk has is
    // none the image tells.
    uint32_t sector_bytes = geometry->sector_bytes;
    if (sector_bytes == 0 || sector_bytes > SECTOR_BYTES_LARGEST)
        sector_bytes = PC98_UNIT_BYTES;
    unsigned char table[PC98_ENTRIES * PC98_ENTRY_BYTES];
    if (!source_copy_exactly(disk, sector_bytes, table, sizeof table))
        return;
    const unsigned char *first_fat = nullptr;
    for (int index = 0; index < PC98_ENTRIES && first_fat == nullptr; ++index)
        if (is_pc98_fat(table + index * PC98_ENTRY_BYTES))
            first_fat = table + index * PC98_ENTRY_BYTES;
    if (first_fat == nullptr)
        return;
    uint32_t heads = geometry->heads;
    uint32_t sectors_per_track = geometry->sectors_per_track;
    if (heads == 0 || sectors_per_track == 0 || heads > PC98_SHAPE_MAX
        || sectors_per_track > PC98_SHAPE_MAX) {
        heads = 0;
        for (const Pc98Shape &shape : PC98_SHAPES) {
            uint64_t start = pc98_start(first_fat, shape.heads, shape.sectors_per_track,
                                        sector_bytes);
            if (start != 0 && fat_boot_sector_at(disk, start)) {
                heads = shape.heads;
                sectors_per_track = shape.sectors_per_track;
                break;
            }
        }
        if (heads == 0)
            return;
    }
    for (int index = 0; index < PC98_ENTRIES; ++index) {
        const unsigned char *entry = table + index * PC98_ENTRY_BYTES;
        uint64_t start = pc98_start(entry, heads, sectors_per_track, sector_bytes);
        // Sector 0 holds the IPL and the table: no partition starts there.
        if (is_pc98_fat(entry) && start != 0)
            disk_volumes_add(volumes, start);
    }
}

void disk_volumes_find(const ByteSource *disk, const DiskGeometry *geometry,
                       DiskVolumes *volumes)
{
    volumes->count = 0;
    volumes->damaged = false;
    if (read_mbr(disk, volumes))
        return;
    // A PC-98 IPL may pass for an MBR whose first FAT partition holds none.
    if ((volumes->count == 0 && !volumes->damaged)
        || (volumes->count > 0 && !fat_boot_sector_at(disk, volumes->starts[0]))) {
        DiskVolumes pc98;
        pc98.count = 0;
        pc98.damaged = false;
        read_pc98_table(disk, geometry, &pc98);
        if (volumes->count == 0
            || (pc98.count > 0 && fat_boot_sector_at(disk, pc98.starts[0])))
            *volumes = pc98;
    }
}

ReaderResult fat_open_disk(FatWalk *walk, const ByteSource *disk, const DiskGeometry *geometry,
                           DiskVolumes *volumes)
{
    volumes->count = 0;
    volumes->damaged = false;
    // A disk's MBR is no boot sector, and a DOS 1.x floppy has neither.
    if (fat_open(walk, disk, 0) == READER_OK)
        return READER_OK;
    disk_volumes_find(disk, geometry, volumes);
    if (volumes->count > 0) {
        if (fat_open(walk, disk, volumes->starts[0]) == READER_OK)
            return READER_OK;
        volumes->count = 0;
        volumes->damaged = false;
    }
    return fat_open_without_bpb(walk, disk);
}
