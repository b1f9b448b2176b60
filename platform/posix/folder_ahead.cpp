#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "container_ahead.h"
#include "file_judging.h"
#include "folder_ahead.h"
#include "folder_listing.h"
#include "pathtext.h"
#include "worker_descriptors.h"
#include "worker_pool.h"

enum {
    // All the listings made ahead and not yet taken hold at most this many
    // bytes of names together, so that a tree of large folders stays
    // within a few MiB.
    FOLDERS_AHEAD_BYTES = 4 * 1024 * 1024,
    ENTRY_HEADER = 2 // before each name: whether its kind is unknown, and its mark
};

// FREE: no job. QUEUED: on the stack, any worker may take it, or the
// search take it back. TAKEN: a worker lists it. DONE: its answer is in.
enum JobState { FREE, QUEUED, TAKEN, DONE };

// A growing buffer of a job's, within its share of FOLDER_AHEAD_BYTES.
struct Bytes {
    char *data;
    size_t length, capacity;
};

struct FolderJob {
    JobState state;           // under the lock; the rest is written by the search
                              // while QUEUED is not yet set, by the worker while TAKEN
    int parent_fd;            // the search's descriptor of the folder above
    pid_t search_thread;      // whose table that is
    const char *name_pattern; // the walk's
    char name[NAME_CAPACITY];
    bool made;                // listed to its end or its error, within the bounds
    bool listing_failed;      // the listing ended in an error after the entries kept
    dev_t device;             // of the folder listed
    ino_t inode;
    Bytes entries;            // ENTRY_HEADER bytes and the name with its terminator, each
    Bytes subfolders;         // as FindRecord's
};

// The jobs a search queued, one for each subfolder it noted (-1: none), in
// the order they are given out.
struct FolderQueue {
    size_t count;
    int jobs[1];
};

// A listing made ahead, as the search of its folder gives it out.
struct FolderListing {
    Bytes entries;
    size_t read_at;
    unsigned char mark; // of the entry given last
};

// Shared by the search and the workers, all under the lock: the jobs, the
// stack of those queued (the one to be entered first on top) and the free
// ones. A job is on the stack exactly while it is QUEUED; a worker takes
// it off to list it, the search to list it itself.
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t job_done = PTHREAD_COND_INITIALIZER;
static FolderJob jobs[FOLDERS_AHEAD_MAX];
static int stacked[FOLDERS_AHEAD_MAX];
static int stacked_count;
static int free_jobs[FOLDERS_AHEAD_MAX];
static int free_count = -1; // -1 until the free list is first made
static size_t bytes_held;   // by the jobs' buffers

static bool served;         // the workers serve the jobs; the search's thread alone reads it

static int take_for_worker(void *)
{
    pthread_mutex_lock(&lock);
    int job = stacked_count > 0 ? stacked[--stacked_count] : -1;
    if (job >= 0)
        jobs[job].state = TAKEN;
    pthread_mutex_unlock(&lock);
    return job;
}

// Room in `bytes` for `more`, within the shared bound: whether there is.
static bool make_room(Bytes *bytes, size_t more)
{
    size_t wanted = bytes->length + more;
    if (wanted <= bytes->capacity)
        return true;
    size_t capacity = bytes->capacity != 0 ? bytes->capacity * 2 : 1024;
    while (capacity < wanted)
        capacity *= 2;
    if (capacity > FOLDER_AHEAD_BYTES)
        return false;
    pthread_mutex_lock(&lock);
    bool within = bytes_held + capacity - bytes->capacity <= FOLDERS_AHEAD_BYTES;
    if (within)
        bytes_held += capacity - bytes->capacity;
    pthread_mutex_unlock(&lock);
    char *grown = within ? static_cast<char *>(realloc(bytes->data, capacity)) : nullptr;
    if (grown == nullptr) {
        if (within) {
            pthread_mutex_lock(&lock);
            bytes_held -= capacity - bytes->capacity;
            pthread_mutex_unlock(&lock);
        }
        return false;
    }
    bytes->data = grown;
    bytes->capacity = capacity;
    return true;
}

static bool keep_entry(FolderJob &job, const FindRecord &listing)
{
    size_t length = strlen(listing.name) + 1;
    if (!make_room(&job.entries, ENTRY_HEADER + length))
        return false;
    char *at = job.entries.data + job.entries.length;
    at[0] = listing.kind_unknown;
    at[1] = MARK_UNREADABLE;
    memcpy(at + ENTRY_HEADER, listing.name, length);
    job.entries.length += ENTRY_HEADER + length;
    return true;
}

static void judge_entries(FolderJob &job, int folder_fd)
{
    for (size_t at = 0; at < job.entries.length;) {
        char *entry = job.entries.data + at;
        const char *name = entry + ENTRY_HEADER;
        if (!entry[0]) {
            FileJudging judging;
            begin_judging(&judging);
            StubMark mark;
            judge_file(&judging, folder_fd, name, MAY_WAIT, MAY_WAIT, &mark);
            entry[1] = static_cast<char>(mark);
        }
        at += ENTRY_HEADER + strlen(name) + 1;
    }
}

// Lists the folder of `job` as the search would, through the worker's
// own descriptor of it, and judges its matches.
static void list_ahead(FolderJob &job, int folder_fd)
{
    struct stat info;
    FindRecord listing = {};
    listing.directory_fd = folder_fd;
    listing.searching = listing.in_tree = true;
    listing.name_pattern = job.name_pattern;
    listing.directory_stream = fstat(folder_fd, &info) == 0 ? fdopendir(folder_fd) : nullptr;
    if (listing.directory_stream == nullptr) {
        close(folder_fd);
        return;
    }
    bool kept = true;
    while (kept && list_next_match(&listing))
        kept = keep_entry(job, listing);
    if (kept && make_room(&job.subfolders, listing.subfolders_length)) {
        if (listing.subfolders_length != 0)
            memcpy(job.subfolders.data, listing.subfolders, listing.subfolders_length);
        job.subfolders.length = listing.subfolders_length;
        judge_entries(job, folder_fd);
        job.listing_failed = listing.listing_failed;
        job.device = info.st_dev;
        job.inode = info.st_ino;
        job.made = true;
    }
    closedir(listing.directory_stream);
    free(listing.subfolders);
}

static void work_on_folder(void *, int id)
{
    FolderJob &job = jobs[id];
    int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW;
    int fd = worker_has_own_table()
        ? open_from_search(job.search_thread, job.parent_fd, job.name, flags)
        : openat(job.parent_fd, job.name, flags | O_CLOEXEC);
    if (fd >= 0)
        list_ahead(job, fd);
}

static void finish_folder(void *, int id)
{
    pthread_mutex_lock(&lock);
    jobs[id].state = DONE;
    pthread_cond_broadcast(&job_done);
    pthread_mutex_unlock(&lock);
}

static const JobSource FOLDER_JOBS = { take_for_worker, work_on_folder, finish_folder, nullptr };

static void free_bytes(Bytes *bytes)
{
    bytes_held -= bytes->capacity;
    free(bytes->data);
    *bytes = {};
}

// Under the lock: `id`, QUEUED or DONE, is free again.
static void release(int id)
{
    FolderJob &job = jobs[id];
    if (job.state == QUEUED) {
        int at = stacked_count - 1;
        while (stacked[at] != id) // most often on top: the one entered next
            --at;
        memmove(stacked + at, stacked + at + 1, (stacked_count - at - 1) * sizeof stacked[0]);
        --stacked_count;
    }
    free_bytes(&job.entries);
    free_bytes(&job.subfolders);
    job.state = FREE;
    free_jobs[free_count++] = id;
}

// Under the lock: waits until no worker lists `id`.
static void wait_untaken(int id)
{
    while (jobs[id].state == TAKEN)
        pthread_cond_wait(&job_done, &lock);
}

static size_t subfolder_count(const FindRecord *record)
{
    size_t count = 0;
    for (size_t at = 0; at < record->subfolders_length; at += strlen(record->subfolders + at) + 1)
        ++count;
    return count;
}

void queue_subfolders(FindRecord *record)
{
    if (record->queued_ahead != nullptr || usable_cpus() < 2 || lists_containers()
        || !record->searching || record->name_pattern == nullptr
        || !has_wildcard(record->name_pattern) || record->subfolders_length == 0)
        return;
    if (!served && !(served = serve_jobs(&FOLDER_JOBS)))
        return;
    size_t count = subfolder_count(record);
    FolderQueue *queue = static_cast<FolderQueue *>(
        malloc(sizeof(FolderQueue) + (count - 1) * sizeof queue->jobs[0]));
    if (queue == nullptr)
        return;
    queue->count = count;
    record->queued_ahead = queue;
    pthread_mutex_lock(&lock);
    if (free_count < 0)
        for (free_count = 0; free_count < FOLDERS_AHEAD_MAX; ++free_count)
            free_jobs[free_count] = FOLDERS_AHEAD_MAX - 1 - free_count;
    size_t queued = 0;
    const char *name = record->subfolders;
    for (size_t i = 0; i < count; ++i, name += strlen(name) + 1) {
        queue->jobs[i] = -1;
        if (free_count == 0 || strlen(name) >= NAME_CAPACITY)
            continue;
        int id = free_jobs[--free_count];
        FolderJob &job = jobs[id];
        job.parent_fd = record->directory_fd;
        job.search_thread = thread_id();
        job.name_pattern = record->name_pattern;
        strcpy(job.name, name);
        job.made = job.listing_failed = false;
        job.state = QUEUED;
        queue->jobs[i] = id;
        ++queued;
    }
    // The first to be entered on top.
    for (size_t i = count; i-- > 0;)
        if (queue->jobs[i] >= 0)
            stacked[stacked_count++] = queue->jobs[i];
    pthread_mutex_unlock(&lock);
    if (queued == 0)
        return;
    add_workers(workers_for_cpus());
    wake_workers(static_cast<int>(queued));
}

// The job that `parent` queued for the subfolder it gave out last, no
// longer its: -1 when none.
static int job_for_entered(FindRecord *parent)
{
    FolderQueue *queue = parent != nullptr ? parent->queued_ahead : nullptr;
    size_t index = parent != nullptr ? parent->subfolders_given - 1 : 0;
    if (queue == nullptr || parent->subfolders_given == 0 || index >= queue->count)
        return -1;
    int id = queue->jobs[index];
    queue->jobs[index] = -1;
    return id;
}

static bool is_folder_listed(const FolderJob &job, int fd)
{
    struct stat info;
    return job.made && fstat(fd, &info) == 0 && info.st_dev == job.device
        && info.st_ino == job.inode;
}

bool take_listing_ahead(FindRecord *parent, FindRecord *record)
{
    int id = job_for_entered(parent);
    if (id < 0)
        return false;
    FolderJob &job = jobs[id];
    pthread_mutex_lock(&lock);
    wait_untaken(id);
    bool done = job.state == DONE;
    if (!done)
        release(id); // still queued: the search's again, and listed by it
    pthread_mutex_unlock(&lock);
    if (!done)
        return false;
    // Done, the job is the search's alone until it is released.
    FolderListing *listing = is_folder_listed(job, record->directory_fd)
        ? static_cast<FolderListing *>(malloc(sizeof(FolderListing)))
        : nullptr;
    size_t taken_bytes = 0;
    if (listing != nullptr) {
        listing->entries = job.entries;
        listing->read_at = 0;
        record->subfolders = job.subfolders.data;
        record->subfolders_length = job.subfolders.length;
        record->subfolders_capacity = job.subfolders.capacity;
        record->listed = true;
        record->listing_failed = job.listing_failed;
        record->listed_ahead = listing;
        taken_bytes = job.entries.capacity + job.subfolders.capacity;
        job.entries = job.subfolders = {};
    }
    pthread_mutex_lock(&lock);
    bytes_held -= taken_bytes; // what the search took leaves the shared bound
    release(id);
    pthread_mutex_unlock(&lock);
    if (listing != nullptr)
        queue_subfolders(record);
    return listing != nullptr;
}

bool next_listed_ahead(FindRecord *record)
{
    FolderListing *listing = record->listed_ahead;
    if (listing->read_at >= listing->entries.length)
        return false;
    const char *entry = listing->entries.data + listing->read_at;
    const char *name = entry + ENTRY_HEADER;
    strcpy(record->name, name);
    record->kind_unknown = entry[0];
    listing->mark = static_cast<unsigned char>(entry[1]);
    listing->read_at += ENTRY_HEADER + strlen(name) + 1;
    return true;
}

int listed_ahead_mark(const FindRecord *record)
{
    return record->listed_ahead->mark;
}

void drop_folders_ahead(FindRecord *record)
{
    if (record->listed_ahead != nullptr) {
        free(record->listed_ahead->entries.data);
        free(record->listed_ahead);
        record->listed_ahead = nullptr;
    }
    FolderQueue *queue = record->queued_ahead;
    if (queue == nullptr)
        return;
    pthread_mutex_lock(&lock);
    for (size_t i = 0; i < queue->count; ++i)
        if (queue->jobs[i] >= 0) {
            wait_untaken(queue->jobs[i]);
            release(queue->jobs[i]);
        }
    pthread_mutex_unlock(&lock);
    free(queue);
    record->queued_ahead = nullptr;
}
