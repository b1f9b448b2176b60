// The search state of the Linux build.
#ifndef TARVIK_FIND_RECORD_H
#define TARVIK_FIND_RECORD_H

#include <dirent.h>

#include "system_limits.h"

struct ReadAhead;

struct FindRecord {
    char name[NAME_CAPACITY];         // the match, as stored on disk
    bool searching;                   // directory_fd is open
    bool listing_folders;             // subfolders are listed, not files
    int directory_fd;                 // the searched folder
    DIR *directory_stream;            // its listing; none for a plain name
    const char *name_pattern;         // the pattern's last component
    ReadAhead *read_ahead;            // this search's, or nullptr (read_ahead.h)
    bool judged;                      // the search has read the match: its mark is known
    int mark;                         // then its StubMark
};

// Whether the search `found` (or nullptr) has judged its match already, as
// it does for the files it reads ahead: true with its mark in *mark.
inline bool found_mark(const FindRecord *found, int *mark)
{
    if (found == nullptr || !found->judged)
        return false;
    *mark = found->mark;
    return true;
}

#endif
