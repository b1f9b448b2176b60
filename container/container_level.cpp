#include <stdlib.h>
#include <string.h>

#include "container_level.h"

ReaderResult level_open(ContainerLevel *level, const ContainerFormat *format,
                        const FormatOpening *opening, uint64_t decoder_memory_max,
                        uint64_t kept_max)
{
    level->decoder_memory = declared_decoder_memory(&level->source);
    if (level->decoder_memory.declared > decoder_memory_max) {
        *level->decoded = LEVEL_WORK_SPENT;
        return READER_FAILED;
    }
    if (level->decoder_memory.kept > kept_max)
        return READER_FAILED;
    DecoderMemory told = { 0, 0, 0 };
    FormatOpening asked = *opening;
    asked.decoder_memory = &told;
    ReaderResult opened = format->open(&level->reader, &level->source, &asked);
    if (opened == READER_OK && told.declared > decoder_memory_max) {
        level->reader.format->close(level->reader.state);
        level->reader.format = nullptr;
        *level->decoded = LEVEL_WORK_SPENT;
        return READER_FAILED;
    }
    if (told.declared > level->decoder_memory.declared) {
        told.kept = level->decoder_memory.kept;
        level->decoder_memory = told;
    }
    return opened;
}

// A reader may take a read that failed for damage, or for the end: the
// container is not all to be had, and its walk ends there all the same.
ReaderResult level_next(ContainerLevel *level, ReaderEntry *entry)
{
    ReaderResult result = level->reader.format->next(level->reader.state, entry);
    return level->source.read_failed ? READER_FAILED : result;
}

static ReaderResult next_block(ContainerLevel *level, const unsigned char **data, size_t *length,
                               uint64_t *hole)
{
    ReaderResult result = level->reader.format->block(level->reader.state, data, length, hole);
    if (result == READER_OK)
        *level->decoded += *length;
    else if (level->source.read_failed)
        result = READER_FAILED;
    return result;
}

// A reader's failure as the test's answer.
static StubMark failed(ReaderResult reader_result, ReaderResult *result)
{
    *result = reader_result == READER_FAILED ? READER_FAILED : READER_OK;
    return MARK_UNREADABLE;
}

// Decodes no further than the first byte unless it is the jump, and then to
// the end keeping only the last MARK_WINDOW bytes, within `decode_max`;
// a row that skips goes from there straight to the last MARK_WINDOW bytes,
// decoding nothing, so at any size.
StubMark level_test_entry(ContainerLevel *level, const ReaderEntry *entry, ReaderResult *result,
                          uint64_t *size, uint64_t decode_max)
{
    *result = READER_OK;
    if (entry->encrypted)
        return MARK_UNREADABLE;
    const unsigned char *data = nullptr;
    size_t length = 0;
    uint64_t hole = 0;
    ReaderResult step;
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

    uint64_t total = hole + length;
    ReaderResult (*skip)(void *, uint64_t) =
        entry->size_known ? level->reader.format->skip : nullptr;
    if (skip != nullptr) {
        // What the skip passes over cannot matter: the bytes after it are
        // the last MARK_WINDOW, and they take the window whole.
        if (entry->size > MARK_WINDOW && entry->size - MARK_WINDOW > total) {
            step = skip(level->reader.state, entry->size - MARK_WINDOW);
            if (step != READER_OK)
                return failed(step, result);
            total = entry->size - MARK_WINDOW;
        }
    } else if (entry->size_known && entry->size > decode_max) {
        return MARK_UNREADABLE;
    }
    for (;;) {
        if (skip == nullptr && total > decode_max)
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
    *size = entry->size_known ? entry->size : total;
    return mark_test_end(&test);
}

// Decodes into `*bytes`, grown as needed within `capacity`.
static ReaderResult take_stream(ContainerLevel *level, const ReaderEntry *entry, size_t capacity,
                                unsigned char **bytes, size_t *allocated, size_t *length)
{
    const size_t first_guess = 64 * 1024;
    for (;;) {
        const unsigned char *data = nullptr;
        size_t count = 0;
        uint64_t hole = 0;
        ReaderResult step = next_block(level, &data, &count, &hole);
        if (step == READER_END)
            break;
        if (step != READER_OK)
            return step;
        if (hole + count > capacity - *length)
            return READER_ENTRY_FAILED; // more than can be held
        size_t needed = *length + static_cast<size_t>(hole) + count;
        if (needed > *allocated) {
            if (entry->size_known)
                return READER_ENTRY_FAILED; // more than the entry says it holds
            size_t grown = *allocated < first_guess ? first_guess : *allocated;
            while (grown < needed)
                grown = grown > capacity / 2 ? capacity : grown * 2;
            unsigned char *larger = static_cast<unsigned char *>(realloc(*bytes, grown));
            if (larger == nullptr)
                return READER_NO_MEMORY;
            *bytes = larger;
            *allocated = grown;
        }
        // An empty block's data may be a null pointer (and an empty
        // entry's *bytes), which memset and memcpy may not be given.
        if (hole > 0)
            memset(*bytes + *length, 0, static_cast<size_t>(hole));
        if (count > 0)
            memcpy(*bytes + *length + hole, data, count);
        *length = needed;
    }
    if (entry->size_known && *length < entry->size) {
        memset(*bytes + *length, 0, static_cast<size_t>(entry->size - *length));
        *length = static_cast<size_t>(entry->size); // a hole at the very end
    }
    return READER_OK;
}

ReaderResult level_take_entry(ContainerLevel *level, const ReaderEntry *entry, size_t capacity,
                              unsigned char **bytes, size_t *length)
{
    *bytes = nullptr;
    *length = 0;
    if (entry->encrypted || (entry->size_known && entry->size > capacity))
        return READER_ENTRY_FAILED;
    size_t allocated = entry->size_known ? static_cast<size_t>(entry->size) : 0;
    if (allocated > 0) {
        *bytes = static_cast<unsigned char *>(malloc(allocated));
        if (*bytes == nullptr)
            return READER_NO_MEMORY;
    }
    ReaderResult result = take_stream(level, entry, capacity, bytes, &allocated, length);
    if (result != READER_OK) {
        free(*bytes);
        *bytes = nullptr;
        *length = 0;
    }
    return result;
}

void level_close(ContainerLevel *level)
{
    if (level->reader.format != nullptr)
        level->reader.format->close(level->reader.state);
    level->reader.format = nullptr;
    source_close(&level->source);
    free(level->held);
    level->held = nullptr;
}
