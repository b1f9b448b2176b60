#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

#include <atomic>

#include "container_ahead.h"
#include "container_search.h"
#include "file_judging.h"
#include "find_record.h"
#include "read_ahead.h"
#include "worker_pool.h"

enum {
    // A worker is woken for this many files, not for each: fewer for files
    // that wait for the disk, so that it has more requests in flight.
    LISTED_PER_WAKE = 32,
    HANDED_PER_WAKE = 8,
    // While the search shares its work, the files it returns next are left
    // to it, so that it seldom waits for one that a worker has in hand.
    SEARCH_SHARE = READ_AHEAD_WINDOW / 4,
    LONG_WAIT_NS = 2000000, // a worker kept this long from a file in the cache was not run
    // Containers in the window at once, each walk with its buffer: enough
    // to keep every worker busy.
    CONTAINERS_AHEAD_MAX = WORKERS_MAX,
    // The descriptors left to the rest of the run when files handed over
    // keep theirs: the walk's open folders (up to 32) and listings, the
    // standard streams, the file each worker and the search has open, and
    // what a container's walk opens.
    DESCRIPTORS_KEPT = 64
};

// Where a file of the window is: listed (workers may judge it while the
// search shares out its work), handed to the workers since it would wait
// for the disk, claimed by one thread that is judging it, or done. Only the
// thread that claimed a file (or the search, before it publishes it) writes
// anything but its state.
enum FileState { LISTED, HANDED, CLAIMED, DONE };

struct AheadFile {
    char name[NAME_CAPACITY];
    std::atomic<int> state;
    FileJudging judging;       // a file handed over midway is taken up where it stopped
    bool holds_descriptor;     // handed over with its file open, counted in held_descriptors
    StubMark mark;             // once done
    bool is_container;         // handed to a worker to be walked too
    ContainerAhead *container; // then its walk, once done
};

// Files are numbered in listing order; file n lives in window[n %
// READ_AHEAD_WINDOW]. Those below `listed` are in the window, those below
// `taken` have been returned. The search alone writes the numbers and the
// plain fields; the workers read the numbers only as hints, since the
// claim of a file is made on its state.
struct ReadAhead {
    AheadFile window[READ_AHEAD_WINDOW];
    int dir_fd;
    std::atomic<unsigned long> listed, taken;
    std::atomic<unsigned long> next_claim; // the first file a worker may look at
    std::atomic<int> handed_unclaimed;
    int published_unwoken;                 // files published since workers were last woken
    bool listing_ended;
    std::atomic<bool> met_the_disk;        // a file of this search would have waited
    std::atomic<bool> walks_containers;    // a container was handed: the workers walk
                                           // containers and share no other files
    bool has_workers;                      // the workers serve this search
    bool hands_containers;                 // -a, with CPUs to walk them on
    const char *name_pattern;              // the search's, for the walks
    int containers_waiting;                // containers listed, not yet returned
    StubMark returned_mark;                // that of the file returned last, once
                                           // `taken` is not 0
    std::atomic<int> held_descriptors;     // by files handed over with their file open
    int descriptor_budget;                 // the most of them (descriptors_for_window)
    int refusing_seen;                     // update_cached_reads's count, and its answer:
    Waiting cached_reads;                  // how the search's reads take only the cache
};

static AheadFile &file_number(ReadAhead *ahead, unsigned long n)
{
    return ahead->window[n % READ_AHEAD_WINDOW];
}

static bool claim(AheadFile &file, int from)
{
    return file.state.compare_exchange_strong(from, CLAIMED);
}

static bool shares_work(const ReadAhead *ahead)
{
    return ahead->has_workers && !ahead->met_the_disk && !ahead->walks_containers
        && workers_share();
}

static bool judge(ReadAhead *ahead, AheadFile &file, Waiting waiting)
{
    Waiting reads = waiting;
    if (waiting == FROM_CACHE_ONLY) { // the search's thread alone judges so
        update_cached_reads(ahead->dir_fd, &ahead->refusing_seen, &ahead->cached_reads);
        reads = ahead->cached_reads;
    }
    return judge_file(&file.judging, ahead->dir_fd, file.name, waiting, reads, &file.mark);
}

// The descriptors that the files handed over may keep open, within the
// process's limit, asked once; the rest are closed and opened again by the
// worker that takes them up.
static int descriptors_for_window()
{
    static int budget = -1;
    if (budget < 0) {
        rlimit limit;
        rlim_t most = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 0;
        budget = most > READ_AHEAD_WINDOW + DESCRIPTORS_KEPT ? READ_AHEAD_WINDOW
               : most > DESCRIPTORS_KEPT                      ? static_cast<int>(most) - DESCRIPTORS_KEPT
                                                              : 0;
    }
    return budget;
}

// Judged as done by the thread that claimed it.
static void finish(ReadAhead *ahead, AheadFile &file)
{
    if (file.holds_descriptor)
        --ahead->held_descriptors;
    file.state = DONE;
}

// A file for a worker, from a cursor that moves up the window: one handed
// over, or, while the search shares its work, one listed beyond those left
// to the search. Each file is passed once; one handed below the
// cursor is brought back to it by the search that waits for it.
AheadFile *claim_for_worker(ReadAhead *ahead)
{
    unsigned long cursor = ahead->next_claim;
    for (;;) {
        bool shared = shares_work(ahead);
        unsigned long lowest = ahead->taken + (shared ? SEARCH_SHARE : 0);
        unsigned long n = cursor > lowest ? cursor : lowest;
        if (n >= ahead->listed)
            return nullptr;
        if (!ahead->next_claim.compare_exchange_weak(cursor, n + 1))
            continue;
        AheadFile &file = file_number(ahead, n);
        if (claim(file, HANDED)) {
            --ahead->handed_unclaimed;
            return &file;
        }
        if (shared && claim(file, LISTED))
            return &file;
        cursor = n + 1;
    }
}

void work_on_file(ReadAhead *ahead, AheadFile *file)
{
    judge(ahead, *file, MAY_WAIT);
    if (file->is_container)
        file->container = walk_ahead(ahead->dir_fd, file->name, ahead->name_pattern);
    finish(ahead, *file);
    announce_done(file);
}

bool file_is_done(const AheadFile *file)
{
    return file->state == DONE;
}

// Wakes the workers asleep, as many as the files published since the last
// time want; at least one when `any`.
static void wake_for_published(ReadAhead *ahead, bool any)
{
    int per_wake = ahead->met_the_disk ? HANDED_PER_WAKE : LISTED_PER_WAKE;
    int wanted = (ahead->published_unwoken + per_wake - 1) / per_wake;
    if (!any)
        wanted = ahead->published_unwoken / per_wake;
    else if (wanted == 0)
        wanted = 1;
    ahead->published_unwoken = 0;
    if (wanted == 0)
        return;
    if (worker_count() == 0)
        add_workers(ahead->met_the_disk ? WORKERS_MAX / 4 : SHARING_WORKERS);
    wake_workers(wanted);
}

static void publish(ReadAhead *ahead, AheadFile &file, FileState state)
{
    if (state == HANDED)
        ++ahead->handed_unclaimed;
    file.state = state;
    ++ahead->published_unwoken;
    if (ahead->published_unwoken >= (ahead->met_the_disk ? HANDED_PER_WAKE : LISTED_PER_WAKE))
        wake_for_published(ahead, false);
}

// Hands `file`, which would wait for the disk, to the workers: with its
// file open while the window keeps no more descriptors than its budget,
// otherwise closed, to be opened again by the worker.
static void hand_over(ReadAhead *ahead, AheadFile &file)
{
    ahead->met_the_disk = true;
    bool open = file.judging.step != JUDGING_OPEN;
    if (open && ahead->held_descriptors >= ahead->descriptor_budget) {
        abandon_judging(&file.judging);
        begin_judging(&file.judging);
        open = false;
    }
    file.holds_descriptor = open;
    if (open)
        ++ahead->held_descriptors;
    publish(ahead, file, HANDED);
}

void read_ahead_begin(FindRecord *record)
{
    int cpus = usable_cpus();
    ReadAhead *ahead = static_cast<ReadAhead *>(malloc(sizeof(ReadAhead)));
    if (ahead == nullptr)
        return;
    ahead->dir_fd = record->directory_fd;
    ahead->listed = ahead->taken = ahead->next_claim = 0;
    ahead->handed_unclaimed = 0;
    ahead->published_unwoken = 0;
    ahead->listing_ended = ahead->met_the_disk = ahead->walks_containers = false;
    ahead->name_pattern = record->name_pattern;
    ahead->containers_waiting = 0;
    ahead->held_descriptors = 0;
    ahead->descriptor_budget = descriptors_for_window();
    ahead->refusing_seen = 0;
    ahead->cached_reads = FROM_CACHE_ONLY;
    ahead->has_workers = serve_search(ahead);
    ahead->hands_containers = ahead->has_workers && cpus >= 2 && lists_containers();
    record->read_ahead = ahead;
}

bool read_ahead_wants_more(const FindRecord *record)
{
    ReadAhead *ahead = record->read_ahead;
    unsigned long waiting = ahead->listed - ahead->taken;
    if (ahead->listing_ended || waiting >= READ_AHEAD_WINDOW
        || ahead->containers_waiting >= CONTAINERS_AHEAD_MAX)
        return false;
    // List on while the next file is not judged: at the workers, or left
    // for them to share.
    return waiting == 0 || file_number(ahead, ahead->taken).state != DONE;
}

// A container goes to the workers whatever the caches hold: its walk is the
// work. As many workers as CPUs besides the search's walk them.
static void hand_container(ReadAhead *ahead, AheadFile &file)
{
    ahead->walks_containers = true;
    ++ahead->containers_waiting;
    add_workers(usable_cpus() - 1);
    publish(ahead, file, HANDED);
    wake_for_published(ahead, true);
}

void read_ahead_add(FindRecord *record)
{
    ReadAhead *ahead = record->read_ahead;
    AheadFile &file = file_number(ahead, ahead->listed);
    strcpy(file.name, record->name);
    begin_judging(&file.judging);
    file.container = nullptr;
    file.holds_descriptor = false;
    file.is_container = ahead->hands_containers && is_container_name(file.name)
        && !record->kind_unknown;
    if (record->kind_unknown) {
        file.mark = MARK_UNREADABLE;
        file.state = DONE;
    } else if (file.is_container) {
        hand_container(ahead, file);
    } else if (!ahead->has_workers) {
        judge(ahead, file, MAY_WAIT);
        file.state = DONE;
    } else if (shares_work(ahead)) {
        publish(ahead, file, LISTED);
    } else if (judge(ahead, file, FROM_CACHE_ONLY)) {
        file.state = DONE;
    } else {
        hand_over(ahead, file);
    }
    ++ahead->listed;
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

// The search waits for a file at the workers, and wakes those asleep first
// if any file is left for them. With a cold disk behind them, more are
// started while every one is busy and files stay unclaimed. A long wait for
// a file from the cache means the system did not run the worker that had
// it: the work is shared no more.
static void wait_until_done(ReadAhead *ahead, AheadFile &file)
{
    if (worker_count() == 0 && claim(file, HANDED)) { // no thread could be started
        --ahead->handed_unclaimed;
        judge(ahead, file, MAY_WAIT);
        finish(ahead, file);
        return;
    }
    unsigned long cursor = ahead->next_claim;
    while (file.state == HANDED && cursor > ahead->taken
           && !ahead->next_claim.compare_exchange_weak(cursor, ahead->taken)) {
    }
    if (ahead->met_the_disk && ahead->handed_unclaimed > 0 && worker_count() > 0
        && all_workers_busy())
        add_workers(worker_count() * 2);
    if (ahead->handed_unclaimed > 0 || ahead->published_unwoken > 0)
        wake_for_published(ahead, true);
    long long start = now_ns();
    wait_for_file(&file);
    if (!ahead->met_the_disk && !file.is_container && now_ns() - start > LONG_WAIT_NS)
        stop_sharing();
}

bool read_ahead_take(FindRecord *record)
{
    ReadAhead *ahead = record->read_ahead;
    if (ahead->taken == ahead->listed)
        return false;
    AheadFile &file = file_number(ahead, ahead->taken);
    if (claim(file, LISTED)) {
        if (!judge(ahead, file, FROM_CACHE_ONLY))
            hand_over(ahead, file);
        else
            file.state = DONE;
    }
    if (file.state != DONE)
        wait_until_done(ahead, file);
    strcpy(record->name, file.name);
    ahead->returned_mark = file.mark;
    // The walk of the file returned before has been reported by now.
    drop_walk_ahead(record->walk_begun_ahead);
    record->walk_begun_ahead = file.container;
    file.container = nullptr;
    if (file.is_container)
        --ahead->containers_waiting;
    ++ahead->taken;
    return true;
}

bool found_mark(const FindRecord *found, int *mark)
{
    if (found == nullptr)
        return false;
    if (found->read_ahead != nullptr && found->read_ahead->taken != 0) {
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
    // What is left is dropped, so that no worker claims it.
    for (unsigned long n = ahead->taken; n < ahead->listed; ++n) {
        AheadFile &file = file_number(ahead, n);
        if (claim(file, LISTED) || claim(file, HANDED))
            abandon_judging(&file.judging);
    }
    if (ahead->has_workers)
        stop_serving();
    for (unsigned long n = ahead->taken; n < ahead->listed; ++n)
        drop_walk_ahead(file_number(ahead, n).container);
    free(ahead);
    record->read_ahead = nullptr;
}
