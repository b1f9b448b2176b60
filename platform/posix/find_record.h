// The search state of the Linux build.
#ifndef TARVIK_FIND_RECORD_H
#define TARVIK_FIND_RECORD_H

#include <dirent.h>

#include "system_limits.h"

struct FindRecord {
    char name[NAME_CAPACITY];         // the match, as stored on disk
    bool searching;                   // directory_fd is open
    bool listing_folders;             // subfolders are listed, not files
    int directory_fd;                 // the searched folder
    DIR *directory_stream;            // its listing; none for a plain name
    const char *name_pattern;         // the pattern's last component
};

#endif
