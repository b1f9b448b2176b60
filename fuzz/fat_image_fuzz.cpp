// The FAT reader on arbitrary images in memory, every volume that the
// partition table gives: it must end every walk, return only well-formed
// paths, and read no more than it is asked for nor past the entry's size.
#include <stdint.h>
#include <string.h>

#include "disks/fat_image.h"
#include "disks/partition_table.h"
#include "fuzz_check.h"

enum { TAIL = 256, READ_SIZE_MAX = 1 << 20 };

static FatWalk walk; // too big for a fuzzer's stack frame
static FatFile file;

// Names joined by single '/' (those `slashes` marks lie inside a name),
// none empty, no control characters; a path cut to FAT_PATH_CAPACITY - 1
// bytes may end anywhere.
static bool well_formed(const char *path, const unsigned char *slashes)
{
    size_t length = strnlen(path, FAT_PATH_CAPACITY);
    if (length == 0 || length == FAT_PATH_CAPACITY)
        return false;
    bool cut = length == FAT_PATH_CAPACITY - 1;
    size_t name_length = 0;
    for (size_t i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(path[i]) < 0x20 || path[i] == '\\')
            return false;
        bool separator = path[i] == '/' && !is_slash_in_name(slashes, i);
        if (separator && name_length == 0)
            return false;
        name_length = separator ? 0 : name_length + 1;
    }
    return cut || name_length > 0;
}

static void check_read(const FatEntry *entry, uint32_t offset)
{
    unsigned char buffer[TAIL];
    fat_file_start(&file, entry);
    long got = fat_file_seek(&walk, &file, offset) == 0
                   ? fat_file_read(&walk, &file, buffer, sizeof buffer)
                   : -1;
    uint32_t left = offset < entry->size ? entry->size - offset : 0;
    check(got == -1 || (got >= 0 && static_cast<uint32_t>(got) == (left < TAIL ? left : TAIL)),
          "read count");
}

static void walk_volume()
{
    FatEntry entry;
    int result;
    while ((result = fat_next(&walk, &entry)) == READER_OK) {
        check(well_formed(entry.short_path, nullptr)
                  && well_formed(entry.long_path, entry.long_slashes),
              "path");
        // The tool reads only sizes a .COM file may have, so bounds what
        // following a chain costs.
        if (entry.size > READ_SIZE_MAX)
            continue;
        check_read(&entry, 0);
        check_read(&entry, entry.size > TAIL ? entry.size - TAIL : 0);
    }
    check(result == READER_END || result == READER_FAILED, "walk result");
    check(fat_next(&walk, &entry) == result, "the walk's end sticks");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ByteSource input;
    source_open_memory(&input, data, size);
    const DiskGeometry unknown = { 0, 0, 0 };
    DiskVolumes volumes;
    if (fat_open_disk(&walk, &input, &unknown, &volumes) != READER_OK)
        return 0;
    check(volumes.count >= 0 && volumes.count <= DISK_VOLUMES_MAX, "volume count");
    walk_volume();
    for (int volume = 1; volume < volumes.count; ++volume)
        if (fat_open(&walk, &input, volumes.starts[volume]) == READER_OK)
            walk_volume();
    return 0;
}
