#include <stdlib.h>
#include <string.h>

#include "container_level.h"
#include "container_walk.h"
#include "name_match.h"

struct SuffixKind {
    const char *suffix;
    ContainerKind kind;
};

static const SuffixKind SUFFIX_KINDS[] = {
    { ".zip", KIND_ARCHIVE }, { ".7z", KIND_ARCHIVE },  { ".rar", KIND_ARCHIVE },
    { ".cab", KIND_ARCHIVE }, { ".iso", KIND_ARCHIVE }, { ".tar", KIND_ARCHIVE },
    { ".tgz", KIND_ARCHIVE }, { ".taz", KIND_ARCHIVE },
    { ".gz", KIND_BUNDLE },   { ".bz2", KIND_BUNDLE },  { ".xz", KIND_BUNDLE },
    { ".zst", KIND_BUNDLE },
    { ".img", KIND_DISK },    { ".ima", KIND_DISK },    { ".vfd", KIND_DISK },
    { ".dsk", KIND_DISK },    { ".flp", KIND_DISK },
    { ".lzh", KIND_LZH },     { ".lha", KIND_LZH },
    { ".arj", KIND_ARJ },
    { ".exe", KIND_SELF_EXTRACTING },
};

ContainerKind container_kind(const char *name)
{
    const char *dot = strrchr(name, '.');
    if (dot == nullptr)
        return KIND_NONE;
    for (const SuffixKind &entry : SUFFIX_KINDS)
        if (names_equal_nocase(dot, entry.suffix))
            return entry.kind;
    return KIND_NONE;
}

static int open_lzh(ContainerLevel *level)
{
    uint64_t start = 0;
    if (lzh_find_start(&level->source, &start) != READER_OK)
        return READER_FAILED;
    level->reader_kind = READ_BY_LHASA;
    return lzh_reader_open(&level->lzh, &level->source, start);
}

static int open_arj(ContainerLevel *level)
{
    uint64_t start = 0;
    if (arj_find_start(&level->source, &start) != READER_OK)
        return READER_FAILED;
    level->reader_kind = READ_AS_ARJ;
    return arj_reader_open(&level->arj, &level->source, start);
}

static int open_archive(ContainerLevel *level, ArchiveFormats formats)
{
    level->reader_kind = READ_BY_LIBARCHIVE;
    return archive_reader_open(&level->archive, &level->source, formats, level->single_name);
}

int level_open(ContainerLevel *level, const char *name)
{
    switch (container_kind(name)) {
    case KIND_ARCHIVE:
        return open_archive(level, FORMATS_ARCHIVES);
    case KIND_BUNDLE: {
        size_t length = static_cast<size_t>(strrchr(name, '.') - name);
        if (length >= sizeof level->single_name)
            return READER_FAILED;
        memcpy(level->single_name, name, length);
        level->single_name[length] = '\0';
        return open_archive(level, FORMATS_BUNDLE);
    }
    case KIND_DISK: {
        if (fat_open(&level->fat, &level->source) == READER_OK) {
            level->reader_kind = READ_AS_FAT;
            return READER_OK;
        }
        // CD images are often named .img too.
        return open_archive(level, FORMATS_DISC);
    }
    case KIND_LZH:
        return open_lzh(level);
    case KIND_ARJ:
        return open_arj(level);
    case KIND_SELF_EXTRACTING:
        if (open_archive(level, FORMATS_SELF_EXTRACTING) == READER_OK)
            return READER_OK;
        if (open_lzh(level) == READER_OK)
            return READER_OK;
        if (open_arj(level) == READER_OK)
            return READER_OK;
        return LEVEL_NOT_ARCHIVE;
    case KIND_NONE:
        break;
    }
    return READER_FAILED;
}

static int next_fat_file(ContainerLevel *level, ReaderEntry *entry)
{
    // DOS's search finds neither these files nor those of folders that are so.
    const unsigned passed_over = FAT_ATTRIBUTE_HIDDEN | FAT_ATTRIBUTE_SYSTEM;
    for (;;) {
        int result = fat_next(&level->fat, &level->fat_entry);
        if (result != READER_OK)
            return result;
        if (((level->fat_entry.attributes | level->fat_entry.folder_attributes) & passed_over) != 0)
            continue;
        entry->path = level->long_names ? level->fat_entry.long_path : level->fat_entry.short_path;
        entry->size = level->fat_entry.size;
        entry->size_known = true;
        entry->encrypted = false;
        return READER_OK;
    }
}

static void end_own_decoding(ContainerLevel *level)
{
    if (level->own_decoder != nullptr)
        entry_decoder_close(level->own_decoder);
    level->own_decoder = nullptr;
}

static int next_archive_file(ContainerLevel *level, ReaderEntry *entry)
{
    end_own_decoding(level);
    int result = archive_reader_next(&level->archive, entry);
    level->entry_path = entry->path;
    level->entry_started = false;
    return result;
}

int level_next(ContainerLevel *level, ReaderEntry *entry)
{
    switch (level->reader_kind) {
    case READ_BY_LIBARCHIVE:
        return next_archive_file(level, entry);
    case READ_BY_LHASA:
        return lzh_reader_next(&level->lzh, entry);
    case READ_AS_ARJ:
        return arj_reader_next(&level->arj, entry);
    case READ_AS_FAT:
        return next_fat_file(level, entry);
    }
    return READER_FAILED;
}

static int own_block(ContainerLevel *level, const unsigned char **data, size_t *length,
                     uint64_t *hole)
{
    *hole = 0;
    switch (entry_decoder_next(level->own_decoder, data, length)) {
    case DECODE_OK:
        return READER_OK;
    case DECODE_END:
        return READER_END;
    case DECODE_UNREADABLE:
        return READER_FAILED;
    default:
        return READER_ENTRY_FAILED;
    }
}

// A ZIP entry libarchive refused: decoded by the room when its method is
// one of those it reads, found through the ZIP's directory.
static int decode_refused_entry(ContainerLevel *level, const unsigned char **data,
                                size_t *length, uint64_t *hole)
{
    EntryCoding coding = {};
    if (zip_find_entry(&level->zip_directory, &level->source, level->entry_path, &coding)
            != ZIP_ENTRY_DECODABLE
        || entry_decoder_open(&level->own_decoder, &level->source, &coding) != DECODE_OK)
        return READER_ENTRY_FAILED;
    return own_block(level, data, length, hole);
}

static int next_block(ContainerLevel *level, const unsigned char **data, size_t *length,
                      uint64_t *hole)
{
    if (level->reader_kind == READ_BY_LHASA)
        return lzh_reader_block(&level->lzh, data, length, hole);
    if (level->reader_kind == READ_AS_ARJ)
        return arj_reader_block(&level->arj, data, length, hole);
    if (level->own_decoder != nullptr)
        return own_block(level, data, length, hole);
    int result = archive_reader_block(&level->archive, data, length, hole);
    bool first = !level->entry_started;
    level->entry_started = true;
    if (result == READER_ENTRY_FAILED && first && level->archive.zip_entry)
        return decode_refused_entry(level, data, length, hole);
    return result;
}

// A reader's failure as the test's answer.
static StubMark failed(int reader_result, int *result)
{
    *result = reader_result == READER_FAILED ? READER_FAILED : READER_OK;
    return MARK_UNREADABLE;
}

// Decodes no further than the first byte unless it is the jump, and then to
// the end keeping only the last MARK_WINDOW bytes, within CONTAINER_DECODE_MAX.
static StubMark test_stream(ContainerLevel *level, const ReaderEntry *entry, int *result)
{
    *result = READER_OK;
    if (entry->encrypted)
        return MARK_UNREADABLE;
    const unsigned char *data = nullptr;
    size_t length = 0;
    uint64_t hole = 0;
    int step;
    do {
        step = next_block(level, &data, &length, &hole);
        if (step == READER_END)
            return MARK_NONE;
        if (step != READER_OK)
            return failed(step, result);
    } while (length == 0 && hole == 0);
    MarkTest test;
    mark_test_begin(&test);
    mark_test_feed_zeros(&test, hole);
    mark_test_feed(&test, data, length);
    if (!mark_test_wants_more(&test))
        return MARK_NONE;
    if (entry->size_known && entry->size > CONTAINER_DECODE_MAX)
        return MARK_UNREADABLE;

    uint64_t total = hole + length;
    for (;;) {
        if (total > CONTAINER_DECODE_MAX)
            return MARK_UNREADABLE;
        step = next_block(level, &data, &length, &hole);
        if (step == READER_END)
            break;
        if (step != READER_OK)
            return failed(step, result);
        total += hole + length;
        mark_test_feed_zeros(&test, hole);
        mark_test_feed(&test, data, length);
    }
    if (entry->size_known) {
        if (total > entry->size)
            return MARK_UNREADABLE;
        mark_test_feed_zeros(&test, entry->size - total); // a hole at the very end
    }
    return mark_test_end(&test);
}

static long fat_read(const FatWalk *walk, const FatEntry *entry, uint32_t offset,
                     unsigned char *buffer, size_t length)
{
    FatFile file;
    fat_file_start(&file, entry);
    if (fat_file_seek(walk, &file, offset) != 0)
        return -1;
    return fat_file_read(walk, &file, buffer, length);
}

static StubMark test_fat_file(ContainerLevel *level)
{
    const FatEntry *entry = &level->fat_entry;
    MarkTest test;
    mark_test_begin(&test);
    unsigned char first = 0;
    long count = fat_read(&level->fat, entry, 0, &first, 1);
    if (count < 0)
        return MARK_UNREADABLE;
    if (count > 0)
        mark_test_feed_first(&test, first);
    if (count == 0 || !mark_test_wants_more(&test))
        return mark_test_end(&test);
    // Read where it lies, as a plain file is: no decoding, so no limit.
    uint32_t start = entry->size > MARK_WINDOW ? entry->size - MARK_WINDOW : 0;
    unsigned char *tail = reinterpret_cast<unsigned char *>(test.window);
    count = fat_read(&level->fat, entry, start, tail, MARK_WINDOW);
    if (count < 0)
        return MARK_UNREADABLE;
    mark_test_feed_tail(&test, tail, static_cast<size_t>(count));
    return mark_test_end(&test);
}

StubMark level_test_entry(ContainerLevel *level, const ReaderEntry *entry, int *result)
{
    if (level->reader_kind == READ_AS_FAT) {
        *result = READER_OK;
        return test_fat_file(level);
    }
    return test_stream(level, entry, result);
}

static int take_fat_file(ContainerLevel *level, unsigned char *bytes)
{
    const FatEntry *entry = &level->fat_entry;
    long count = fat_read(&level->fat, entry, 0, bytes, entry->size);
    return count == static_cast<long>(entry->size) ? READER_OK : READER_ENTRY_FAILED;
}

// Decodes into `*bytes`, grown as needed within `capacity`.
static int take_stream(ContainerLevel *level, const ReaderEntry *entry, size_t capacity,
                       unsigned char **bytes, size_t *allocated, size_t *length)
{
    const size_t first_guess = 64 * 1024;
    for (;;) {
        const unsigned char *data = nullptr;
        size_t count = 0;
        uint64_t hole = 0;
        int step = next_block(level, &data, &count, &hole);
        if (step == READER_END)
            break;
        if (step != READER_OK)
            return step;
        if (hole + count > capacity - *length)
            return LEVEL_TOO_BIG;
        size_t needed = *length + static_cast<size_t>(hole) + count;
        if (needed > *allocated) {
            if (entry->size_known)
                return READER_ENTRY_FAILED; // more than the entry says it holds
            size_t grown = *allocated < first_guess ? first_guess : *allocated;
            while (grown < needed)
                grown = grown > capacity / 2 ? capacity : grown * 2;
            unsigned char *larger = static_cast<unsigned char *>(realloc(*bytes, grown));
            if (larger == nullptr)
                return LEVEL_NO_MEMORY;
            *bytes = larger;
            *allocated = grown;
        }
        memset(*bytes + *length, 0, static_cast<size_t>(hole));
        memcpy(*bytes + *length + hole, data, count);
        *length = needed;
    }
    if (entry->size_known && *length < entry->size) {
        memset(*bytes + *length, 0, static_cast<size_t>(entry->size - *length));
        *length = static_cast<size_t>(entry->size); // a hole at the very end
    }
    return READER_OK;
}

int level_take_entry(ContainerLevel *level, const ReaderEntry *entry, size_t capacity,
                     unsigned char **bytes, size_t *length)
{
    *bytes = nullptr;
    *length = 0;
    if (entry->encrypted)
        return READER_ENTRY_FAILED;
    if (entry->size_known && entry->size > capacity)
        return LEVEL_TOO_BIG;
    size_t allocated = entry->size_known ? static_cast<size_t>(entry->size) : 0;
    if (allocated > 0) {
        *bytes = static_cast<unsigned char *>(malloc(allocated));
        if (*bytes == nullptr)
            return LEVEL_NO_MEMORY;
    }
    int result = READER_OK;
    if (level->reader_kind == READ_AS_FAT) {
        result = allocated > 0 ? take_fat_file(level, *bytes) : READER_OK;
        *length = allocated;
    } else {
        result = take_stream(level, entry, capacity, bytes, &allocated, length);
    }
    if (result != READER_OK) {
        free(*bytes);
        *bytes = nullptr;
        *length = 0;
    }
    return result;
}

void level_close(ContainerLevel *level)
{
    end_own_decoding(level);
    zip_directory_close(&level->zip_directory);
    if (level->reader_kind == READ_BY_LIBARCHIVE)
        archive_reader_close(&level->archive);
    else if (level->reader_kind == READ_BY_LHASA)
        lzh_reader_close(&level->lzh);
    else if (level->reader_kind == READ_AS_ARJ)
        arj_reader_close(&level->arj);
    source_close(&level->source);
    free(level->held);
    level->held = nullptr;
}
