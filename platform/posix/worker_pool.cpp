#include <pthread.h>
#include <sched.h>
#include <stdlib.h>

#include <atomic>

#include "worker_pool.h"

enum { WORKER_STACK = 256 * 1024 }; // the container walks' decoders run on it too

struct WorkerPool {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t work_ready = PTHREAD_COND_INITIALIZER;  // idle workers sleep here
    pthread_cond_t source_left = PTHREAD_COND_INITIALIZER; // stop_serving sleeps here
    const JobSource *served = nullptr; // under the lock
    int workers_inside = 0;            // in the source served, or just left; under the lock
    int idle_workers = 0;              // under the lock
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

static void *work(void *)
{
    pthread_mutex_lock(&pool.lock);
    while (!pool.stopping) {
        const JobSource *source = pool.served;
        int job = source != nullptr ? source->claim(source->context) : -1;
        if (job < 0) {
            ++pool.idle_workers;
            pthread_cond_wait(&pool.work_ready, &pool.lock);
            --pool.idle_workers;
            continue;
        }
        ++pool.workers_inside;
        pthread_mutex_unlock(&pool.lock);
        do {
            source->work(source->context, job);
            source->done(source->context, job);
        } while (!pool.stopping && (job = source->claim(source->context)) >= 0);
        pthread_mutex_lock(&pool.lock);
        if (--pool.workers_inside == 0 && pool.served != source)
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
    bool served = pool.served == nullptr && pool.workers_inside == 0;
    if (served)
        pool.served = source;
    pthread_mutex_unlock(&pool.lock);
    return served;
}

void stop_serving()
{
    pthread_mutex_lock(&pool.lock);
    pool.served = nullptr;
    while (pool.workers_inside > 0)
        pthread_cond_wait(&pool.source_left, &pool.lock);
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
