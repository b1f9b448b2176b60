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

// Decodes into `take`, grown as needed within `capacity`, until at least
// `stop_at` bytes are held or the entry ends.
static ReaderResult take_stream(ContainerLevel *level, const ReaderEntry *entry, size_t capacity,
                                EntryTake *take, size_t stop_at)
{
    const size_t first_guess = 64 * 1024;
    while (!take->ended && take->length < stop_at) {
        const unsigned char *data = nullptr;
        size_t count = 0;
        uint64_t hole = 0;
        ReaderResult step = next_block(level, &data, &count, &hole);
        if (step == READER_END) {
            take->ended = true;
            break;
        }
        if (step != READER_OK)
            return step;
        if (hole + count > capacity - take->length)
            return READER_ENTRY_FAILED; // more than can be held
        size_t needed = take->length + static_cast<size_t>(hole) + count;
        if (needed > take->allocated) {
            if (entry->size_known)
                return READER_ENTRY_FAILED; // more than the entry says it holds
            size_t grown = take->allocated < first_guess ? first_guess : take->allocated;
            while (grown < needed)
                grown = grown > capacity / 2 ? capacity : grown * 2;
            unsigned char *larger = static_cast<unsigned char *>(realloc(take->bytes, grown));
            if (larger == nullptr)
                return READER_NO_MEMORY;
            take->bytes = larger;
            take->allocated = grown;
        }
        // An empty block's data may be a null pointer (and an empty
        // entry's bytes), which memset and memcpy may not be given.
        if (hole > 0)
            memset(take->bytes + take->length, 0, static_cast<size_t>(hole));
        if (count > 0)
            memcpy(take->bytes + take->length + hole, data, count);
        take->length = needed;
    }
    if (take->ended && entry->size_known && take->length < entry->size) {
        memset(take->bytes + take->length, 0, static_cast<size_t>(entry->size - take->length));
        take->length = static_cast<size_t>(entry->size); // a hole at the very end
    }
    return READER_OK;
}

// A failed take holds nothing.
static ReaderResult kept_if_taken(ReaderResult result, EntryTake *take)
{
    if (result != READER_OK)
        level_take_free(take);
    return result;
}

// The first `head` bytes of an entry too big to hold, and no more: the
// rest cannot be taken.
static ReaderResult take_head_alone(ContainerLevel *level, size_t head, EntryTake *take)
{
    take->bytes = static_cast<unsigned char *>(malloc(head));
    if (take->bytes == nullptr)
        return READER_NO_MEMORY;
    take->allocated = head;
    while (!take->ended && take->length < head) {
        const unsigned char *data = nullptr;
        size_t count = 0;
        uint64_t hole = 0;
        ReaderResult step = next_block(level, &data, &count, &hole);
        if (step == READER_END)
            take->ended = true;
        else if (step != READER_OK)
            return step;
        size_t zeros = hole < head - take->length ? static_cast<size_t>(hole) : head - take->length;
        memset(take->bytes + take->length, 0, zeros);
        take->length += zeros;
        size_t copied = count < head - take->length ? count : head - take->length;
        if (copied > 0)
            memcpy(take->bytes + take->length, data, copied);
        take->length += copied;
    }
    return READER_OK;
}

ReaderResult level_take_head(ContainerLevel *level, const ReaderEntry *entry, size_t capacity,
                             size_t head, EntryTake *take)
{
    *take = EntryTake{};
    if (entry->encrypted)
        return READER_ENTRY_FAILED;
    if (entry->size_known && entry->size > capacity) {
        if (head >= entry->size || head > capacity)
            return READER_ENTRY_FAILED;
        return kept_if_taken(take_head_alone(level, head, take), take);
    }
    take->allocated = entry->size_known ? static_cast<size_t>(entry->size) : 0;
    if (take->allocated > 0) {
        take->bytes = static_cast<unsigned char *>(malloc(take->allocated));
        if (take->bytes == nullptr)
            return READER_NO_MEMORY;
    }
    return kept_if_taken(take_stream(level, entry, capacity, take, head), take);
}

ReaderResult level_take_rest(ContainerLevel *level, const ReaderEntry *entry, size_t capacity,
                             EntryTake *take)
{
    if (entry->size_known && entry->size > capacity)
        return kept_if_taken(READER_ENTRY_FAILED, take);
    return kept_if_taken(take_stream(level, entry, capacity, take, SIZE_MAX), take);
}

void level_take_free(EntryTake *take)
{
    free(take->bytes);
    *take = EntryTake{};
}

ReaderResult level_take_entry(ContainerLevel *level, const ReaderEntry *entry, size_t capacity,
                              unsigned char **bytes, size_t *length)
{
    EntryTake take;
    ReaderResult result = level_take_head(level, entry, capacity, SIZE_MAX, &take);
    *bytes = take.bytes;
    *length = take.length;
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
