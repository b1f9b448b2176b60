// The packed-stub signature rule: does a .COM file carry the compack mark,
// the exe2com mark, both, or neither?
//
// A file counts only when its first byte is a near jump (0xE9) and a marker
// text lies whole in its last MARK_WINDOW bytes, inside one NUL-free run.
// The test reads nothing itself: the caller hands it the file's bytes, as
// it has them, and every reader of files or of entries feeds the same test.
//
//     MarkTest test;
//     mark_test_begin(&test);
//     mark_test_feed(&test, block, count);   // the file from its first byte,
//     ...                                    // in order, while it wants more
//     StubMark mark = mark_test_end(&test);
#ifndef TARVIK_STUB_MARK_H
#define TARVIK_STUB_MARK_H

#include <stddef.h>

typedef int StubMark;
enum {
    MARK_UNREADABLE = -1, // the file could not be opened or read
    MARK_NONE = 0,
    MARK_COMPACK = 1,     // bit 0x01
    MARK_EXE2COM = 2,     // bit 0x02
    MARK_BOTH = 3
};

enum { ENTRY_BYTE = 0xE9, MARK_WINDOW = 256 };

extern const char SIG_COMPACK[]; // "!too short memories"
extern const char SIG_EXE2COM[]; // "!too short$broken$ memories"

// One file's test in progress: whether its first byte has come and was the
// jump, and the last MARK_WINDOW bytes fed, with room for a NUL after them.
struct MarkTest {
    signed char first;  // -1 before the first byte, then 1 for the jump, 0 otherwise
    size_t length;      // bytes held in `window`
    char window[MARK_WINDOW + 1];
};

inline void mark_test_begin(MarkTest *test)
{
    test->first = -1;
    test->length = 0;
}

// The file's next `count` bytes, in order: the first one fed is the file's
// first byte. Only the last MARK_WINDOW bytes fed count at the end.
void mark_test_feed(MarkTest *test, const unsigned char *bytes, size_t count);

// The same for `count` zero bytes, which a sparse entry does not store.
void mark_test_feed_zeros(MarkTest *test, unsigned long long count);

// For a reader that seeks, the file's first byte alone; its last bytes are
// then read straight into the test (mark_test_tail_buffer).
inline void mark_test_feed_first(MarkTest *test, unsigned char first)
{
    test->first = first == ENTRY_BYTE;
}

// Where a reader that seeks reads the file's last MARK_WINDOW bytes, or all
// of it when it is no longer, once the first byte has been fed; it then
// says how many it read with mark_test_tail_read. They take the place of
// whatever else was fed.
inline unsigned char *mark_test_tail_buffer(MarkTest *test)
{
    return reinterpret_cast<unsigned char *>(test->window);
}

// `count` bytes, at most MARK_WINDOW, were read into the tail buffer.
inline void mark_test_tail_read(MarkTest *test, size_t count)
{
    test->length = count;
}

// Whether more bytes can still change the mark: until the first byte has
// come, and after it only when it was the jump.
inline bool mark_test_wants_more(const MarkTest *test)
{
    return test->first != 0;
}

// The marks in the window of a test whose first byte was the jump.
StubMark mark_test_scan_window(MarkTest *test);

// The mark of what was fed: MARK_NONE for a file that had no byte or does
// not start with the jump. MARK_UNREADABLE is the caller's to give. Inline:
// most files end here at their first byte.
inline StubMark mark_test_end(MarkTest *test)
{
    return test->first > 0 ? mark_test_scan_window(test) : MARK_NONE;
}

// The mark of a file held whole in memory.
StubMark mark_of_bytes(const unsigned char *bytes, size_t length);

#endif
