#include <unistd.h>

#include "file_judging.h"

bool judge_file(FileJudging *judging, int dir_fd, const char *name, Waiting waiting,
                StubMark *mark)
{
    if (judging->step == JUDGING_OPEN) {
        judging->fd = open_file_at(dir_fd, name, waiting);
        if (was_refused(judging->fd, waiting))
            return false;
        if (judging->fd < 0) {
            *mark = MARK_UNREADABLE;
            return true;
        }
        judging->step = JUDGING_FIRST_BYTE;
    }
    if (judging->step == JUDGING_FIRST_BYTE) {
        judging->first = 0;
        judging->first_count = read_file_start(judging->fd, &judging->first, 1, waiting);
        if (was_refused(judging->first_count, waiting))
            return false;
        judging->step = JUDGING_TAIL;
    }
    MarkTest test;
    mark_test_begin(&test);
    int count = judging->first_count;
    if (count > 0)
        mark_test_feed_first(&test, judging->first);
    if (count > 0 && mark_test_wants_more(&test)) {
        count = read_file_end(judging->fd, mark_test_tail_buffer(&test), MARK_WINDOW, waiting);
        if (was_refused(count, waiting))
            return false;
        if (count >= 0)
            mark_test_tail_read(&test, static_cast<size_t>(count));
    }
    close(judging->fd);
    *mark = count < 0 ? MARK_UNREADABLE : mark_test_end(&test);
    return true;
}

void abandon_judging(FileJudging *judging)
{
    if (judging->step != JUDGING_OPEN)
        close(judging->fd);
}
