// The worker threads of the read-ahead: one pool for the process, which
// serves up to SOURCES_MAX sources of jobs at a time (a search's files, and
// the folders a walk will reach) and knows nothing of what the jobs are.
//
// The pool is one object of static storage. It holds no thread until a
// source first asks for them: they are started then, and at exit they
// finish the job in hand and are joined, so that nothing of theirs is left
// when the process ends.
//
// A worker claims a job from a source served (claim, under the pool's
// lock for the first of a run, so that no job published before a wake is
// missed by the worker woken), does it (work) and says it is done (done)
// outside the lock, claims the next, and sleeps when none is left. The
// source keeps the invariant that makes this safe to wait on: a claimed job
// is its worker's alone and is finished without waiting for the thread
// that feeds the source, and whatever no worker has claimed the feeder may
// do itself. A worker asleep or a wake that finds nothing then costs time,
// never progress.
#ifndef TARVIK_WORKER_POOL_H
#define TARVIK_WORKER_POOL_H

struct JobSource {
    int (*claim)(void *context);          // a job for the calling worker, or -1
    void (*work)(void *context, int job); // does the job claimed
    void (*done)(void *context, int job); // then tells the feeder it is done
    void *context;
};

enum { WORKERS_MAX = 64, SOURCES_MAX = 2 };

// The CPUs the process may use, asked at the first call.
int usable_cpus();

// Whether there are CPUs to share work from the cache on: on one or two
// the search alone keeps them busy, and only waits for the disk are shared.
bool cpus_to_share();

// The workers that keep the CPUs busy beside the search's thread on work
// from the cache.
int workers_for_cpus();

// Makes `source` (kept by the caller until stop_serving returns) one that
// the workers serve, when fewer than SOURCES_MAX are: whether they serve it
// now.
bool serve_jobs(const JobSource *source);

// The workers serve `source` no more: returns once none is left inside it.
void stop_serving(const JobSource *source);

// The workers started so far.
int worker_count();

// Brings the workers up to `wanted`, within WORKERS_MAX, as far as the
// system lets us.
void add_workers(int wanted);

// Whether every worker started is at work.
bool all_workers_busy();

// Wakes as many of the workers asleep as `wanted`, or all of them when fewer
// are.
void wake_workers(int wanted);

#endif
