#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "archives/program_format.h"
#include "container_level.h"
#include "container_walk.h"
#include "format_table.h"
#include "name_match.h"
#include "readers/readers.h"

static const char *last_component(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// An entry's last name: after the last '/' between folders.
static const char *entry_name(const ReaderEntry *entry)
{
    size_t at = strlen(entry->path);
    while (at > 0 && (entry->path[at - 1] != '/' || is_slash_in_name(entry->name_slashes, at - 1)))
        --at;
    return entry->path + at;
}

// The entry's path, or its first `length` bytes, at `at` in the walk's
// path inside, with the '/' inside its names told apart.
static void put_entry_path(ContainerWalk *walk, size_t at, const ReaderEntry *entry, size_t length)
{
    memcpy(walk->path_inside + at, entry->path, length);
    for (size_t i = 0; i < length; ++i)
        set_slash_in_name(walk->name_slashes, at + i, is_slash_in_name(entry->name_slashes, i));
}

// Where a step's events go: the caller's first, the walk's pending slot
// next. A step tells of two at the most: an entry's own, then the one of
// the container it is.
struct StepEvents {
    ContainerEvent *event;
    int count;
};

enum { EVENTS_PER_STEP_MAX = 2 };

static void emit(ContainerWalk *walk, StepEvents *out, ContainerEventKind kind, StubMark mark,
                 size_t path_length, long long size = -1)
{
    if (out->count == EVENTS_PER_STEP_MAX)
        abort(); // a third would overwrite the pending one: a fault of the walk's own
    ContainerEvent *event = out->count == 0 ? out->event : &walk->pending;
    if (out->count == 1)
        walk->has_pending = true;
    out->count++;
    event->kind = kind;
    event->mark = mark;
    event->size = size;
    memcpy(event->path_inside, walk->path_inside, path_length);
    event->path_inside[path_length] = '\0';
    memcpy(event->name_slashes, walk->name_slashes, sizeof event->name_slashes);
    // Each level below the top starts after the ':' that its prefix ends in.
    event->level_starts[0] = 0;
    event->level_count = 1;
    for (int depth = 1; depth < walk->depth; ++depth) {
        size_t start = walk->levels[depth]->prefix_length;
        if (start <= path_length)
            event->level_starts[event->level_count++] = static_cast<unsigned short>(start);
    }
    // The last level's path is empty in an event about the top container,
    // and may be cut short of its "X:" in one about a path too long.
    unsigned named = walk->drive_named_levels & ((1u << event->level_count) - 1);
    if (path_length < event->level_starts[event->level_count - 1] + 2u)
        named &= ~(1u << (event->level_count - 1));
    event->drive_named_levels = static_cast<unsigned char>(named);
}

static ContainerLevel *current_level(const ContainerWalk *walk)
{
    return walk->levels[walk->depth - 1];
}

// The path of the container that `level` reads: its entries' prefix
// without the ':' ("" for the top one).
static size_t container_path_length(const ContainerLevel *level)
{
    return level->prefix_length > 0 ? level->prefix_length - 1 : 0;
}

static void pop_level(ContainerWalk *walk)
{
    ContainerLevel *level = current_level(walk);
    walk->held_bytes -= level->held_size;
    level_close(level);
    free(level);
    walk->levels[--walk->depth] = nullptr;
}

// The current level cannot be read on: say so and leave it.
static void fail_level(ContainerWalk *walk, StepEvents *out)
{
    emit(walk, out, CONTAINER_UNREADABLE, MARK_NONE, container_path_length(current_level(walk)));
    pop_level(walk);
}

static FormatOpening opening_of(ContainerWalk *walk, const char *name)
{
    return FormatOpening{ name, (walk->options & CONTAINER_LONG_NAMES) != 0, &walk->work_done,
                          nullptr };
}

// A new level over `bytes` (taken over, freed with the level), named `name`
// and read by `format`'s row: READER_OK with it pushed, READER_FAILED with
// nothing kept, or READER_NO_MEMORY. `probe_only` opens and closes it again.
static ReaderResult open_nested(ContainerWalk *walk, unsigned char *bytes, size_t length,
                                size_t path_length, const ContainerFormat *format, const char *name,
                                bool probe_only)
{
    ContainerLevel *level = static_cast<ContainerLevel *>(calloc(1, sizeof(ContainerLevel)));
    if (level == nullptr) {
        free(bytes);
        return READER_NO_MEMORY;
    }
    source_open_memory(&level->source, bytes, length);
    level->held = bytes;
    level->held_size = length;
    level->prefix_length = path_length + 1;
    level->decoded = &walk->work_done;
    walk->work_done += walk->budgets.open_work;
    walk->path_inside[path_length] = ':';
    set_slash_in_name(walk->name_slashes, path_length, false);
    FormatOpening opening = opening_of(walk, name);
    // What a library keeps for it counts as its bytes do, in what the walk
    // holds (level_take_entry kept `length` within it).
    ReaderResult result = level_open(level, format, &opening, walk->budgets.decoder_memory_max,
                                     walk->budgets.held_max - walk->held_bytes - length);
    if (result != READER_OK || probe_only) {
        level_close(level);
        free(level);
        return result;
    }
    level->held_size += level->decoder_memory.kept;
    walk->levels[walk->depth++] = level;
    walk->held_bytes += level->held_size;
    return READER_OK;
}

// Whether the top container's work is still within its limit; when it is
// not, says so and ends the walk.
static bool within_work_limit(ContainerWalk *walk, StepEvents *out)
{
    if (walk->work_done <= walk->work_limit)
        return true;
    emit(walk, out, CONTAINER_TOO_BIG, MARK_NONE, 0);
    while (walk->depth > 0)
        pop_level(walk);
    return false;
}

// An entry that is (or, for an .exe, may be) a container of `format`, its
// path the first `path_length` bytes of walk->path_inside: opened as the
// next level, and tested too when its name matches.
static ContainerResult enter_container(ContainerWalk *walk, StepEvents *out,
                                       const ReaderEntry *entry, const ContainerFormat *format,
                                       const char *name, bool matches, size_t path_length)
{
    bool self_extracting = format->maybe_container;
    bool at_limit = walk->depth == CONTAINER_DEPTH_MAX;
    if (at_limit && !self_extracting) {
        emit(walk, out, CONTAINER_TOO_DEEP, MARK_NONE, path_length);
        return CONTAINER_OK;
    }
    // Room for ':' and a path after it.
    if (path_length + 2 >= CONTAINER_PATH_INSIDE_CAPACITY) {
        fail_level(walk, out);
        return CONTAINER_OK;
    }
    // A program is looked at first: one whose header says its image fills
    // it has nothing behind it, and starts with no jump, so there is
    // nothing to tell of it.
    bool program = format == &PROGRAM_FORMAT && entry->size_known;
    size_t capacity = walk->budgets.held_max - walk->held_bytes;
    EntryTake take;
    ReaderResult taken = level_take_head(current_level(walk), entry, capacity,
                                         program ? size_t{ PROGRAM_HEAD_BYTES } : SIZE_MAX, &take);
    if (taken == READER_OK && program) {
        if (!program_may_hold_archive(take.bytes, take.length, entry->size)) {
            level_take_free(&take);
            return CONTAINER_OK;
        }
        taken = level_take_rest(current_level(walk), entry, capacity, &take);
    }
    unsigned char *bytes = take.bytes;
    size_t length = take.length;
    if (taken == READER_NO_MEMORY)
        return CONTAINER_NO_MEMORY;
    if (taken == READER_FAILED) {
        fail_level(walk, out);
        return CONTAINER_OK;
    }
    if (taken != READER_OK) {
        // Encrypted, damaged or too big to hold: an .exe may be no container
        // at all, so only its test can tell of it.
        if (!self_extracting)
            emit(walk, out, CONTAINER_UNREADABLE, MARK_NONE, path_length);
        else if (matches)
            emit(walk, out, CONTAINER_ENTRY, MARK_UNREADABLE, path_length);
        return CONTAINER_OK;
    }
    StubMark mark = matches ? mark_of_bytes(bytes, length) : MARK_NONE;
    if (mark != MARK_NONE)
        emit(walk, out, CONTAINER_ENTRY, mark, path_length, static_cast<long long>(length));
    ReaderResult opened = open_nested(walk, bytes, length, path_length, format, name, at_limit);
    if (opened == READER_NO_MEMORY)
        return CONTAINER_NO_MEMORY;
    if (!within_work_limit(walk, out))
        return CONTAINER_OK;
    // A program with no archive inside is no container.
    if (opened == READER_FAILED)
        emit(walk, out, CONTAINER_UNREADABLE, MARK_NONE, path_length);
    else if (opened == READER_OK && at_limit)
        emit(walk, out, CONTAINER_TOO_DEEP, MARK_NONE, path_length);
    return CONTAINER_OK;
}

// Looks at the current level's next entry.
static ContainerResult step_entry(ContainerWalk *walk, StepEvents *out)
{
    if (!within_work_limit(walk, out))
        return CONTAINER_OK;
    ContainerLevel *level = current_level(walk);
    ReaderEntry entry = {}; // a reader that has no names holding '/' leaves name_slashes so
    ReaderResult result = level_next(level, &entry);
    if (result == READER_END) {
        pop_level(walk);
        return CONTAINER_OK;
    }
    if (result != READER_OK) {
        fail_level(walk, out);
        return CONTAINER_OK;
    }
    // Passing over the entry, read or not, is charged before it is done.
    walk->work_done += walk->budgets.entry_work;
    if (entry.passing_decodes && entry.size_known)
        walk->work_done += entry.size;
    if (!within_work_limit(walk, out))
        return CONTAINER_OK;
    // Chosen by the name DOS knows it by, in every mode: a long name only names it.
    const char *name = entry_name(&entry);
    const char *dos_name = entry.dos_name != nullptr ? entry.dos_name : name;
    const ContainerFormat *format = format_of_name(dos_name);
    bool matches = dos_name_matches(walk->name_pattern, dos_name);
    if (format == nullptr && !matches)
        return CONTAINER_OK;

    size_t entry_length = strlen(entry.path);
    unsigned level_bit = 1u << (walk->depth - 1);
    walk->drive_named_levels = entry.drive_named ? walk->drive_named_levels | level_bit
                                                 : walk->drive_named_levels & ~level_bit;
    if (level->prefix_length + entry_length >= CONTAINER_PATH_INSIDE_CAPACITY) {
        size_t fits = CONTAINER_PATH_INSIDE_CAPACITY - 1 - level->prefix_length;
        put_entry_path(walk, level->prefix_length, &entry, fits);
        emit(walk, out, CONTAINER_PATH_TOO_LONG, MARK_NONE, CONTAINER_PATH_INSIDE_CAPACITY - 1);
        return CONTAINER_OK;
    }
    put_entry_path(walk, level->prefix_length, &entry, entry_length);
    size_t path_length = level->prefix_length + entry_length;
    if (format != nullptr)
        return enter_container(walk, out, &entry, format, name, matches, path_length);

    uint64_t size = 0;
    StubMark mark = level_test_entry(level, &entry, &result, &size, walk->budgets.decode_max);
    if (mark != MARK_NONE)
        emit(walk, out, CONTAINER_ENTRY, mark, path_length,
             mark == MARK_UNREADABLE ? -1 : static_cast<long long>(size));
    if (result == READER_FAILED)
        fail_level(walk, out);
    return CONTAINER_OK;
}

// libarchive converts names to the locale's character set; a UTF-8 one makes
// it copy byte names as they are and give Unicode ones as UTF-8. One locale
// serves every walk: the C library loads its conversion into a locale on
// first use, which is done here once, before walks run on several threads.
static locale_t names_locale;

static void free_names_locale()
{
    freelocale(names_locale);
    names_locale = static_cast<locale_t>(0);
}

const char *container_readers_problem()
{
    return load_readers();
}

bool container_prepare()
{
    if (names_locale != static_cast<locale_t>(0))
        return true;
    load_readers(); // without them, containers that need them cannot be read
    names_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (names_locale == static_cast<locale_t>(0))
        return false;
    locale_t saved = uselocale(names_locale);
    wchar_t wide;
    mbstate_t state = {};
    mbrtowc(&wide, "a", 1, &state);
    uselocale(saved);
    atexit(free_names_locale);
    return true;
}

struct NamesLocale {
    locale_t saved;
};

static NamesLocale use_names_locale()
{
    return NamesLocale{ uselocale(names_locale) };
}

static void restore_locale(NamesLocale locale)
{
    uselocale(locale.saved);
}

uint64_t container_filled_memory(const ByteSource *file, const WalkBudgets &budgets)
{
    DecoderMemory memory = declared_decoder_memory(file);
    return memory.declared > budgets.decoder_memory_max ? 0 : memory.filled;
}

ContainerResult container_open(ContainerWalk *walk, int fd, const char *container_name,
                               const char *name_pattern, unsigned options,
                               const WalkBudgets &budgets)
{
    ByteSource file;
    int measured = source_open_file(&file, fd);
    return container_open_source(walk, &file, measured, container_name, name_pattern, options,
                                 budgets);
}

ContainerResult container_open_source(ContainerWalk *walk, ByteSource *file, int measured,
                                      const char *container_name, const char *name_pattern,
                                      unsigned options, const WalkBudgets &budgets)
{
    memset(walk, 0, sizeof *walk);
    walk->budgets = budgets;
    walk->name_pattern = name_pattern;
    walk->options = options;
    ContainerLevel *level = nullptr;
    if (measured != -2 && container_prepare())
        level = static_cast<ContainerLevel *>(calloc(1, sizeof(ContainerLevel)));
    if (level == nullptr) {
        if (measured == 0)
            source_close(file);
        return CONTAINER_NO_MEMORY;
    }
    if (measured == 0)
        level->source = *file;
    const char *name = last_component(container_name);
    const ContainerFormat *format = format_of_name(name);
    NamesLocale locale = use_names_locale();
    ReaderResult opened = READER_FAILED;
    bool no_container = false; // a program with no archive inside: nothing to tell
    level->decoded = &walk->work_done;
    walk->work_limit = budgets.work_base + budgets.work_ratio * level->source.size;
    if (measured == 0 && format != nullptr) {
        FormatOpening opening = opening_of(walk, name);
        opened = level_open(level, format, &opening, budgets.decoder_memory_max);
        no_container = opened == READER_NOT_OF_FORMAT;
    }
    if (opened == READER_OK) {
        walk->filled_memory = level->decoder_memory.filled;
        walk->levels[walk->depth++] = level;
    } else {
        level_close(level);
        free(level);
    }
    restore_locale(locale);
    if (opened != READER_OK && !no_container) {
        walk->has_pending = true;
        walk->pending.kind =
            walk->work_done > walk->work_limit ? CONTAINER_TOO_BIG : CONTAINER_UNREADABLE;
        walk->pending.mark = MARK_NONE;
        walk->pending.size = -1;
        walk->pending.level_count = 1;
        walk->pending.level_starts[0] = 0;
        walk->pending.drive_named_levels = 0;
        walk->pending.path_inside[0] = '\0';
    }
    return CONTAINER_OK;
}

ContainerResult container_next(ContainerWalk *walk, ContainerEvent *event)
{
    if (walk->has_pending) {
        *event = walk->pending;
        walk->has_pending = false;
        return CONTAINER_OK;
    }
    NamesLocale locale = use_names_locale();
    StepEvents out = { event, 0 };
    ContainerResult result = CONTAINER_OK;
    while (result == CONTAINER_OK && out.count == 0 && walk->depth > 0)
        result = step_entry(walk, &out);
    restore_locale(locale);
    if (result != CONTAINER_OK)
        return result;
    return out.count > 0 ? CONTAINER_OK : CONTAINER_END;
}

void container_close(ContainerWalk *walk)
{
    NamesLocale locale = use_names_locale();
    while (walk->depth > 0)
        pop_level(walk);
    restore_locale(locale);
}
