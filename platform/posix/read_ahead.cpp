#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "find_record.h"
#include "read_ahead.h"

enum {
    WORKERS_MAX = 16,
    WORKER_STACK = 128 * 1024,
    TAIL_FIRST_BYTE = 0xE9,      // only such files have their tail read
    SERVED_HANDLE = INT_MAX      // above any descriptor the system hands out
};

// One file of the window, as the workers read it.
struct AheadFile {
    char name[NAME_CAPACITY];
    bool done;
    bool opened;
    int first_length;
    unsigned char first;
    int tail_length;             // -1 when not read or the read failed
    unsigned char tail[READ_AHEAD_TAIL];
};

// Files are numbered in listing order; file n lives in window[n % WINDOW].
// Those before `taken` have been handed out, those from `claimed` on wait
// for a worker. The counters, `done`, the worker state and the directory go
// under `lock`; the search's own thread alone writes `listed` and `taken`,
// the owner and the listing state, and reads them freely.
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t work_ready = PTHREAD_COND_INITIALIZER; // workers wait for files
static pthread_cond_t file_done = PTHREAD_COND_INITIALIZER;  // the search waits for one
static int cpus;                   // those the process may use; 0 until asked
static pthread_t threads[WORKERS_MAX];
static int workers;                // none until started, and with one CPU
static bool started;
static bool stopping;
static int idle_workers;
static bool search_waiting;
static const FindRecord *owner;    // the search that reads ahead, or nullptr
static int dir_fd = -1;
static unsigned long listed, claimed, taken;
static bool filling;               // adding files until the window is full
static bool listing_ended;

static AheadFile window[READ_AHEAD_WINDOW];

static AheadFile &file_number(unsigned long n)
{
    return window[n % READ_AHEAD_WINDOW];
}

static int read_retrying(int fd, unsigned char *buffer, size_t count, off_t offset)
{
    ssize_t n;
    do
        n = offset < 0 ? read(fd, buffer, count) : pread(fd, buffer, count, offset);
    while (n < 0 && errno == EINTR);
    return static_cast<int>(n);
}

// The calls of a plain open_for_reading, read_bytes(1) and read_tail, in
// that order, so that a file changing under us is judged as it would be.
static void read_file(int directory, AheadFile *file)
{
    // O_NONBLOCK: a FIFO put in a file's place after the search must not hang us.
    int fd = openat(directory, file->name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    file->opened = fd >= 0;
    file->tail_length = -1;
    if (fd < 0)
        return;
    file->first_length = read_retrying(fd, &file->first, 1, -1);
    if (file->first_length == 1 && file->first == TAIL_FIRST_BYTE) {
        off_t length = lseek(fd, 0, SEEK_END);
        if (length >= 0)
            file->tail_length = read_retrying(fd, file->tail, READ_AHEAD_TAIL,
                                              length > READ_AHEAD_TAIL ? length - READ_AHEAD_TAIL : 0);
    }
    close(fd);
}

static void *work(void *)
{
    pthread_mutex_lock(&lock);
    for (;;) {
        while (!stopping && claimed == listed) {
            ++idle_workers;
            pthread_cond_wait(&work_ready, &lock);
            --idle_workers;
        }
        if (stopping)
            break;
        AheadFile *file = &file_number(claimed++);
        int directory = dir_fd;
        pthread_mutex_unlock(&lock);
        read_file(directory, file);
        pthread_mutex_lock(&lock);
        file->done = true;
        if (search_waiting)
            pthread_cond_broadcast(&file_done);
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

static int usable_cpus()
{
    cpu_set_t cpus;
    return sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
}

// Started when a search first has more than the file in hand: a search of
// one file never needs them. When none can be started, the search reads
// every file itself.
static void start_workers()
{
    started = true;
    int wanted = cpus;
    if (wanted > WORKERS_MAX)
        wanted = WORKERS_MAX;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return;
    pthread_attr_setstacksize(&attributes, WORKER_STACK);
    while (workers < wanted
           && pthread_create(&threads[workers], &attributes, work, nullptr) == 0)
        ++workers;
    pthread_attr_destroy(&attributes);
    if (workers > 0)
        atexit(stop_workers);
}

bool read_ahead_begin(const FindRecord *record)
{
    if (cpus == 0)
        cpus = usable_cpus();
    if (cpus < 2 || owner != nullptr)
        return false;
    pthread_mutex_lock(&lock);
    owner = record;
    dir_fd = dirfd(record->directory_stream);
    listed = claimed = taken = 0;
    filling = true;
    listing_ended = false;
    pthread_mutex_unlock(&lock);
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
    pthread_mutex_lock(&lock);
    AheadFile &file = file_number(listed);
    strcpy(file.name, record->name);
    file.done = false;
    ++listed;
    pthread_mutex_unlock(&lock);
}

void read_ahead_listing_ended()
{
    listing_ended = true;
}

bool read_ahead_take(FindRecord *record)
{
    if (taken == listed)
        return false;
    if (!started && listed - taken > 1)
        start_workers();
    pthread_mutex_lock(&lock);
    AheadFile &file = file_number(taken);
    bool unclaimed = claimed == taken++;
    if (unclaimed) // no worker has come to it: read it here rather than wait
        ++claimed;
    if (claimed < listed && idle_workers > 0)
        pthread_cond_broadcast(&work_ready);
    if (unclaimed) {
        pthread_mutex_unlock(&lock);
        read_file(dir_fd, &file);
        pthread_mutex_lock(&lock);
        file.done = true;
    }
    search_waiting = true;
    while (!file.done)
        pthread_cond_wait(&file_done, &lock);
    search_waiting = false;
    pthread_mutex_unlock(&lock);
    strcpy(record->name, file.name);
    return true;
}

void read_ahead_end(const FindRecord *record)
{
    if (record != owner)
        return;
    pthread_mutex_lock(&lock);
    listed = claimed; // drop what no worker has begun
    search_waiting = true;
    for (;;) { // files finish out of order: wait for every one in hand
        unsigned long n = taken;
        while (n < claimed && file_number(n).done)
            ++n;
        if (n == claimed)
            break;
        pthread_cond_wait(&file_done, &lock);
    }
    search_waiting = false;
    owner = nullptr;
    pthread_mutex_unlock(&lock);
}

// The core tests one file at a time, the one taken last, and only reads it
// between its open and its close: its fields are stable meanwhile.
static const AheadFile *served_file()
{
    return &file_number(taken - 1);
}

int read_ahead_open(const FindRecord *found)
{
    if (found == nullptr || found != owner || taken == 0)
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
