// FAT disk images (fat_image.h) as a row of the format table, their files
// found as DOS's search finds them, and read where they lie: a test skips
// from a file's first byte to its tail, whatever its size.
#include <stdlib.h>

#include "cd_sectors.h"
#include "disk_view.h"
#include "fat_image.h"
#include "libarchive_format.h"

enum { FAT_BLOCK_BYTES = 64 * 1024 };

struct FatState {
    FatWalk walk;
    FatEntry entry;   // the current file
    FatFile file;     // its bytes
    bool long_names;
    unsigned char block[FAT_BLOCK_BYTES];
};

static FatState *state_of(void *state)
{
    return static_cast<FatState *>(state);
}

extern const ContainerFormat FAT_FORMAT;

int fat_disk_open(FormatReader *reader, ByteSource *disk, const FormatOpening *opening,
                  const DiskGeometry *)
{
    FatState *state = static_cast<FatState *>(malloc(sizeof(FatState)));
    if (state == nullptr || fat_open(&state->walk, disk) != READER_OK) {
        free(state);
        return READER_FAILED;
    }
    state->long_names = opening->long_names;
    reader->format = &FAT_FORMAT;
    reader->state = state;
    return READER_OK;
}

static int open_image(FormatReader *reader, ByteSource *source, const FormatOpening *opening)
{
    const DiskGeometry unknown = { 0, 0, 0 };
    if (fat_disk_open(reader, source, opening, &unknown) == READER_OK
        || cd_sectors_open(reader, source, opening) == READER_OK)
        return READER_OK;
    // CD images are often named .img too.
    return libarchive_open(reader, source, FORMATS_DISC, "", 0);
}

static int next_file(void *opened, ReaderEntry *entry)
{
    FatState *state = state_of(opened);
    // DOS's search finds neither these files nor those of folders that are so.
    const unsigned passed_over = FAT_ATTRIBUTE_HIDDEN | FAT_ATTRIBUTE_SYSTEM;
    for (;;) {
        int result = fat_next(&state->walk, &state->entry);
        if (result != READER_OK)
            return result;
        if (((state->entry.attributes | state->entry.folder_attributes) & passed_over) != 0)
            continue;
        entry->path = state->long_names ? state->entry.long_path : state->entry.short_path;
        entry->size = state->entry.size;
        entry->size_known = true;
        entry->encrypted = false;
        entry->passing_decodes = false;
        fat_file_start(&state->file, &state->entry);
        return READER_OK;
    }
}

static int next_block(void *opened, const unsigned char **data, size_t *length, uint64_t *hole)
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

static int skip_to(void *opened, uint64_t offset)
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

static const char *const SUFFIXES[] = { ".img", ".ima", ".vfd", ".dsk", ".flp", ".hdm", nullptr };

extern const ContainerFormat FAT_FORMAT = {
    SUFFIXES, false, open_image, next_file, next_block, skip_to, close_image,
};
