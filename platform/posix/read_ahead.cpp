#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "file_input.h"
#include "find_record.h"
#include "read_ahead.h"

enum {
    WORKERS_MAX = 16,
    WORKERS_FIRST = 4,           // enough for a warm cache; more when the search waits
    WORKER_STACK = 128 * 1024,
    FILES_PER_WAKE = 16,
    YIELDS_BEFORE_SLEEP = 200,
    TAIL_FIRST_BYTE = 0xE9,      // only such files have their tail read
    SERVED_HANDLE = INT_MAX      // above any descriptor the system hands out
};

// One file of the window. The search writes its name and directory before
// it is published; a worker (or the search itself) then reads the file and
// sets `done`, after which only the search looks at it.
struct AheadFile {
    char name[NAME_CAPACITY];
    int dir_fd;
    std::atomic<bool> done;
    bool opened;
    int first_length;
    unsigned char first;
    int tail_length;             // -1 when not read or the read failed
    unsigned char tail[READ_AHEAD_TAIL];
};

// Files are numbered in listing order from the start of the run; file n
// lives in window[n % READ_AHEAD_WINDOW]. Those below `published` may be
// read, those below `claimed` are being read or done, those below `taken`
// have been handed out. The search's own thread alone writes `listed`,
// `published` and `taken`, the owner and the listing state. The lock and
// the conditions serve only to sleep and to wake.
static AheadFile window[READ_AHEAD_WINDOW];
static std::atomic<unsigned long> published;
static std::atomic<unsigned long> claimed;
static unsigned long listed, taken, search_start;
static const FindRecord *owner;    // the search that reads ahead, or nullptr
static bool filling;               // adding files until the window is full
static bool listing_ended;

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t work_ready = PTHREAD_COND_INITIALIZER; // idle workers sleep here
static pthread_cond_t file_done = PTHREAD_COND_INITIALIZER;  // the search sleeps here
static int idle_workers;           // under the lock
static std::atomic<bool> stopping;
static std::atomic<bool> search_waiting;

static int cpus;                   // those the process may use; 0 until asked
static pthread_t threads[WORKERS_MAX];
static int workers;
static bool started;

static AheadFile &file_number(unsigned long n)
{
    return window[n % READ_AHEAD_WINDOW];
}

// The calls of a plain open_for_reading, read_bytes(1) and read_tail, in
// that order, so that a file changing under us is judged as it would be.
// On a descriptor of its own, read_bytes and read_tail read plainly.
static void read_file(AheadFile *file)
{
    // O_NONBLOCK: a FIFO put in a file's place after the search must not hang us.
    int fd = openat(file->dir_fd, file->name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    file->opened = fd >= 0;
    file->tail_length = -1;
    if (fd < 0)
        return;
    file->first_length = read_bytes(fd, &file->first, 1);
    if (file->first_length == 1 && file->first == TAIL_FIRST_BYTE)
        file->tail_length = read_tail(fd, file->tail, READ_AHEAD_TAIL);
    close(fd);
}

static void finish(AheadFile *file)
{
    file->done = true;
    if (search_waiting) {
        pthread_mutex_lock(&lock);
        pthread_cond_broadcast(&file_done);
        pthread_mutex_unlock(&lock);
    }
}

// Claims file n, if no one has: true when it is ours to read.
static bool claim(unsigned long n)
{
    return claimed.compare_exchange_strong(n, n + 1);
}

// Waking a thread costs more than a file's reads on a warm cache: the
// waiting side first yields a while, in case what it waits for comes soon.
static bool came_soon(const std::atomic<unsigned long> &count, unsigned long above)
{
    for (int i = 0; i < YIELDS_BEFORE_SLEEP; ++i) {
        if (count > above || stopping)
            return true;
        sched_yield();
    }
    return false;
}

static void *work(void *)
{
    while (!stopping) {
        unsigned long n = claimed;
        if (n < published) {
            if (claim(n)) {
                read_file(&file_number(n));
                finish(&file_number(n));
            }
            continue;
        }
        if (came_soon(published, n))
            continue;
        pthread_mutex_lock(&lock);
        ++idle_workers;
        while (!stopping && claimed >= published)
            pthread_cond_wait(&work_ready, &lock);
        --idle_workers;
        pthread_mutex_unlock(&lock);
    }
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

static int usable_cpus()
{
    cpu_set_t allowed;
    return sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
}

// Brings the workers up to `wanted`, within the CPUs and WORKERS_MAX, as far
// as the system lets us.
static void add_workers(int wanted)
{
    if (wanted > cpus)
        wanted = cpus;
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

// Started when a search first has more than the file in hand: a search of
// one file never needs them. When none can be started, the search reads
// every file itself.
static void start_workers()
{
    started = true;
    add_workers(WORKERS_FIRST);
}

bool read_ahead_begin(const FindRecord *record)
{
    if (cpus == 0)
        cpus = usable_cpus();
    if (cpus < 2 || owner != nullptr)
        return false;
    owner = record;
    search_start = taken = listed;
    filling = true;
    listing_ended = false;
    return true;
}

bool reads_ahead(const FindRecord *record)
{
    return record == owner;
}

bool read_ahead_wants_more()
{
    unsigned long waiting = listed - taken;
    if (listing_ended || waiting >= READ_AHEAD_WINDOW)
        filling = false;
    else if (waiting <= READ_AHEAD_WINDOW / 2)
        filling = true;
    return filling && !listing_ended;
}

void read_ahead_add(const FindRecord *record)
{
    AheadFile &file = file_number(listed++);
    strcpy(file.name, record->name);
    file.dir_fd = dirfd(record->directory_stream);
    file.done = false;
}

void read_ahead_listing_ended()
{
    listing_ended = true;
}

// Hands the files listed since the last call to the workers, waking one
// for every FILES_PER_WAKE of them: on a warm cache a few keep up with the
// search, and waking all of them costs more than their reads.
static void publish()
{
    if (published == listed)
        return;
    published = listed;
    unsigned long wanted = (published - claimed + FILES_PER_WAKE - 1) / FILES_PER_WAKE;
    pthread_mutex_lock(&lock);
    for (int i = 0; i < idle_workers && wanted > 0; ++i, --wanted)
        pthread_cond_signal(&work_ready);
    pthread_mutex_unlock(&lock);
}

// The search has to wait: the workers awake do not keep up (a cold disk),
// so more are started, and all of them are woken.
static void wait_until_done(const AheadFile &file)
{
    for (int i = 0; i < YIELDS_BEFORE_SLEEP && !file.done; ++i)
        sched_yield();
    if (file.done)
        return;
    if (workers < WORKERS_MAX && claimed < published)
        add_workers(workers * 2);
    pthread_mutex_lock(&lock);
    if (idle_workers > 0 && claimed < published)
        pthread_cond_broadcast(&work_ready);
    search_waiting = true;
    while (!file.done)
        pthread_cond_wait(&file_done, &lock);
    search_waiting = false;
    pthread_mutex_unlock(&lock);
}

bool read_ahead_take(FindRecord *record)
{
    if (taken == listed)
        return false;
    if (!started && listed - taken > 1)
        start_workers();
    unsigned long n = taken++;
    AheadFile &file = file_number(n);
    // No worker has come to it yet: read it here rather than wait.
    bool ours = claim(n);
    publish();
    if (ours) {
        read_file(&file);
        file.done = true;
    }
    wait_until_done(file);
    strcpy(record->name, file.name);
    return true;
}

void read_ahead_end(const FindRecord *record)
{
    if (record != owner)
        return;
    unsigned long first_dropped = claimed;
    while (first_dropped < listed && !claimed.compare_exchange_weak(first_dropped, listed)) {
    }
    published = listed;
    // The files in hand finish in any order: each one is waited for.
    for (unsigned long n = taken; n < first_dropped; ++n)
        wait_until_done(file_number(n));
    taken = listed;
    owner = nullptr;
}

// The core tests one file at a time, the one taken last, and only reads it
// between its open and its close: its fields are stable meanwhile.
static const AheadFile *served_file()
{
    return &file_number(taken - 1);
}

int read_ahead_open(const FindRecord *found)
{
    if (found == nullptr || found != owner || taken == search_start)
        return READ_AHEAD_NONE;
    return served_file()->opened ? SERVED_HANDLE : -1;
}

bool read_ahead_serves(int handle)
{
    return handle == SERVED_HANDLE;
}

int read_ahead_first_byte(unsigned char *buffer)
{
    const AheadFile *file = served_file();
    if (file->first_length == 1)
        *buffer = file->first;
    return file->first_length;
}

int read_ahead_tail(unsigned char *buffer, int window_length)
{
    const AheadFile *file = served_file();
    if (file->tail_length < 0)
        return -1;
    int length = window_length < file->tail_length ? window_length : file->tail_length;
    memcpy(buffer, file->tail + file->tail_length - length, static_cast<size_t>(length));
    return length;
}
