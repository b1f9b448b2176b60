#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "stub_mark.h"
#include "file_input.h"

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
    int handle = open_for_reading(path, found);
    if (handle < 0)
        return MARK_UNREADABLE;

    unsigned char first = 0;
    if (read_bytes(handle, &first, 1) != 1 || first != ENTRY_BYTE) {
        close_file(handle);
        return MARK_NONE;
    }

    char *tail = static_cast<char *>(malloc(TAIL_WINDOW + 1));
    if (tail == nullptr) {
        fputs("  Memory allocation error\n", stderr);
        exit(2);
    }
    int length = read_tail(handle, reinterpret_cast<unsigned char *>(tail), TAIL_WINDOW);
    close_file(handle);
    if (length < 0)
        length = 0;
    tail[length] = '\0';

    StubMark mark = scan_tail(tail, length);
    free(tail);
    return mark;
}
