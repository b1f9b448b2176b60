#include <pthread.h>
#include <sched.h>
#include <stdlib.h>

#include <atomic>

#include "read_ahead.h"
#include "worker_pool.h"

enum { WORKER_STACK = 256 * 1024 }; // the container walks' decoders run on it too

struct WorkerPool {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t work_ready = PTHREAD_COND_INITIALIZER; // idle workers sleep here
    pthread_cond_t file_done = PTHREAD_COND_INITIALIZER;  // the search sleeps here
    ReadAhead *served_search = nullptr; // under the lock
    int workers_inside = 0;             // in the search served, or just left; under the lock
    int idle_workers = 0;               // under the lock
    std::atomic<bool> stopping { false };
    std::atomic<AheadFile *> awaited { nullptr }; // the file the search sleeps for
    std::atomic<bool> sharing { false };
    int cpus = 0;                       // 0 until asked
    pthread_t threads[WORKERS_MAX] = {};
    int workers = 0;                    // the search's thread alone starts them
};

static WorkerPool pool;

int usable_cpus()
{
    if (pool.cpus == 0) {
        cpu_set_t allowed;
        pool.cpus = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
        pool.sharing = pool.cpus > SHARING_WORKERS;
    }
    return pool.cpus;
}

bool workers_share()
{
    return pool.sharing;
}

void stop_sharing()
{
    pool.sharing = false;
}

static void *work(void *)
{
    pthread_mutex_lock(&pool.lock);
    while (!pool.stopping) {
        ReadAhead *ahead = pool.served_search;
        AheadFile *file = ahead != nullptr ? claim_for_worker(ahead) : nullptr;
        if (file == nullptr) {
            ++pool.idle_workers;
            pthread_cond_wait(&pool.work_ready, &pool.lock);
            --pool.idle_workers;
            continue;
        }
        ++pool.workers_inside;
        pthread_mutex_unlock(&pool.lock);
        do
            work_on_file(ahead, file);
        while (!pool.stopping && (file = claim_for_worker(ahead)) != nullptr);
        pthread_mutex_lock(&pool.lock);
        if (--pool.workers_inside == 0 && pool.served_search != ahead)
            pthread_cond_broadcast(&pool.file_done); // its search is ending
    }
    pthread_mutex_unlock(&pool.lock);
    return nullptr;
}

static void stop_workers()
{
    pthread_mutex_lock(&pool.lock);
    pool.stopping = true;
    pthread_cond_broadcast(&pool.work_ready);
    pthread_mutex_unlock(&pool.lock);
    for (int i = 0; i < pool.workers; ++i)
        pthread_join(pool.threads[i], nullptr);
}

bool serve_search(ReadAhead *ahead)
{
    pthread_mutex_lock(&pool.lock);
    bool served = pool.served_search == nullptr && pool.workers_inside == 0;
    if (served)
        pool.served_search = ahead;
    pthread_mutex_unlock(&pool.lock);
    return served;
}

void stop_serving()
{
    pthread_mutex_lock(&pool.lock);
    pool.served_search = nullptr;
    while (pool.workers_inside > 0)
        pthread_cond_wait(&pool.file_done, &pool.lock);
    pthread_mutex_unlock(&pool.lock);
}

int worker_count()
{
    return pool.workers;
}

void add_workers(int wanted)
{
    if (wanted > WORKERS_MAX)
        wanted = WORKERS_MAX;
    pthread_attr_t attributes;
    if (pool.workers >= wanted || pthread_attr_init(&attributes) != 0)
        return;
    pthread_attr_setstacksize(&attributes, WORKER_STACK);
    int before = pool.workers;
    while (pool.workers < wanted
           && pthread_create(&pool.threads[pool.workers], &attributes, work, nullptr) == 0)
        ++pool.workers;
    pthread_attr_destroy(&attributes);
    if (before == 0 && pool.workers > 0)
        atexit(stop_workers);
}

bool all_workers_busy()
{
    pthread_mutex_lock(&pool.lock);
    bool all_busy = pool.idle_workers == 0;
    pthread_mutex_unlock(&pool.lock);
    return all_busy;
}

void wake_workers(int wanted)
{
    // Signalled after the unlock, so that a worker woken does not find the
    // lock still held; it looks for its file under the lock all the same.
    pthread_mutex_lock(&pool.lock);
    int woken = pool.idle_workers < wanted ? pool.idle_workers : wanted;
    pthread_mutex_unlock(&pool.lock);
    for (int i = 0; i < woken; ++i)
        pthread_cond_signal(&pool.work_ready);
}

void wait_for_file(AheadFile *file)
{
    pthread_mutex_lock(&pool.lock);
    pool.awaited = file;
    while (!file_is_done(file))
        pthread_cond_wait(&pool.file_done, &pool.lock);
    pool.awaited = nullptr;
    pthread_mutex_unlock(&pool.lock);
}

void announce_done(AheadFile *file)
{
    if (pool.awaited == file) {
        pthread_mutex_lock(&pool.lock);
        pthread_cond_broadcast(&pool.file_done);
        pthread_mutex_unlock(&pool.lock);
    }
}
