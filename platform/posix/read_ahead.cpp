#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "claim_window.h"
#include "container_ahead.h"
#include "container_search.h"
#include "file_judging.h"
#include "find_record.h"
#include "folder_ahead.h"
#include "read_ahead.h"
#include "worker_descriptors.h"
#include "worker_pool.h"

enum {
    // A worker is woken for this many files, not for each: fewer for files
    // that wait for the disk, so that it has more requests in flight.
    LISTED_PER_WAKE = 64,
    HANDED_PER_WAKE = 8,
    // While the search shares its work, the files it returns next are left
    // to it, so that it seldom waits for one that a worker has in hand.
    SEARCH_SHARE = 8,
    // Workers a cold disk starts with, doubled while all are busy and
    // files wait for them.
    DISK_WORKERS_FIRST = 4,
    DISK_WORKERS_MOST = 16,
    CLAIM_RUN = 8,          // files a worker's claim moves the cursor by
    LONG_WAIT_NS = 2000000, // a worker kept this long from a file in the cache was not run
    LONG_WAITS_TO_STOP = 8, // so many such waits, not one that a busy moment gives
    // Containers in the window at once, each walk with its buffer: enough
    // to keep the workers busy.
    CONTAINERS_AHEAD_MAX = 16
};

struct AheadFile {
    char name[NAME_CAPACITY];
    FileJudging judging;       // the reads made so far (a file handed over: none)
    StubMark mark;             // once done
    bool left_to_search;       // done by a worker that could not reach its folder
    bool is_container;         // handed to a worker to be walked too
    bool walked_in_turn;       // a container the search walks itself: judged as it is
                               // returned, its descriptor kept for the walk
    ContainerAhead *container; // then its walk, once done
};

// The window: the claims of claim_window.h and the data of each file, in
// the same slots. Only the thread that claimed a file (or the search,
// before it publishes it) writes its data.
struct ReadAhead {
    ClaimWindow claims;
    AheadFile files[READ_AHEAD_WINDOW];
    JobSource jobs;                    // what the workers serve
    int dir_fd;
    unsigned long serial;              // tells the searches apart for the workers
    pid_t search_thread;               // whose descriptor dir_fd is
    int published_unwoken;             // files published since workers were last woken
    bool listing_ended;
    bool refilling;                    // listing until the window is full again
    std::atomic<bool> met_the_disk;    // a file of this search would have waited
    std::atomic<bool> walks_containers; // a container was handed: the workers walk
                                       // containers and share no other files
    bool has_workers;                  // the workers serve this search
    bool hands_containers;             // -a, with CPUs to walk them on
    const char *name_pattern;          // the search's, for the walks
    int containers_waiting;            // containers listed, not yet returned
    StubMark returned_mark;            // that of the file returned last, once
                                       // `taken` is not 0
    int refusing_seen;                 // update_cached_reads's count, and its answer:
    Waiting cached_reads;              // how the search's reads take only the cache
};

// Given up for the rest of the run when the system, again and again, did
// not run a worker that held a file from the cache.
static std::atomic<bool> sharing_given_up { false };

// The file the search sleeps for, told by the worker that finishes it.
static pthread_mutex_t done_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t file_done = PTHREAD_COND_INITIALIZER;
static std::atomic<int> awaited_slot { -1 };

static unsigned long searches_begun; // the search's thread alone counts them

static std::atomic<int> long_waits { 0 };

static bool workers_share(const ReadAhead *ahead)
{
    return !ahead->walks_containers
        && (ahead->met_the_disk || (cpus_to_share() && !sharing_given_up));
}

static bool judge(ReadAhead *ahead, AheadFile &file, int dir_fd, Waiting waiting)
{
    Waiting reads = waiting;
    if (waiting == FROM_CACHE_ONLY) { // the search's thread alone judges so
        update_cached_reads(dir_fd, &ahead->refusing_seen, &ahead->cached_reads);
        reads = ahead->cached_reads;
    }
    return judge_file(&file.judging, dir_fd, file.name, waiting, reads, &file.mark);
}

// The worker's descriptor of the folder of the search `serial`, when it
// has a table of its own.
struct WorkerFolder {
    unsigned long serial;
    int fd;
};
static thread_local WorkerFolder worker_folder = { 0, -1 };

static int folder_for_worker(const ReadAhead *ahead)
{
    if (!worker_has_own_table())
        return ahead->dir_fd;
    WorkerFolder &held = worker_folder;
    if (held.fd >= 0 && held.serial == ahead->serial)
        return held.fd;
    if (held.fd >= 0)
        close(held.fd);
    held.fd = open_from_search(ahead->search_thread, ahead->dir_fd, ".", O_RDONLY | O_DIRECTORY);
    held.serial = ahead->serial;
    return held.fd;
}

// A worker's run of the cursor, in the search `serial`.
struct WorkerRun {
    unsigned long serial;
    ClaimRun run;
};
static thread_local WorkerRun worker_run = { 0, { 0, 0 } };

static int claim_for_worker(void *context)
{
    ReadAhead *ahead = static_cast<ReadAhead *>(context);
    bool shared = workers_share(ahead);
    WorkerRun &mine = worker_run;
    if (mine.serial != ahead->serial)
        mine = { ahead->serial, { 0, 0 } };
    // A container is a walk, each its own worker's: a run of them would
    // leave the others idle.
    unsigned long run_length = ahead->walks_containers ? 1 : CLAIM_RUN;
    return window_claim_for_worker(&ahead->claims, &mine.run, shared, shared ? SEARCH_SHARE : 0,
                                   run_length);
}

static void work_on_file(void *context, int slot)
{
    ReadAhead *ahead = static_cast<ReadAhead *>(context);
    AheadFile &file = ahead->files[slot];
    int dir_fd = folder_for_worker(ahead);
    file.left_to_search = dir_fd < 0;
    if (file.left_to_search)
        return;
    judge(ahead, file, dir_fd, MAY_WAIT);
    if (file.is_container)
        file.container = walk_ahead_open(file.judging.fd, file.name, ahead->name_pattern);
}

static void finish_for_worker(void *context, int slot)
{
    ReadAhead *ahead = static_cast<ReadAhead *>(context);
    window_finish(&ahead->claims, slot);
    // Read after the state is written: either the search sees the file done
    // before it sleeps, or this sees it asleep for it.
    if (awaited_slot == slot) {
        pthread_mutex_lock(&done_lock);
        pthread_cond_broadcast(&file_done);
        pthread_mutex_unlock(&done_lock);
    }
}

// Wakes the workers asleep, as many as the files published since the last
// time want, and at least one when any file is unwoken and `any`.
static void wake_for_published(ReadAhead *ahead, bool any)
{
    int per_wake = ahead->met_the_disk ? HANDED_PER_WAKE : LISTED_PER_WAKE;
    int wanted = ahead->published_unwoken / per_wake;
    if (any && ahead->published_unwoken % per_wake != 0)
        ++wanted;
    if (wanted == 0)
        return;
    ahead->published_unwoken = 0;
    if (worker_count() == 0)
        add_workers(ahead->met_the_disk ? DISK_WORKERS_FIRST : workers_for_cpus());
    wake_workers(wanted);
}

static void publish(ReadAhead *ahead, FileState state)
{
    window_publish(&ahead->claims, state);
    if (state == DONE)
        return;
    ++ahead->published_unwoken;
    if (ahead->published_unwoken >= (ahead->met_the_disk ? HANDED_PER_WAKE : LISTED_PER_WAKE))
        wake_for_published(ahead, false);
}

void read_ahead_begin(FindRecord *record)
{
    ReadAhead *ahead = static_cast<ReadAhead *>(malloc(sizeof(ReadAhead)));
    if (ahead == nullptr)
        return;
    window_begin(&ahead->claims);
    ahead->jobs = { claim_for_worker, work_on_file, finish_for_worker, ahead };
    ahead->dir_fd = record->directory_fd;
    ahead->serial = ++searches_begun;
    ahead->search_thread = thread_id();
    ahead->published_unwoken = 0;
    ahead->refilling = ahead->listing_ended = ahead->met_the_disk = ahead->walks_containers = false;
    ahead->name_pattern = record->name_pattern;
    ahead->containers_waiting = 0;
    ahead->refusing_seen = 0;
    ahead->cached_reads = FROM_CACHE_ONLY;
    ahead->has_workers = serve_jobs(&ahead->jobs);
    ahead->hands_containers = ahead->has_workers && usable_cpus() >= 2 && lists_containers();
    record->read_ahead = ahead;
}

bool read_ahead_wants_more(FindRecord *record)
{
    ReadAhead *ahead = record->read_ahead;
    const ClaimWindow &claims = ahead->claims;
    unsigned long waiting = claims.listed - claims.taken;
    if (ahead->listing_ended || waiting >= READ_AHEAD_WINDOW
        || ahead->containers_waiting >= CONTAINERS_AHEAD_MAX) {
        ahead->refilling = false;
        return false;
    }
    // While the workers share the work, the window is filled up again a
    // wake's worth at a time, so that each wake finds them a run of files.
    if (ahead->has_workers && workers_share(ahead) && !ahead->met_the_disk) {
        if (READ_AHEAD_WINDOW - waiting >= LISTED_PER_WAKE)
            ahead->refilling = true;
        return ahead->refilling || waiting == 0;
    }
    // List on while the next file is not judged: at the workers.
    return waiting == 0 || !window_is_done(&claims, window_taken_slot(&claims));
}

// A container goes to the workers whatever the caches hold: its walk is the
// work. As many workers as CPUs besides the search's walk them.
static void hand_container(ReadAhead *ahead)
{
    ahead->walks_containers = true;
    ++ahead->containers_waiting;
    add_workers(usable_cpus() - 1);
    publish(ahead, HANDED);
    wake_for_published(ahead, true);
}

// A file that would wait for the disk goes to the workers closed: a worker
// with a table of its own could not read the search's descriptor, and the
// open that the search made from the cache is cheap to make again.
static void hand_over(ReadAhead *ahead, AheadFile &file)
{
    ahead->met_the_disk = true;
    abandon_judging(&file.judging);
    begin_judging(&file.judging);
    publish(ahead, HANDED);
}

void read_ahead_add(FindRecord *record)
{
    ReadAhead *ahead = record->read_ahead;
    AheadFile &file = ahead->files[window_next_slot(&ahead->claims)];
    strcpy(file.name, record->name);
    file.container = nullptr;
    file.left_to_search = false;
    bool container = lists_containers() && is_container_name(file.name) && !record->kind_unknown;
    file.is_container = container && ahead->hands_containers;
    file.walked_in_turn = container && !ahead->hands_containers;
    begin_judging(&file.judging, file.is_container);
    if (record->kind_unknown) {
        file.mark = MARK_UNREADABLE;
        publish(ahead, DONE);
    } else if (file.is_container) {
        hand_container(ahead);
    } else if (file.walked_in_turn) {
        publish(ahead, DONE); // nothing is read until it is returned
    } else if (!ahead->has_workers) {
        judge(ahead, file, ahead->dir_fd, MAY_WAIT);
        publish(ahead, DONE);
    } else if (workers_share(ahead) && !ahead->met_the_disk) {
        publish(ahead, LISTED);
    } else if (judge(ahead, file, ahead->dir_fd, FROM_CACHE_ONLY)) {
        publish(ahead, DONE);
    } else {
        hand_over(ahead, file);
    }
}

void read_ahead_listing_ended(FindRecord *record)
{
    record->read_ahead->listing_ended = true;
}

static long long now_ns()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// The search waits for a file that a worker holds, and wakes those asleep
// first if any file is left for them. With a cold disk behind them, more
// are started while every one is busy. A long wait for a file from the
// cache means the system did not run the worker that had it: the work is
// shared no more.
static void wait_until_done(ReadAhead *ahead, int slot)
{
    AheadFile &file = ahead->files[slot];
    if (ahead->met_the_disk && all_workers_busy()) {
        int more = worker_count() * 2;
        add_workers(more < DISK_WORKERS_MOST ? more : DISK_WORKERS_MOST);
    }
    wake_for_published(ahead, true);
    long long start = now_ns();
    pthread_mutex_lock(&done_lock);
    awaited_slot = slot;
    while (!window_is_done(&ahead->claims, slot))
        pthread_cond_wait(&file_done, &done_lock);
    awaited_slot = -1;
    pthread_mutex_unlock(&done_lock);
    if (!ahead->met_the_disk && !file.is_container && now_ns() - start > LONG_WAIT_NS
        && ++long_waits >= LONG_WAITS_TO_STOP)
        sharing_given_up = true;
}

// Judges the file the search has claimed as it comes to it.
static void judge_in_turn(ReadAhead *ahead, AheadFile &file, TakeAnswer answer)
{
    if (answer == TAKE_CLAIMED_LISTED && judge(ahead, file, ahead->dir_fd, FROM_CACHE_ONLY)) {
            return;
    }
    if (answer == TAKE_CLAIMED_LISTED)
        ahead->met_the_disk = true;
    judge(ahead, file, ahead->dir_fd, MAY_WAIT);
    if (file.is_container)
        file.container = walk_ahead_open(file.judging.fd, file.name, ahead->name_pattern);
}

bool read_ahead_take(FindRecord *record)
{
    ReadAhead *ahead = record->read_ahead;
    TakeAnswer answer = window_claim_next(&ahead->claims);
    if (answer == TAKE_EMPTY)
        return false;
    int slot = window_taken_slot(&ahead->claims);
    AheadFile &file = ahead->files[slot];
    if (answer == TAKE_WAIT)
        wait_until_done(ahead, slot);
    if (file.left_to_search) {
        begin_judging(&file.judging, file.is_container);
        answer = TAKE_CLAIMED_HANDED;
    }
    if (answer == TAKE_CLAIMED_LISTED || answer == TAKE_CLAIMED_HANDED)
        judge_in_turn(ahead, file, answer);
    strcpy(record->name, file.name);
    // The walk of the file returned before has been reported by now.
    drop_walk_ahead(record->walk_begun_ahead);
    if (file.walked_in_turn) {
        // Judged and walked through one open; a walk the memory of the walks
        // ahead cannot hold is left to the search's own, which opens it again.
        begin_judging(&file.judging, true);
        judge(ahead, file, ahead->dir_fd, MAY_WAIT);
        file.container = walk_ahead_open(file.judging.fd, file.name, ahead->name_pattern);
    }
    ahead->returned_mark = file.mark;
    record->walk_begun_ahead = file.container;
    file.container = nullptr;
    if (file.is_container)
        --ahead->containers_waiting;
    if (answer != TAKE_DONE && answer != TAKE_WAIT)
        window_finish(&ahead->claims, slot);
    window_take(&ahead->claims);
    return true;
}

bool found_mark(const FindRecord *found, int *mark)
{
    if (found == nullptr)
        return false;
    if (found->listed_ahead != nullptr) {
        *mark = listed_ahead_mark(found);
        return true;
    }
    if (found->read_ahead != nullptr && found->read_ahead->claims.taken != 0) {
        *mark = found->read_ahead->returned_mark;
        return true;
    }
    if (found->kind_unknown) {
        *mark = MARK_UNREADABLE;
        return true;
    }
    if (!found->searching)
        return false;
    FileJudging judging;
    begin_judging(&judging);
    StubMark judged;
    judge_file(&judging, found->directory_fd, found->name, MAY_WAIT, MAY_WAIT, &judged);
    *mark = judged;
    return true;
}

void read_ahead_end(FindRecord *record)
{
    ReadAhead *ahead = record->read_ahead;
    drop_walk_ahead(record->walk_begun_ahead);
    record->walk_begun_ahead = nullptr;
    if (ahead == nullptr)
        return;
    ClaimWindow &claims = ahead->claims;
    // What is left is claimed here, so that no worker claims it.
    for (unsigned long n = claims.taken; n < claims.listed; ++n)
        if (window_claim_file(&claims, n))
            abandon_judging(&ahead->files[n % READ_AHEAD_WINDOW].judging);
    if (ahead->has_workers)
        stop_serving(&ahead->jobs);
    for (unsigned long n = claims.taken; n < claims.listed; ++n)
        drop_walk_ahead(ahead->files[n % READ_AHEAD_WINDOW].container);
    free(ahead);
    record->read_ahead = nullptr;
}
