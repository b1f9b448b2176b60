// The FAT volumes of a disk (fat_image.h), read as a row of the format table
// reads (container_format.h), their files found as DOS's search finds them,
// and read where they lie: a test skips from a file's first byte to its
// tail, whatever its size. A partitioned disk's volumes are read one after
// the other (partition_table.h); when it has more than one, each path starts
// with the drive letter DOS gives the volume ("C:/DOS/ZAP.COM"), as DOS
// writes it.
#include <stdlib.h>
#include <string.h>

#include "fat_format.h"
#include "fat_image.h"
#include "partition_table.h"

enum { FAT_BLOCK_BYTES = 64 * 1024 };

enum { DRIVE_PREFIX_BYTES = 3 }; // "C:/"

struct FatState {
    const ByteSource *disk;
    DiskVolumes volumes; // none for a disk that is one volume
    int volume;          // the one being walked
    FatWalk walk;
    FatEntry entry;   // the current file
    FatFile file;     // its bytes
    bool long_names;
    char lettered_path[DRIVE_PREFIX_BYTES + FAT_PATH_CAPACITY];
    unsigned char lettered_slashes[NAME_SLASHES_BYTES]; // of lettered_path
    unsigned char block[FAT_BLOCK_BYTES];
};

static FatState *state_of(void *state)
{
    return static_cast<FatState *>(state);
}

// After the end of a volume's files, the next volume's walk: READER_OK,
// READER_END after the last, or READER_FAILED (a volume that is no FAT
// volume, a table broken after the volumes before), which the walk then
// answers.
static ReaderResult next_volume(FatState *state)
{
    if (state->volume + 1 >= state->volumes.count) {
        if (!state->volumes.damaged)
            return READER_END;
        state->walk.damaged = true;
        return READER_FAILED;
    }
    if (fat_open(&state->walk, state->disk, state->volumes.starts[++state->volume]) == READER_OK)
        return READER_OK;
    state->walk.damaged = true;
    return READER_FAILED;
}

static ReaderResult next_file(void *opened, ReaderEntry *entry)
{
    FatState *state = state_of(opened);
    // DOS's search finds neither these files nor those of folders that are so.
    const unsigned passed_over = FAT_ATTRIBUTE_HIDDEN | FAT_ATTRIBUTE_SYSTEM;
    for (;;) {
        ReaderResult result = fat_next(&state->walk, &state->entry);
        if (result == READER_END) {
            result = next_volume(state);
            if (result == READER_OK)
                continue;
        }
        if (result != READER_OK)
            return result;
        if (((state->entry.attributes | state->entry.folder_attributes) & passed_over) != 0)
            continue;
        const char *path = state->long_names ? state->entry.long_path : state->entry.short_path;
        const unsigned char *slashes = state->long_names ? state->entry.long_slashes : nullptr;
        entry->drive_named = state->volumes.count > 1;
        if (entry->drive_named) {
            char *lettered = state->lettered_path;
            lettered[0] = static_cast<char>('C' + state->volume);
            lettered[1] = ':';
            lettered[2] = '/';
            strcpy(lettered + DRIVE_PREFIX_BYTES, path);
            memset(state->lettered_slashes, 0, sizeof state->lettered_slashes);
            for (size_t at = 0; path[at] != '\0'; ++at)
                set_slash_in_name(state->lettered_slashes, DRIVE_PREFIX_BYTES + at,
                                  is_slash_in_name(slashes, at));
            path = lettered;
            slashes = state->lettered_slashes;
        }
        entry->path = path;
        entry->name_slashes = slashes;
        const char *short_name = strrchr(state->entry.short_path, '/');
        entry->dos_name = short_name != nullptr ? short_name + 1 : state->entry.short_path;
        entry->size = state->entry.size;
        entry->size_known = true;
        entry->encrypted = false;
        entry->passing_decodes = false;
        fat_file_start(&state->file, &state->entry);
        return READER_OK;
    }
}

static ReaderResult next_block(void *opened, const unsigned char **data, size_t *length,
                               uint64_t *hole)
{
    FatState *state = state_of(opened);
    *hole = 0;
    // The first byte alone: a file that does not start with the jump costs
    // no more, and one that does is skipped to its tail.
    size_t wanted = state->file.offset == 0 ? 1 : sizeof state->block;
    long count = fat_file_read(&state->walk, &state->file, state->block, wanted);
    if (count < 0)
        return state->walk.damaged ? READER_FAILED : READER_ENTRY_FAILED;
    if (count == 0)
        return READER_END;
    *data = state->block;
    *length = static_cast<size_t>(count);
    return READER_OK;
}

static ReaderResult skip_to(void *opened, uint64_t offset)
{
    FatState *state = state_of(opened);
    uint32_t within = offset < state->file.size ? static_cast<uint32_t>(offset) : state->file.size;
    if (fat_file_seek(&state->walk, &state->file, within) == 0)
        return READER_OK;
    return state->walk.damaged ? READER_FAILED : READER_ENTRY_FAILED;
}

static void close_image(void *opened)
{
    free(opened);
}

static const char *const NO_SUFFIXES[] = { nullptr };

// Reached through fat_disk_open alone: the raw disk images' row and the
// disk view (disk_view.h) hand their disks to it.
static const ContainerFormat FAT_FORMAT = {
    NO_SUFFIXES, false, nullptr, next_file, next_block, skip_to, close_image,
};

ReaderResult fat_disk_open(FormatReader *reader, ByteSource *disk, const FormatOpening *opening,
                           const DiskGeometry *geometry)
{
    FatState *state = static_cast<FatState *>(malloc(sizeof(FatState)));
    if (state == nullptr
        || fat_open_disk(&state->walk, disk, geometry, &state->volumes) != READER_OK) {
        free(state);
        return READER_FAILED;
    }
    state->disk = disk;
    state->volume = 0;
    state->long_names = opening->long_names;
    reader->format = &FAT_FORMAT;
    reader->state = state;
    return READER_OK;
}
