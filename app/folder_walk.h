// The search of one search path: its pattern completed, the folder it
// names searched, and with -s every folder below it, in order.
#ifndef TARVIK_FOLDER_WALK_H
#define TARVIK_FOLDER_WALK_H

#include "system_limits.h"

enum {
    COMPLETION_MAX = 6, // "/*.com", the longest text complete_pattern adds
    // The longest pattern that complete_pattern may still complete.
    PATTERN_MAX = PATH_CAPACITY - 1 - COMPLETION_MAX
};

// Completes a pattern with '/' separators, which holds at most PATTERN_MAX bytes, in
// place: the current directory, a bare drive, a trailing '/' or a directory
// name gets "*.com" or "/*.com"; wildcards and file names stay as they are.
void complete_pattern(char *pattern);

// Searches the path list entry `entry`, as typed, reporting what it finds,
// or reports it too long to be searched.
void scan_entry(const char *entry);

#if PATHS_FROM_FILE
// Searches `path`, read from --files0-from, as the stored name of one file
// or folder (find_stored_path): a file is tested, a folder searched as a
// folder argument is; a path that is not there finds nothing.
void scan_stored_path(const char *path);
#endif

#endif
