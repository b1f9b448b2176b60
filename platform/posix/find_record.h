// The search state of the Linux build.
#ifndef TARVIK_FIND_RECORD_H
#define TARVIK_FIND_RECORD_H

#include <dirent.h>

#include "system_limits.h"

struct FindRecord {
    char name[NAME_CAPACITY];         // the match, as stored on disk
    DIR *directory_stream;            // open while the search is under way
    char directory[PATH_CAPACITY];    // the pattern's directory part
    char name_pattern[PATH_CAPACITY]; // the pattern's last component
};

#endif
