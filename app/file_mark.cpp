#include <stdlib.h>

#include "file_input.h"
#include "file_mark.h"
#include "find_record.h"
#include "run_state.h"

StubMark classify_file(const char *path, const FindRecord *found)
{
    StubMark mark;
    if (found_mark(found, &mark))
        return mark;
    int handle = open_for_reading(path, found);
    if (handle < 0)
        return MARK_UNREADABLE;

    // The test is taken for this file alone and given back before the
    // return, so a run holds one at a time and the DOS build's stack, sized
    // for the deepest walk, is spared; a heap too full for it ends the run with the
    // message the tool has always given.
    MarkTest *test = static_cast<MarkTest *>(malloc(sizeof(MarkTest)));
    if (test == nullptr)
        end_run_with_error("  Memory allocation error\n");
    mark_test_begin(test);
    unsigned char first = 0;
    int count = read_bytes(handle, &first, 1);
    if (count > 0)
        mark_test_feed_first(test, first);
    if (count > 0 && mark_test_wants_more(test)) {
        count = read_tail(handle, mark_test_tail_buffer(test), MARK_WINDOW);
        if (count >= 0)
            mark_test_tail_read(test, static_cast<size_t>(count));
    }
    close_file(handle);
    mark = count < 0 ? MARK_UNREADABLE : mark_test_end(test);
    free(test);
    return mark;
}
