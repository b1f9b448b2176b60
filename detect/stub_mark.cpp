#include <stdlib.h>
#include <string.h>

#include "stub_mark.h"
#include "file_input.h"
#include "find_record.h"
#include "run_state.h"

const char SIG_COMPACK[] = "!too short memories";
const char SIG_EXE2COM[] = "!too short$broken$ memories";

StubMark scan_tail(const char *block, int length)
{
    StubMark mark = MARK_NONE;
    for (int start = 0; start < length && mark != MARK_BOTH;
         start += static_cast<int>(strlen(block + start)) + 1) {
        if (strstr(block + start, SIG_COMPACK) != nullptr)
            mark |= MARK_COMPACK;
        if (strstr(block + start, SIG_EXE2COM) != nullptr)
            mark |= MARK_EXE2COM;
    }
    return mark;
}

StubMark classify_file(const char *path, const FindRecord *found)
{
    StubMark mark;
    if (found_mark(found, &mark))
        return mark;
    int handle = open_for_reading(path, found);
    if (handle < 0)
        return MARK_UNREADABLE;

    unsigned char first = 0;
    int count = read_bytes(handle, &first, 1);
    char *tail = nullptr;
    if (needs_tail(count, first)) {
        // The window and a NUL that ends its last run. The block is taken for
        // this file alone and given back before the return, so a run holds one
        // at a time and the DOS build's small stack (2 KiB) is spared; a heap
        // too full for it ends the run with the message the tool has always
        // given.
        tail = static_cast<char *>(malloc(TAIL_WINDOW + 1));
        if (tail == nullptr)
            end_run_with_error("  Memory allocation error\n");
        count = read_tail(handle, reinterpret_cast<unsigned char *>(tail), TAIL_WINDOW);
    }
    close_file(handle);
    mark = mark_from_reads(count, tail);
    free(tail);
    return mark;
}
