#include <errno.h>
#include <time.h>
#include <unistd.h>

#include "file_judging.h"

enum {
    DESCRIPTOR_TRIES = 500,        // a wait of a second at most for a descriptor
    DESCRIPTOR_WAIT_NS = 2000000
};

// Opens the file, as open_file_at does. A process or a system out of
// descriptors is no fault of the file's: a search that takes only what the
// caches hold leaves the open to a worker (refused), and a thread that may
// wait waits for one to be freed, by the workers or the walk, and tries
// again.
static int open_for_judging(int dir_fd, const char *name, Waiting opens)
{
    for (int tries = 1;; ++tries) {
        int fd = open_file_at(dir_fd, name, opens);
        if (fd != -1 || (errno != EMFILE && errno != ENFILE) || tries == DESCRIPTOR_TRIES)
            return fd;
        if (opens == FROM_CACHE_ONLY) {
            errno = EAGAIN;
            return -1;
        }
        timespec pause = { 0, DESCRIPTOR_WAIT_NS };
        nanosleep(&pause, nullptr);
    }
}

bool judge_file(FileJudging *judging, int dir_fd, const char *name, Waiting opens, Waiting reads,
                StubMark *mark)
{
    if (judging->step == JUDGING_OPEN) {
        judging->fd = open_for_judging(dir_fd, name, opens);
        if (was_refused(judging->fd, opens))
            return false;
        if (judging->fd < 0) {
            *mark = judging->fd == NOT_A_FILE ? MARK_NONE : MARK_UNREADABLE;
            return true;
        }
        judging->step = JUDGING_FIRST_BYTE;
    }
    if (judging->step == JUDGING_FIRST_BYTE) {
        judging->first = 0;
        judging->first_count = read_file_start(judging->fd, &judging->first, 1, reads);
        if (was_refused(judging->first_count, reads))
            return false;
        judging->step = JUDGING_TAIL;
    }
    MarkTest test;
    mark_test_begin(&test);
    int count = judging->first_count;
    if (count > 0)
        mark_test_feed_first(&test, judging->first);
    if (count > 0 && mark_test_wants_more(&test)) {
        count = read_file_end(judging->fd, mark_test_tail_buffer(&test), MARK_WINDOW, reads);
        if (was_refused(count, reads))
            return false;
        if (count >= 0)
            mark_test_tail_read(&test, static_cast<size_t>(count));
    }
    if (!judging->keeps_open)
        close(judging->fd);
    judging->step = JUDGING_OPEN; // nothing of it is left to abandon
    *mark = count < 0 ? MARK_UNREADABLE : mark_test_end(&test);
    return true;
}

void abandon_judging(FileJudging *judging)
{
    if (judging->step != JUDGING_OPEN)
        close(judging->fd);
}
