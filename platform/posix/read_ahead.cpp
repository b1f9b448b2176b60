#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "container_ahead.h"
#include "container_search.h"
#include "file_reads.h"
#include "find_record.h"
#include "read_ahead.h"
#include "stub_mark.h"

enum {
    WORKERS_MAX = 16,
    SHARING_WORKERS = 2,   // on a warm cache: about 0.55x the time of the plain reads for 1.4x the CPU
    WORKER_STACK = 256 * 1024,   // the container walks' decoders run on it too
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
    CONTAINERS_AHEAD_MAX = WORKERS_MAX
};

// Where a file of the window is: listed (workers may judge it while the
// search shares out its work), handed to the workers since it would wait
// for the disk, claimed by one thread that is judging it, or done. Only the
// thread that claimed a file (or the search, before it publishes it) writes
// anything but its state.
enum FileState { LISTED, HANDED, CLAIMED, DONE };

// How far a file's reads have come: a file handed over mid-way is taken up
// where it stopped.
enum ReadStep { STEP_OPEN, STEP_FIRST_BYTE, STEP_TAIL };

struct AheadFile {
    char name[NAME_CAPACITY];
    std::atomic<int> state;
    ReadStep step;
    int fd;
    int first_count;
    unsigned char first;
    int mark;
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
    std::atomic<int> handed;              // handed files not yet claimed
    int unwoken;                          // files published since workers were last woken
    bool listing_ended;
    std::atomic<bool> disk;               // a file of this search would have waited
    std::atomic<bool> walking;            // a container was handed: the workers walk
                                          // containers and share no other files
    bool served;                          // this search has the workers
    bool hands_containers;                // -a, with CPUs to walk them on
    const char *name_pattern;             // the search's, for the walks
    int containers_waiting;               // containers listed, not yet returned
    int visitors;                         // workers inside it, under the lock
};

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t work_ready = PTHREAD_COND_INITIALIZER; // idle workers sleep here
static pthread_cond_t file_done = PTHREAD_COND_INITIALIZER;  // the search sleeps here
static ReadAhead *served;                 // the search the workers serve, under the lock
static int idle_workers;                  // under the lock
static std::atomic<bool> stopping;
static std::atomic<AheadFile *> awaited; // the file the search sleeps for, or nullptr

// Workers judge listed files too: more CPUs than SHARING_WORKERS, and not
// given up since.
static std::atomic<bool> sharing;
static int cpus;                          // those the process may use; 0 until asked
static pthread_t threads[WORKERS_MAX];
static int workers;                       // the search's thread alone starts them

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
    return ahead->served && !ahead->disk && !ahead->walking && sharing;
}

// Takes up the reads of `file` where they stopped, with the detector's own
// judgement at the end: true once they are all made (the file closed, its
// mark set), false when one was refused and the file keeps what it has.
static bool judge(AheadFile *file, int dir_fd, Waiting waiting)
{
    if (file->step == STEP_OPEN) {
        file->fd = open_file_at(dir_fd, file->name, waiting);
        if (was_refused(file->fd, waiting))
            return false;
        if (file->fd < 0) {
            file->mark = MARK_UNREADABLE;
            return true;
        }
        file->step = STEP_FIRST_BYTE;
    }
    if (file->step == STEP_FIRST_BYTE) {
        file->first = 0;
        file->first_count = read_file_start(file->fd, &file->first, 1, waiting);
        if (was_refused(file->first_count, waiting))
            return false;
        file->step = STEP_TAIL;
    }
    MarkTest test;
    mark_test_begin(&test);
    int count = file->first_count;
    if (count > 0)
        mark_test_feed_first(&test, file->first);
    if (count > 0 && mark_test_wants_more(&test)) {
        count = read_file_end(file->fd, mark_test_tail_buffer(&test), MARK_WINDOW, waiting);
        if (was_refused(count, waiting))
            return false;
        if (count >= 0)
            mark_test_tail_read(&test, static_cast<size_t>(count));
    }
    close(file->fd);
    file->mark = count < 0 ? MARK_UNREADABLE : mark_test_end(&test);
    return true;
}

// A file for a worker, from a cursor that moves up the window: one handed
// over, or, while the search shares its work, one listed beyond those left
// to the search. Each file is passed once; one handed below the
// cursor is brought back to it by the search that waits for it.
static AheadFile *claim_for_worker(ReadAhead *ahead)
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
            --ahead->handed;
            return &file;
        }
        if (shared && claim(file, LISTED))
            return &file;
        cursor = n + 1;
    }
}

static void finish(AheadFile *file)
{
    file->state = DONE;
    if (awaited == file) {
        pthread_mutex_lock(&lock);
        pthread_cond_broadcast(&file_done);
        pthread_mutex_unlock(&lock);
    }
}

// A worker sleeps until there is a file for it. It looks for one under the
// lock before it sleeps, and the search wakes it under the lock, so that no
// file is left while both sleep.
static void *work(void *)
{
    pthread_mutex_lock(&lock);
    while (!stopping) {
        ReadAhead *ahead = served;
        AheadFile *file = ahead != nullptr ? claim_for_worker(ahead) : nullptr;
        if (file == nullptr) {
            ++idle_workers;
            pthread_cond_wait(&work_ready, &lock);
            --idle_workers;
            continue;
        }
        ++ahead->visitors;
        pthread_mutex_unlock(&lock);
        do {
            judge(file, ahead->dir_fd, MAY_WAIT);
            if (file->is_container)
                file->container = walk_ahead(ahead->dir_fd, file->name, ahead->name_pattern);
            finish(file);
        } while (!stopping && (file = claim_for_worker(ahead)) != nullptr);
        pthread_mutex_lock(&lock);
        if (--ahead->visitors == 0 && served != ahead)
            pthread_cond_broadcast(&file_done); // its search is ending
    }
    pthread_mutex_unlock(&lock);
    return nullptr;
}

// At exit: the workers finish the file in hand and are joined, so that
// nothing of theirs is left when the process ends.
static void stop_workers()
{
    pthread_mutex_lock(&lock);
    stopping = true;
    pthread_cond_broadcast(&work_ready);
    pthread_mutex_unlock(&lock);
    for (int i = 0; i < workers; ++i)
        pthread_join(threads[i], nullptr);
}

// Brings the workers up to `wanted`, within WORKERS_MAX, as far as the
// system lets us.
static void add_workers(int wanted)
{
    if (wanted > WORKERS_MAX)
        wanted = WORKERS_MAX;
    pthread_attr_t attributes;
    if (workers >= wanted || pthread_attr_init(&attributes) != 0)
        return;
    pthread_attr_setstacksize(&attributes, WORKER_STACK);
    int before = workers;
    while (workers < wanted
           && pthread_create(&threads[workers], &attributes, work, nullptr) == 0)
        ++workers;
    pthread_attr_destroy(&attributes);
    if (before == 0 && workers > 0)
        atexit(stop_workers);
}

// Wakes the workers asleep, as many as the files published since the last
// time want; at least one when `any`.
static void wake_workers(ReadAhead *ahead, bool any)
{
    int per_wake = ahead->disk ? HANDED_PER_WAKE : LISTED_PER_WAKE;
    int wanted = (ahead->unwoken + per_wake - 1) / per_wake;
    if (!any)
        wanted = ahead->unwoken / per_wake;
    else if (wanted == 0)
        wanted = 1;
    ahead->unwoken = 0;
    if (wanted == 0)
        return;
    if (workers == 0)
        add_workers(ahead->disk ? WORKERS_MAX / 4 : SHARING_WORKERS);
    // Signalled after the unlock, so that a worker woken does not find the
    // lock still held; it looks for its file under the lock all the same.
    pthread_mutex_lock(&lock);
    int woken = idle_workers < wanted ? idle_workers : wanted;
    pthread_mutex_unlock(&lock);
    for (int i = 0; i < woken; ++i)
        pthread_cond_signal(&work_ready);
}

static void publish(ReadAhead *ahead, AheadFile &file, FileState state)
{
    if (state == HANDED)
        ++ahead->handed;
    file.state = state;
    ++ahead->unwoken;
    if (ahead->unwoken >= (ahead->disk ? HANDED_PER_WAKE : LISTED_PER_WAKE))
        wake_workers(ahead, false);
}

static int usable_cpus()
{
    cpu_set_t allowed;
    return sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
}

void read_ahead_begin(FindRecord *record)
{
    if (cpus == 0) {
        cpus = usable_cpus();
        sharing = cpus > SHARING_WORKERS;
    }
    ReadAhead *ahead = static_cast<ReadAhead *>(malloc(sizeof(ReadAhead)));
    if (ahead == nullptr)
        return;
    ahead->dir_fd = record->directory_fd;
    ahead->listed = ahead->taken = ahead->next_claim = 0;
    ahead->handed = 0;
    ahead->unwoken = 0;
    ahead->listing_ended = ahead->disk = ahead->walking = false;
    ahead->visitors = 0;
    ahead->name_pattern = record->name_pattern;
    ahead->containers_waiting = 0;
    pthread_mutex_lock(&lock);
    ahead->served = served == nullptr;
    if (ahead->served)
        served = ahead;
    pthread_mutex_unlock(&lock);
    ahead->hands_containers = ahead->served && cpus >= 2 && lists_containers();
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
    ahead->walking = true;
    ++ahead->containers_waiting;
    add_workers(cpus - 1);
    publish(ahead, file, HANDED);
    wake_workers(ahead, true);
}

void read_ahead_add(FindRecord *record)
{
    ReadAhead *ahead = record->read_ahead;
    AheadFile &file = file_number(ahead, ahead->listed);
    strcpy(file.name, record->name);
    file.step = STEP_OPEN;
    file.container = nullptr;
    file.is_container = ahead->hands_containers && is_container_name(file.name);
    if (file.is_container) {
        hand_container(ahead, file);
    } else if (!ahead->served) {
        judge(&file, ahead->dir_fd, MAY_WAIT);
        file.state = DONE;
    } else if (shares_work(ahead)) {
        publish(ahead, file, LISTED);
    } else if (judge(&file, ahead->dir_fd, FROM_CACHE_ONLY)) {
        file.state = DONE;
    } else {
        ahead->disk = true;
        publish(ahead, file, HANDED);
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
    if (workers == 0 && claim(file, HANDED)) { // no thread could be started
        --ahead->handed;
        judge(&file, ahead->dir_fd, MAY_WAIT);
        file.state = DONE;
        return;
    }
    unsigned long cursor = ahead->next_claim;
    while (file.state == HANDED && cursor > ahead->taken
           && !ahead->next_claim.compare_exchange_weak(cursor, ahead->taken)) {
    }
    if (ahead->disk && ahead->handed > 0 && workers > 0) {
        pthread_mutex_lock(&lock);
        bool all_busy = idle_workers == 0;
        pthread_mutex_unlock(&lock);
        if (all_busy)
            add_workers(workers * 2);
    }
    if (ahead->handed > 0 || ahead->unwoken > 0)
        wake_workers(ahead, true);
    long long start = now_ns();
    pthread_mutex_lock(&lock);
    awaited = &file;
    while (file.state != DONE)
        pthread_cond_wait(&file_done, &lock);
    awaited = nullptr;
    pthread_mutex_unlock(&lock);
    if (!ahead->disk && !file.is_container && now_ns() - start > LONG_WAIT_NS)
        sharing = false;
}

bool read_ahead_take(FindRecord *record)
{
    ReadAhead *ahead = record->read_ahead;
    if (ahead->taken == ahead->listed)
        return false;
    AheadFile &file = file_number(ahead, ahead->taken);
    if (claim(file, LISTED)) {
        if (!judge(&file, ahead->dir_fd, FROM_CACHE_ONLY)) {
            ahead->disk = true;
            publish(ahead, file, HANDED);
        } else {
            file.state = DONE;
        }
    }
    if (file.state != DONE)
        wait_until_done(ahead, file);
    strcpy(record->name, file.name);
    record->mark = file.mark;
    record->judged = true;
    // The walk of the file returned before has been reported by now.
    drop_walk_ahead(record->container);
    record->container = file.container;
    file.container = nullptr;
    if (file.is_container)
        --ahead->containers_waiting;
    ++ahead->taken;
    return true;
}

void read_ahead_end(FindRecord *record)
{
    ReadAhead *ahead = record->read_ahead;
    record->judged = false;
    drop_walk_ahead(record->container);
    record->container = nullptr;
    if (ahead == nullptr)
        return;
    // What is left is dropped, so that no worker claims it.
    for (unsigned long n = ahead->taken; n < ahead->listed; ++n) {
        AheadFile &file = file_number(ahead, n);
        if ((claim(file, LISTED) || claim(file, HANDED)) && file.step != STEP_OPEN)
            close(file.fd);
    }
    if (ahead->served) {
        pthread_mutex_lock(&lock);
        served = nullptr;
        while (ahead->visitors > 0)
            pthread_cond_wait(&file_done, &lock);
        pthread_mutex_unlock(&lock);
    }
    for (unsigned long n = ahead->taken; n < ahead->listed; ++n)
        drop_walk_ahead(file_number(ahead, n).container);
    free(ahead);
    record->read_ahead = nullptr;
}
