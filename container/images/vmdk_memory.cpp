#include <string.h>

#include "little_endian.h"
#include "vmdk_memory.h"

enum {
    SECTOR = 512,
    // Measured with libvmdk 20200926. Its grain directory costs more than
    // it holds, and more for each entry the more it has (27 MB for 2^16
    // entries, 373 MB for 2^18, 5.4 GB for 2^20): a directory longer than
    // a disk of 2 TiB in VMware's grains of 64 KiB needs is refused.
    DIRECTORY_ENTRIES_MAX = 1 << 16,
    DIRECTORY_ENTRY_BYTES = 512,
    // Each grain table entry of a table it caches: about 160 (a table of
    // 2^20 entries took 168 MB).
    TABLE_ENTRY_BYTES = 192,
    GRAIN_TABLES_CACHED = 32,
    GRAINS_CACHED = 8,
    COWD_GRAIN_TABLE_ENTRIES = 4096
};

// The memory for grains of `grain` sectors, `table_entries` to a grain
// table, `directory_entries` tables, and a descriptor of `descriptor`
// sectors.
static uint64_t library_memory(uint64_t grain, uint64_t table_entries, uint64_t directory_entries,
                               uint64_t descriptor)
{
    const uint64_t most = UINT64_MAX / 8;   // far past any bound: sums cannot overflow
    if (directory_entries > DIRECTORY_ENTRIES_MAX
        || table_entries > most / GRAIN_TABLES_CACHED / TABLE_ENTRY_BYTES
        || grain > most / SECTOR / GRAINS_CACHED / 2 || descriptor > most / SECTOR / 3)
        return UINT64_MAX;
    uint64_t tables = directory_entries < GRAIN_TABLES_CACHED ? directory_entries
                                                               : uint64_t{ GRAIN_TABLES_CACHED };
    // A compressed grain is read beside what it decodes to; a descriptor of
    // 64 MiB took 138 MB.
    return directory_entries * DIRECTORY_ENTRY_BYTES + tables * table_entries * TABLE_ENTRY_BYTES
         + GRAINS_CACHED * 2 * grain * SECTOR + 3 * descriptor * SECTOR;
}

uint64_t vmdk_library_memory(const ByteSource *source)
{
    unsigned char header[80];
    if (!source_copy_exactly(source, 0, header, sizeof header))
        return 0;
    if (memcmp(header, "COWD", 4) == 0)
        return library_memory(read_le32(header + 16), COWD_GRAIN_TABLE_ENTRIES,
                              read_le32(header + 24), 0);
    if (memcmp(header, "KDMV", 4) != 0)
        return 0;
    uint64_t capacity = read_le64(header + 12);
    uint64_t grain = read_le64(header + 20);
    uint64_t table_entries = read_le32(header + 44);
    if (grain == 0 || grain > UINT32_MAX || table_entries == 0)
        return UINT64_MAX;
    // libvmdk's own reckoning: no table longer than the disk.
    if (table_entries > capacity)
        table_entries = capacity / grain + (capacity % grain != 0 ? 1 : 0);
    uint64_t covered = table_entries * grain;   // sectors; each factor below 2^32
    if (covered == 0)
        return UINT64_MAX;
    uint64_t directory_entries = capacity / covered + (capacity % covered != 0 ? 1 : 0);
    return library_memory(grain, table_entries, directory_entries, read_le64(header + 36));
}
