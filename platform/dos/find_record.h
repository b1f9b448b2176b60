// The search state of the DOS build: the find record that functions 4Eh and
// 4Fh fill in the transfer area, as DOS lays it out.
#ifndef TARVIK_FIND_RECORD_H
#define TARVIK_FIND_RECORD_H

#include "system_limits.h"

struct __attribute__((packed)) FindRecord {
    unsigned char reserved[21]; // DOS's own state between 4Eh and 4Fh
    unsigned char attributes;
    unsigned short time;
    unsigned short date;
    unsigned long size;
    char name[NAME_CAPACITY];   // offset 0x1E
};

static_assert(sizeof(FindRecord) == 43, "DOS find record layout");

enum FindResult : int; // file_search.h

FindResult find_first(const char *pattern, FindRecord *record);

// Whether the walk's last folder begun lies below its top, in a folder
// whose listing gave it (find_first_folder).
extern bool walk_below_top;

// A walk's search is a plain search on DOS, which lists subfolders apart.
static inline FindResult find_first_in_tree(const char *pattern, const char *, FindRecord *parent,
                                            FindRecord *record)
{
    walk_below_top = parent != nullptr;
    return find_first(pattern, record);
}

// DOS keeps no state of a search beyond the record: ending one costs nothing.
inline void find_close(FindRecord *) {}

// Whether the search `found` (or nullptr) has judged its match already: DOS
// searches never read a file.
inline bool found_mark(const FindRecord *, int *)
{
    return false;
}

#endif
