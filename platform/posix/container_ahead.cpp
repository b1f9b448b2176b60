#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "container_ahead.h"
#include "container_walk.h"
#include "file_reads.h"

// A finding as a worker keeps it: kind, mark, the size (8 bytes), the
// level count and each level's start (2 bytes each), the levels named from
// a drive letter (1 byte), the path inside's length (2 bytes), then its
// bytes and the bits of its '/' inside names, as many bytes as they take.
enum {
    FINDING_HEADER = 2 + 8 + 1 + 2 * CONTAINER_DEPTH_MAX + 1 + 2,
    // Room for the longest finding: a worker stops once less is left.
    FINDING_MAX = FINDING_HEADER + CONTAINER_PATH_INSIDE_CAPACITY + NAME_SLASHES_BYTES
};

static size_t slash_bytes(size_t path_length)
{
    return (path_length + 7) / 8;
}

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

// Takes `bytes` more for a walk that runs, without waiting (it holds memory
// others may wait for): false when they would pass the most.
static bool add_ahead_memory(uint64_t bytes)
{
    pthread_mutex_lock(&ahead_memory_lock);
    bool taken = bytes <= budgets.ahead_memory_max - ahead_memory;
    if (taken)
        ahead_memory += bytes;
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
    int fd;                     // the container's file, while the walk is open
    bool walk_open;
    ContainerResult end_result; // once the walk has ended: CONTAINER_END or CONTAINER_NO_MEMORY
    uint64_t reserved;          // of the walks' memory, while the walk is open ahead
    ContainerWalk walk;
    size_t length;
    size_t read_at;
    unsigned char buffer[CONTAINER_AHEAD_BUFFER];
};

static bool containers_listed;
static unsigned walk_options;
static ContainerAhead search_thread_walk; // a container no worker walked: the search walks it

void set_search_budgets(const SearchBudgets &given)
{
    budgets = given;
}

void begin_container_walks(unsigned options)
{
    containers_listed = true;
    walk_options = options;
}

bool lists_containers()
{
    return containers_listed;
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
    memcpy(at, finding.level_starts, 2 * CONTAINER_DEPTH_MAX);
    at += 2 * CONTAINER_DEPTH_MAX;
    *at++ = finding.drive_named_levels;
    *at++ = static_cast<unsigned char>(length);
    *at++ = static_cast<unsigned char>(length >> 8);
    memcpy(at, finding.path_inside, length);
    memcpy(at + length, finding.name_slashes, slash_bytes(length));
    walk->length += FINDING_HEADER + length + slash_bytes(length);
}

static void take_finding(ContainerAhead *walk, ContainerFinding *finding)
{
    const unsigned char *at = walk->buffer + walk->read_at;
    finding->kind = static_cast<ContainerFindingKind>(*at++);
    finding->mark = static_cast<signed char>(*at++);
    memcpy(&finding->size, at, 8);
    at += 8;
    finding->level_count = *at++;
    memcpy(finding->level_starts, at, 2 * CONTAINER_DEPTH_MAX);
    at += 2 * CONTAINER_DEPTH_MAX;
    finding->drive_named_levels = *at++;
    size_t length = at[0] | static_cast<size_t>(at[1]) << 8;
    memcpy(finding->path_inside, at + 2, length);
    finding->path_inside[length] = '\0';
    memcpy(finding->name_slashes, at + 2 + length, slash_bytes(length));
    walk->read_at += FINDING_HEADER + length + slash_bytes(length);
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

static void end_walk(ContainerAhead *walk, ContainerResult result)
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
// cannot be read), named `name`, over `file`, its source as opened with the
// result `measured`, which the walk takes over.
static void start_walk(ContainerAhead *walk, int fd, ByteSource *file, int measured,
                       const char *name, const char *name_pattern)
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
    if (container_open_source(&walk->walk, file, measured, name, name_pattern, walk_options,
                              budgets.walk)
        != CONTAINER_OK) {
        end_walk(walk, CONTAINER_NO_MEMORY);
        return;
    }
    walk->walk_open = true;
}

// The walk's next event, which is the finding.
static ContainerFindResult next_from_walk(ContainerAhead *walk, ContainerFinding *finding)
{
    ContainerResult result = container_next(&walk->walk, finding);
    if (result == CONTAINER_OK)
        return CONTAINER_FIND_OK;
    end_walk(walk, result);
    return result == CONTAINER_END ? CONTAINER_FIND_END : CONTAINER_FIND_NO_MEMORY;
}

ContainerAhead *walk_ahead(int dir_fd, const char *name, const char *name_pattern)
{
    return walk_ahead_open(open_file_at(dir_fd, name, MAY_WAIT), name, name_pattern);
}

ContainerAhead *walk_ahead_open(int fd, const char *name, const char *name_pattern)
{
    ContainerAhead *walk = static_cast<ContainerAhead *>(malloc(sizeof(ContainerAhead)));
    if (walk == nullptr) {
        if (fd >= 0)
            close(fd);
        return nullptr;
    }
    ByteSource file = {};
    int measured = fd >= 0 ? source_open_file(&file, fd) : -1;
    // Taken before the walk opens the container: a library may allocate
    // what the container declares as it opens it. The source's own block
    // (a small file's bytes, read whole) is of a fixed size, as many as the
    // walks ahead, and is left out.
    uint64_t memory = 0;
    if (fd >= 0)
        memory = budgets.walk.held_max
               + (measured == 0 ? container_filled_memory(&file, budgets.walk) : 0);
    if (fd >= 0 && !reserve_ahead_memory(memory)) {
        if (measured == 0)
            source_close(&file);
        close(fd);
        free(walk);
        return nullptr;
    }
    start_walk(walk, fd, &file, measured, name, name_pattern);
    if (!walk->walk_open) {
        if (fd >= 0)
            change_ahead_memory(true, memory);
        return walk;
    }
    walk->reserved = memory;
    // What only the open tells (a 7z's folders) is taken on top, or the
    // search walks the container itself.
    uint64_t told = walk->walk.filled_memory + budgets.walk.held_max;
    if (told > memory) {
        if (!add_ahead_memory(told - memory)) {
            change_ahead_memory(true, 0);
            drop_walk_ahead(walk);
            return nullptr;
        }
        walk->reserved = told;
    }
    ContainerFinding finding;
    while (walk->walk_open && CONTAINER_AHEAD_BUFFER - walk->length >= FINDING_MAX
           && next_from_walk(walk, &finding) == CONTAINER_FIND_OK)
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

ContainerAhead *walk_by_search(int fd, const char *name, const char *name_pattern)
{
    ByteSource file = {};
    int measured = fd >= 0 ? source_open_file(&file, fd) : -1;
    start_walk(&search_thread_walk, fd, &file, measured, name, name_pattern);
    return &search_thread_walk;
}

ContainerFindResult next_finding(ContainerAhead *walk, ContainerFinding *finding)
{
    if (walk->read_at < walk->length) {
        take_finding(walk, finding);
        return CONTAINER_FIND_OK;
    }
    if (walk->walk_open)
        return next_from_walk(walk, finding);
    return walk->end_result == CONTAINER_END ? CONTAINER_FIND_END : CONTAINER_FIND_NO_MEMORY;
}

void stop_walk(ContainerAhead *walk)
{
    end_walk(walk, CONTAINER_END);
}
