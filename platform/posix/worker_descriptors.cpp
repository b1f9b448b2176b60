#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <unistd.h>

#include "container_ahead.h"
#include "system_limits.h"
#include "worker_descriptors.h"

// ThreadSanitizer models one table of descriptors for the process, and
// would take descriptor 6 of one worker's table and of another's for one
// file that both use: under it the workers share the table.
#if defined(__SANITIZE_THREAD__)
#define TABLES_OF_THEIR_OWN false
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TABLES_OF_THEIR_OWN false
#endif
#endif
#ifndef TABLES_OF_THEIR_OWN
#define TABLES_OF_THEIR_OWN true
#endif

enum { UNASKED, OWN_TABLE, SHARED_TABLE };
static thread_local int worker_table = UNASKED;

pid_t thread_id()
{
    static thread_local pid_t id = gettid();
    return id;
}

bool worker_has_own_table()
{
    if (worker_table == UNASKED)
        worker_table = TABLES_OF_THEIR_OWN && !lists_containers() && unshare(CLONE_FILES) == 0
            ? OWN_TABLE
            : SHARED_TABLE;
    return worker_table == OWN_TABLE;
}

int open_from_search(pid_t search_thread, int search_fd, const char *name, int flags)
{
    char path[PATH_CAPACITY];
    int length = snprintf(path, sizeof path, "/proc/self/task/%d/fd/%d/%s",
                          static_cast<int>(search_thread), search_fd, name);
    if (length < 0 || static_cast<size_t>(length) >= sizeof path)
        return -1;
    return open(path, flags | O_CLOEXEC);
}
