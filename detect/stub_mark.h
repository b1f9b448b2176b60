// The packed-stub signature test: does a .COM file carry the compack mark,
// the exe2com mark, both, or neither?
//
// A file counts only when its first byte is a near jump (0xE9) and a marker
// text lies whole in its last 256 bytes, inside one NUL-free run.
#ifndef TARVIK_STUB_MARK_H
#define TARVIK_STUB_MARK_H

typedef int StubMark;
enum {
    MARK_UNREADABLE = -1, // the file could not be opened or read
    MARK_NONE = 0,
    MARK_COMPACK = 1,     // bit 0x01
    MARK_EXE2COM = 2,     // bit 0x02
    MARK_BOTH = 3
};

enum { ENTRY_BYTE = 0xE9, TAIL_WINDOW = 256 };

extern const char SIG_COMPACK[]; // "!too short memories"
extern const char SIG_EXE2COM[]; // "!too short$broken$ memories"

// Marks found in `block`, whose `length` bytes are followed by a NUL: each
// NUL-terminated run is searched for both texts on its own.
StubMark scan_tail(const char *block, int length);

// Whether a file whose first read gave `first_count` bytes, the first of
// them `first`, has its tail read: only one that starts with ENTRY_BYTE may
// carry a mark.
inline bool needs_tail(int first_count, unsigned char first)
{
    return first_count == 1 && first == ENTRY_BYTE;
}

// The mark of a file from its last read, as read_bytes or read_tail answer:
// `count` is what it gave (-1: it failed, and the file is MARK_UNREADABLE),
// and `tail` holds what it read when it was the read of the tail that
// needs_tail asks for, with room for a NUL after it; nullptr when the read
// of the first byte was the last.
inline StubMark mark_from_reads(int count, char *tail)
{
    if (count < 0)
        return MARK_UNREADABLE;
    if (tail == nullptr)
        return MARK_NONE;
    tail[count] = '\0';
    return scan_tail(tail, count);
}

struct FindRecord;

// Opens `path` (found whatever the case of its stored name) and tests it;
// `found` is the search that has just returned it, or nullptr (see
// open_for_reading); the mark the search has found for it already, if it
// has (see found_mark). Ends the process with status 2 when no memory is left
// for the tail.
StubMark classify_file(const char *path, const FindRecord *found);

#endif
