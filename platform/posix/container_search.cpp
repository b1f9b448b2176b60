#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "container_ahead.h"
#include "container_search.h"
#include "container_walk.h"
#include "file_input.h"
#include "file_reads.h"
#include "find_record.h"
#include "format_table.h"
#include "listed_names.h"
#include "name_match.h"

static_assert(int(CONTAINER_PATH_CAPACITY) == int(CONTAINER_PATH_INSIDE_CAPACITY),
              "a finding holds any path inside that the walk gives");
static_assert(int(CONTAINER_LEVELS_MAX) == int(CONTAINER_DEPTH_MAX),
              "a finding holds as many levels as the walk enters");

// A finding as a worker keeps it: kind, mark, the size (8 bytes), the
// level count and each level's start (2 bytes each), the levels named from
// a drive letter (1 byte), the path inside's length (2 bytes), then its
// bytes.
enum {
    FINDING_HEADER = 2 + 8 + 1 + 2 * CONTAINER_LEVELS_MAX + 1 + 2,
    // Room for the longest finding: a worker stops once less is left.
    FINDING_MAX = FINDING_HEADER + CONTAINER_PATH_INSIDE_CAPACITY
};

static SearchBudgets budgets = DEFAULT_SEARCH_BUDGETS;
static pthread_mutex_t ahead_memory_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t ahead_memory_changed = PTHREAD_COND_INITIALIZER;
static uint64_t ahead_memory;   // taken by the walks ahead, open or not yet reported
static int running_walks;       // walks ahead that a worker is walking now

// Takes `bytes` of the walks' memory for a walk about to run: false when
// they would pass the most and no other walk runs to give some back.
static bool reserve_ahead_memory(uint64_t bytes)
{
    pthread_mutex_lock(&ahead_memory_lock);
    while (bytes > budgets.ahead_memory_max - ahead_memory && running_walks > 0)
        pthread_cond_wait(&ahead_memory_changed, &ahead_memory_lock);
    bool taken = bytes <= budgets.ahead_memory_max - ahead_memory;
    if (taken) {
        ahead_memory += bytes;
        ++running_walks;
    }
    pthread_mutex_unlock(&ahead_memory_lock);
    return taken;
}

// A walk ahead stops running (`stopped`) or gives its memory back.
static void change_ahead_memory(bool stopped, uint64_t released)
{
    pthread_mutex_lock(&ahead_memory_lock);
    running_walks -= stopped;
    ahead_memory -= released;
    pthread_cond_broadcast(&ahead_memory_changed);
    pthread_mutex_unlock(&ahead_memory_lock);
}

// One container's walk: its findings so far in `buffer` (read from
// `read_at` on), then the rest from the walk itself while it is open.
struct ContainerAhead {
    int fd;                // the container's file, while the walk is open
    bool walk_open;
    int end_result;        // once the walk has ended: CONTAINER_END or CONTAINER_NO_MEMORY
    uint64_t reserved;     // of the walks' memory, while the walk is open ahead
    ContainerWalk walk;
    size_t length;
    size_t read_at;
    unsigned char buffer[CONTAINER_AHEAD_BUFFER];
};

static bool containers_listed;
static unsigned walk_options;
static ContainerAhead search_thread_walk; // a container no worker walked: the search walks it
static ContainerAhead *reported;         // the walk being reported, or nullptr

void set_search_budgets(const SearchBudgets &given)
{
    budgets = given;
}

const char *why_no_readers()
{
    return container_readers_problem();
}

// The suffixes are the format table's rows'.
bool is_container_name(const char *name)
{
    return format_of_name(name) != nullptr;
}

int list_containers_too(bool long_names)
{
    if (container_readers_problem() != nullptr)
        return CONTAINERS_NO_READERS;
    // libarchive turns each entry's time into a calendar time with mktime,
    // which takes the C library's time zone lock and, with TZ unset, looks
    // at /etc/localtime every time: the workers queued on it. The tool shows
    // no times, so a fixed zone costs nothing.
    setenv("TZ", "UTC0", 1);
    tzset();
    containers_listed = true;
    list_names_too(is_container_name);
    walk_options = long_names ? CONTAINER_LONG_NAMES : 0;
    return container_prepare() ? 0 : CONTAINERS_NO_MEMORY; // before any worker walks
}

bool lists_containers()
{
    return containers_listed;
}

bool matches_name_part(const FindRecord *found)
{
    return !containers_listed || dos_name_matches(found->name_pattern, found->name);
}

static void keep_finding(ContainerAhead *walk, const ContainerFinding &finding)
{
    size_t length = strlen(finding.path_inside);
    unsigned char *at = walk->buffer + walk->length;
    *at++ = static_cast<unsigned char>(finding.kind);
    *at++ = static_cast<unsigned char>(finding.mark);
    memcpy(at, &finding.size, 8);
    at += 8;
    *at++ = static_cast<unsigned char>(finding.level_count);
    memcpy(at, finding.level_starts, 2 * CONTAINER_LEVELS_MAX);
    at += 2 * CONTAINER_LEVELS_MAX;
    *at++ = finding.drive_named_levels;
    *at++ = static_cast<unsigned char>(length);
    *at++ = static_cast<unsigned char>(length >> 8);
    memcpy(at, finding.path_inside, length);
    walk->length += FINDING_HEADER + length;
}

static void take_finding(ContainerAhead *walk, ContainerFinding *finding)
{
    const unsigned char *at = walk->buffer + walk->read_at;
    finding->kind = static_cast<ContainerFindingKind>(*at++);
    finding->mark = static_cast<signed char>(*at++);
    memcpy(&finding->size, at, 8);
    at += 8;
    finding->level_count = *at++;
    memcpy(finding->level_starts, at, 2 * CONTAINER_LEVELS_MAX);
    at += 2 * CONTAINER_LEVELS_MAX;
    finding->drive_named_levels = *at++;
    size_t length = at[0] | static_cast<size_t>(at[1]) << 8;
    memcpy(finding->path_inside, at + 2, length);
    finding->path_inside[length] = '\0';
    walk->read_at += FINDING_HEADER + length;
}

// The finding that the container cannot be read at all.
static ContainerFinding top_unreadable()
{
    ContainerFinding finding = {};
    finding.kind = FINDING_UNREADABLE;
    finding.mark = MARK_NONE;
    finding.size = -1;
    finding.level_count = 1;
    return finding;
}

static void end_walk(ContainerAhead *walk, int result)
{
    if (walk->walk_open)
        container_close(&walk->walk);
    walk->walk_open = false;
    if (walk->reserved > 0)
        change_ahead_memory(false, walk->reserved);
    walk->reserved = 0;
    walk->end_result = result;
    if (walk->fd >= 0)
        close(walk->fd);
    walk->fd = -1;
}

// Starts the walk of the container open as `fd` (or not opened: one that
// cannot be read), named `name`.
static void start_walk(ContainerAhead *walk, int fd, const char *name, const char *name_pattern)
{
    walk->fd = fd;
    walk->walk_open = false;
    walk->reserved = 0;
    walk->end_result = CONTAINER_END;
    walk->length = walk->read_at = 0;
    if (fd < 0) {
        keep_finding(walk, top_unreadable());
        return;
    }
    if (container_open(&walk->walk, fd, name, name_pattern, walk_options, budgets.walk)
        != CONTAINER_OK) {
        end_walk(walk, CONTAINER_NO_MEMORY);
        return;
    }
    walk->walk_open = true;
}

// The walk's next finding, its own kind for the walk's.
static int next_from_walk(ContainerAhead *walk, ContainerFinding *finding)
{
    static const ContainerFindingKind KINDS[] = { FINDING_ENTRY, FINDING_UNREADABLE,
                                                  FINDING_TOO_DEEP, FINDING_TOO_BIG,
                                                  FINDING_PATH_TOO_LONG };
    ContainerEvent event;
    int result = container_next(&walk->walk, &event);
    if (result != CONTAINER_OK) {
        end_walk(walk, result);
        return result == CONTAINER_END ? CONTAINER_FIND_END : CONTAINER_FIND_NO_MEMORY;
    }
    finding->kind = KINDS[event.kind];
    finding->mark = event.mark;
    finding->size = event.size;
    finding->level_count = event.level_count;
    memcpy(finding->level_starts, event.level_starts, sizeof finding->level_starts);
    finding->drive_named_levels = event.drive_named_levels;
    strcpy(finding->path_inside, event.path_inside);
    return 0;
}

ContainerAhead *walk_ahead(int dir_fd, const char *name, const char *name_pattern)
{
    ContainerAhead *walk = static_cast<ContainerAhead *>(malloc(sizeof(ContainerAhead)));
    if (walk == nullptr)
        return nullptr;
    start_walk(walk, open_file_at(dir_fd, name, MAY_WAIT), name, name_pattern);
    uint64_t memory = walk->walk.filled_memory + budgets.walk.held_max;
    if (!walk->walk_open)
        return walk;
    if (!reserve_ahead_memory(memory)) {
        drop_walk_ahead(walk);
        return nullptr;
    }
    walk->reserved = memory;
    ContainerFinding finding;
    while (walk->walk_open && CONTAINER_AHEAD_BUFFER - walk->length >= FINDING_MAX
           && next_from_walk(walk, &finding) == 0)
        keep_finding(walk, finding);
    change_ahead_memory(true, 0);
    return walk;
}

void drop_walk_ahead(ContainerAhead *walk)
{
    if (walk == nullptr)
        return;
    end_walk(walk, CONTAINER_END);
    free(walk);
}

int container_find_first(const char *path, const FindRecord *found, const char *name_pattern,
                         ContainerFinding *finding)
{
    container_find_close();
    reported = found->walk_begun_ahead;
    if (reported == nullptr) {
        reported = &search_thread_walk;
        start_walk(reported, open_for_reading(path, found), found->name, name_pattern);
    }
    return container_find_next(finding);
}

int container_find_next(ContainerFinding *finding)
{
    if (reported == nullptr)
        return CONTAINER_FIND_END;
    if (reported->read_at < reported->length) {
        take_finding(reported, finding);
        return 0;
    }
    if (reported->walk_open)
        return next_from_walk(reported, finding);
    return reported->end_result == CONTAINER_END ? CONTAINER_FIND_END : CONTAINER_FIND_NO_MEMORY;
}

void container_find_close()
{
    // A walk begun ahead is the read-ahead's to release.
    if (reported != nullptr)
        end_walk(reported, CONTAINER_END);
    reported = nullptr;
}
