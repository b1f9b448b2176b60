// The descriptors of a read-ahead worker. With -a a walk that a worker
// begins is carried on by the search, through the descriptor the worker
// opened of the container, so the workers share the process's table.
// Otherwise each has a table of its own, so that its opens and closes take
// no lock that the others take (on a folder of 200,000 files in the cache,
// a fifth of the run's time went to that lock), and reaches what the search
// has open through /proc: the very file, whatever its path has become.
#ifndef TARVIK_WORKER_DESCRIPTORS_H
#define TARVIK_WORKER_DESCRIPTORS_H

#include <sys/types.h>

// The calling thread's id (gettid), asked of the system once: the search
// names its thread so to the workers.
pid_t thread_id();

// Whether the calling worker has a table of its own; asked once in each
// worker, which takes one then if it may.
bool worker_has_own_table();

// Opens `name` (a path relative to it, or "." for itself) of what the
// search's thread `search_thread` holds open as `search_fd`, with open(2)
// `flags`, from a worker with a table of its own: a descriptor in the
// worker's table, or -1 with errno set.
int open_from_search(pid_t search_thread, int search_fd, const char *name, int flags);

#endif
