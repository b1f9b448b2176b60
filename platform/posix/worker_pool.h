// The worker threads of the read-ahead: one pool for the process, which
// serves one search at a time.
//
// The pool is one object of static storage. It holds no thread until a
// search first hands out work: its threads are started then, and at exit
// they finish the file in hand and are joined, so that nothing of theirs is
// left when the process ends.
//
// A worker claims a file of the window of the search it serves
// (claim_for_worker, read_ahead.h) under the pool's lock, works on it and on
// any it claims next outside the lock (work_on_file), and sleeps when none
// is left. It looks for a file under the lock before it sleeps, and the
// search wakes it under the lock, so that no file is left while both sleep.
#ifndef TARVIK_WORKER_POOL_H
#define TARVIK_WORKER_POOL_H

struct AheadFile;
struct ReadAhead;

enum {
    WORKERS_MAX = 16,
    SHARING_WORKERS = 2 // on a warm cache: about 0.55x the time of the plain reads for 1.4x the CPU
};

// The CPUs the process may use, asked at the first call.
int usable_cpus();

// Whether workers judge listed files too: more CPUs than SHARING_WORKERS,
// and not given up since (stop_sharing).
bool workers_share();
void stop_sharing();

// Makes `ahead` the search the workers serve, when they serve none (and so
// no worker is left in the one served before): whether they serve it now.
bool serve_search(ReadAhead *ahead);

// The workers serve the search they serve no more: returns once none is
// left inside it.
void stop_serving();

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

// Sleeps until `file`, which a worker has, is done (file_is_done).
void wait_for_file(AheadFile *file);

// Tells the search, if it sleeps for `file`, that the file is done.
void announce_done(AheadFile *file);

#endif
