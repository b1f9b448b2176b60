#include <string.h>

#include "stub_mark.h"

const char SIG_COMPACK[] = "!too short memories";
const char SIG_EXE2COM[] = "!too short$broken$ memories";

// Marks found in `block`, whose `length` bytes are followed by a NUL: each
// NUL-terminated run is searched for both texts on its own.
static StubMark scan_runs(const char *block, size_t length)
{
    StubMark mark = MARK_NONE;
    for (size_t start = 0; start < length && mark != MARK_BOTH;
         start += strlen(block + start) + 1) {
        if (strstr(block + start, SIG_COMPACK) != nullptr)
            mark |= MARK_COMPACK;
        if (strstr(block + start, SIG_EXE2COM) != nullptr)
            mark |= MARK_EXE2COM;
    }
    return mark;
}

// Room in the window for `added` more bytes, the oldest given up first.
static char *make_room(MarkTest *test, size_t added)
{
    if (added >= MARK_WINDOW) {
        test->length = MARK_WINDOW;
        return test->window;
    }
    size_t kept = test->length < MARK_WINDOW - added ? test->length : MARK_WINDOW - added;
    memmove(test->window, test->window + (test->length - kept), kept);
    test->length = kept + added;
    return test->window + kept;
}

void mark_test_feed(MarkTest *test, const unsigned char *bytes, size_t count)
{
    if (count == 0)
        return;
    if (test->first < 0)
        test->first = bytes[0] == ENTRY_BYTE;
    if (!test->first)
        return;
    if (count > MARK_WINDOW) {
        bytes += count - MARK_WINDOW;
        count = MARK_WINDOW;
    }
    memmove(make_room(test, count), bytes, count); // the bytes may lie in the window
}

void mark_test_feed_zeros(MarkTest *test, unsigned long long count)
{
    if (count == 0)
        return;
    if (test->first < 0)
        test->first = 0; // a file that starts with a zero cannot count
    if (!test->first)
        return;
    size_t added = count < MARK_WINDOW ? static_cast<size_t>(count) : size_t{ MARK_WINDOW };
    memset(make_room(test, added), 0, added);
}

StubMark mark_test_scan_window(MarkTest *test)
{
    test->window[test->length] = '\0';
    return scan_runs(test->window, test->length);
}

StubMark mark_of_bytes(const unsigned char *bytes, size_t length)
{
    MarkTest test;
    mark_test_begin(&test);
    mark_test_feed(&test, bytes, length);
    return mark_test_end(&test);
}
