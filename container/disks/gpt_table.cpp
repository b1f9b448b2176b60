#include <string.h>

#include "crc32.h"
#include "fat_image.h"
#include "gpt_table.h"
#include "little_endian.h"

enum {
    MBR_TABLE_AT = 446,
    MBR_SLOT_BYTES = 16,
    MBR_SLOTS = 4,
    SLOT_TYPE_AT = 4,
    PROTECTIVE_TYPE = 0xEE,
    HEADER_SIGNATURE_AT = 0,   // a header's fields
    HEADER_SIZE_AT = 12,
    HEADER_CRC_AT = 16,
    HEADER_MY_LBA_AT = 24,
    HEADER_FIRST_USABLE_AT = 40,
    HEADER_LAST_USABLE_AT = 48,
    HEADER_ARRAY_LBA_AT = 72,
    HEADER_ENTRY_COUNT_AT = 80,
    HEADER_ENTRY_SIZE_AT = 84,
    HEADER_ARRAY_CRC_AT = 88,
    HEADER_BYTES_MIN = 92,
    ENTRY_TYPE_AT = 0,         // an entry's fields
    ENTRY_FIRST_LBA_AT = 32,
    ENTRY_LAST_LBA_AT = 40,
    GUID_BYTES = 16,
    SECTOR_BYTES_LARGEST = 4096,
    ARRAY_PIECE_BYTES = 4096   // the array's reads; an entry is no larger
};

static const unsigned char HEADER_SIGNATURE[8] = { 'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T' };

// The sector sizes a header is looked for in, at LBA 1 of each.
static const uint32_t SECTOR_SIZES[] = { 512, 4096 };

// The types that hold FAT, as stored (the first three fields little-endian):
// the EFI system partition's, and the basic data partition's, which NTFS
// and exFAT share.
static const unsigned char EFI_SYSTEM_TYPE[GUID_BYTES] = {
    0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
    0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B,
};
static const unsigned char BASIC_DATA_TYPE[GUID_BYTES] = {
    0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
    0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7,
};

// What a header that holds says of its table.
struct GptTable {
    uint32_t sector_bytes;
    uint64_t first_usable;    // LBAs
    uint64_t last_usable;
    uint64_t array_start;     // byte offset
    uint32_t entry_count;
    uint32_t entry_bytes;
};

bool gpt_protective_mbr(const unsigned char *mbr)
{
    for (int slot = 0; slot < MBR_SLOTS; ++slot)
        if (mbr[MBR_TABLE_AT + slot * MBR_SLOT_BYTES + SLOT_TYPE_AT] == PROTECTIVE_TYPE)
            return true;
    return false;
}

// The CRC-32 of the array's `length` bytes from `start`, read a piece at
// a time: false when they are not all there.
static bool array_crc(const ByteSource *disk, uint64_t start, uint64_t length, uint32_t *crc)
{
    unsigned char piece[ARRAY_PIECE_BYTES];
    uint32_t sum = CRC32_START;
    for (uint64_t done = 0; done < length;) {
        size_t wanted = length - done < sizeof piece ? static_cast<size_t>(length - done)
                                                      : sizeof piece;
        if (!source_copy_exactly(disk, start + done, piece, wanted))
            return false;
        sum = crc32_update(sum, piece, wanted);
        done += wanted;
    }
    *crc = sum;
    return true;
}

// The header in LBA `lba` of `sector_bytes`-byte sectors, checked whole
// (its CRC, its own place, its usable sectors and its array inside the
// disk, the array's CRC), into `table`.
static bool read_header(const ByteSource *disk, uint32_t sector_bytes, uint64_t lba,
                        GptTable *table)
{
    unsigned char header[SECTOR_BYTES_LARGEST];
    uint64_t disk_sectors = disk->size / sector_bytes;
    if (lba >= disk_sectors || !source_copy_exactly(disk, lba * sector_bytes, header, sector_bytes)
        || memcmp(header + HEADER_SIGNATURE_AT, HEADER_SIGNATURE, sizeof HEADER_SIGNATURE) != 0)
        return false;
    uint32_t header_bytes = read_le32(header + HEADER_SIZE_AT);
    if (header_bytes < HEADER_BYTES_MIN || header_bytes > sector_bytes)
        return false;
    uint32_t stored_crc = read_le32(header + HEADER_CRC_AT);
    memset(header + HEADER_CRC_AT, 0, 4);
    if (crc32_update(CRC32_START, header, header_bytes) != stored_crc
        || read_le64(header + HEADER_MY_LBA_AT) != lba)
        return false;
    table->sector_bytes = sector_bytes;
    table->first_usable = read_le64(header + HEADER_FIRST_USABLE_AT);
    table->last_usable = read_le64(header + HEADER_LAST_USABLE_AT);
    table->entry_count = read_le32(header + HEADER_ENTRY_COUNT_AT);
    table->entry_bytes = read_le32(header + HEADER_ENTRY_SIZE_AT);
    uint64_t array_lba = read_le64(header + HEADER_ARRAY_LBA_AT);
    uint64_t array_bytes = uint64_t{ table->entry_count } * table->entry_bytes;
    if (table->first_usable > table->last_usable || table->last_usable >= disk_sectors
        || table->entry_bytes == 0 || table->entry_bytes % GPT_ENTRY_BYTES_UNIT != 0
        || table->entry_bytes > ARRAY_PIECE_BYTES || array_bytes > GPT_ARRAY_BYTES_MAX
        || array_lba >= disk_sectors) // (an array past the disk's end fails its reads)
        return false;
    table->array_start = array_lba * sector_bytes;
    uint32_t crc;
    return array_crc(disk, table->array_start, array_bytes, &crc)
        && crc == read_le32(header + HEADER_ARRAY_CRC_AT);
}

// The entry `entry` of the checked table, a FAT volume or not, into
// `volumes`: false when it breaks the table.
static bool take_entry(const ByteSource *disk, const GptTable *table, const unsigned char *entry,
                       DiskVolumes *volumes)
{
    static const unsigned char UNUSED[GUID_BYTES] = {};
    const unsigned char *type = entry + ENTRY_TYPE_AT;
    if (memcmp(type, UNUSED, GUID_BYTES) == 0)
        return true;
    uint64_t first = read_le64(entry + ENTRY_FIRST_LBA_AT);
    uint64_t last = read_le64(entry + ENTRY_LAST_LBA_AT);
    if (first < table->first_usable || first > last || last > table->last_usable)
        return false;
    uint64_t start = first * table->sector_bytes;
    bool efi_system = memcmp(type, EFI_SYSTEM_TYPE, GUID_BYTES) == 0;
    if (efi_system
        || (memcmp(type, BASIC_DATA_TYPE, GUID_BYTES) == 0 && fat_bpb_seen_at(disk, start)))
        disk_volumes_add(volumes, start);
    return !volumes->damaged;
}

// The FAT volumes of the checked table, in entry order.
static void read_entries(const ByteSource *disk, const GptTable *table, DiskVolumes *volumes)
{
    unsigned char piece[ARRAY_PIECE_BYTES];
    uint32_t per_piece = ARRAY_PIECE_BYTES / table->entry_bytes;
    for (uint32_t index = 0; index < table->entry_count; index += per_piece) {
        uint32_t count = table->entry_count - index < per_piece ? table->entry_count - index
                                                                : per_piece;
        if (!source_copy_exactly(disk, table->array_start + uint64_t{ index } * table->entry_bytes,
                                 piece, size_t{ count } * table->entry_bytes)) {
            volumes->damaged = true;
            return;
        }
        for (uint32_t within = 0; within < count; ++within)
            if (!take_entry(disk, table, piece + within * table->entry_bytes, volumes)) {
                volumes->damaged = true;
                return;
            }
    }
}

void gpt_volumes_find(const ByteSource *disk, DiskVolumes *volumes)
{
    GptTable table;
    bool found = false;
    for (uint32_t sector_bytes : SECTOR_SIZES)
        if (!found)
            found = read_header(disk, sector_bytes, 1, &table);
    // The backup header lies in the last LBA, its array before it.
    for (uint32_t sector_bytes : SECTOR_SIZES)
        if (!found && disk->size >= sector_bytes)
            found = read_header(disk, sector_bytes, disk->size / sector_bytes - 1, &table);
    if (!found) {
        volumes->damaged = true;
        return;
    }
    read_entries(disk, &table, volumes);
}
