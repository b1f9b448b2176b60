#include <pthread.h>
#include <sched.h>
#include <stdlib.h>

#include <atomic>

#include "worker_pool.h"

enum {
    WORKER_STACK = 256 * 1024, // the container walks' decoders run on it too
    SHARING_CPUS_MIN = 3,
    // Past about this many, the search's listing is what the workers wait
    // for, and each one more adds sleeps and wakes (on 15 CPUs, one folder
    // of 200,000 files: 8 workers 0.13 s for 0.72 s of CPU, 14 workers
    // 0.14 s for 0.77 s).
    CACHE_WORKERS_MOST = 8
};

// A source served, and the workers in it (or just left it); under the lock.
struct Served {
    const JobSource *source;
    int workers_inside;
};

struct WorkerPool {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t work_ready = PTHREAD_COND_INITIALIZER;  // idle workers sleep here
    pthread_cond_t source_left = PTHREAD_COND_INITIALIZER; // stop_serving sleeps here
    Served served[SOURCES_MAX] = {}; // under the lock
    int idle_workers = 0;            // under the lock
    std::atomic<bool> stopping { false };
    int cpus = 0;                      // 0 until asked
    pthread_t threads[WORKERS_MAX] = {};
    int workers = 0;                   // the feeding thread alone starts them
};

static WorkerPool pool;

int usable_cpus()
{
    if (pool.cpus == 0) {
        cpu_set_t allowed;
        pool.cpus = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
    }
    return pool.cpus;
}

bool cpus_to_share()
{
    return usable_cpus() >= SHARING_CPUS_MIN;
}

int workers_for_cpus()
{
    int spare = usable_cpus() - 1;
    return spare < CACHE_WORKERS_MOST ? spare : CACHE_WORKERS_MOST;
}

// A job, under the lock, of the source served last that has one (a
// search's files, wanted now, before the folders of its walk, wanted
// later): the source's slot, its workers counted in, or nullptr.
static Served *claim_under_lock(int *job)
{
    for (int i = SOURCES_MAX - 1; i >= 0; --i) {
        Served &served = pool.served[i];
        if (served.source != nullptr && (*job = served.source->claim(served.source->context)) >= 0) {
            ++served.workers_inside;
            return &served;
        }
    }
    return nullptr;
}

static void *work(void *)
{
    pthread_mutex_lock(&pool.lock);
    while (!pool.stopping) {
        int job;
        Served *served = claim_under_lock(&job);
        if (served == nullptr) {
            ++pool.idle_workers;
            pthread_cond_wait(&pool.work_ready, &pool.lock);
            --pool.idle_workers;
            continue;
        }
        const JobSource *source = served->source;
        pthread_mutex_unlock(&pool.lock);
        do {
            source->work(source->context, job);
            source->done(source->context, job);
        } while (!pool.stopping && (job = source->claim(source->context)) >= 0);
        pthread_mutex_lock(&pool.lock);
        if (--served->workers_inside == 0 && served->source != source)
            pthread_cond_broadcast(&pool.source_left);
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

bool serve_jobs(const JobSource *source)
{
    pthread_mutex_lock(&pool.lock);
    Served *free_slot = nullptr;
    for (Served &served : pool.served)
        if (served.source == nullptr && served.workers_inside == 0 && free_slot == nullptr)
            free_slot = &served;
    if (free_slot != nullptr)
        free_slot->source = source;
    pthread_mutex_unlock(&pool.lock);
    return free_slot != nullptr;
}

void stop_serving(const JobSource *source)
{
    pthread_mutex_lock(&pool.lock);
    for (Served &served : pool.served)
        if (served.source == source) {
            served.source = nullptr;
            while (served.workers_inside > 0)
                pthread_cond_wait(&pool.source_left, &pool.lock);
        }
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
    // lock still held; it looks for its job under the lock all the same.
    pthread_mutex_lock(&pool.lock);
    int woken = pool.idle_workers < wanted ? pool.idle_workers : wanted;
    pthread_mutex_unlock(&pool.lock);
    for (int i = 0; i < woken; ++i)
        pthread_cond_signal(&pool.work_ready);
}
