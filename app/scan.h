// The walk over the search paths, the report lines and the count line.
#ifndef TARVIK_SCAN_H
#define TARVIK_SCAN_H

#include "system_limits.h"

enum {
    LABEL_COLUMN = 20,  // columns from the start of the name to the label
    COMPLETION_MAX = 6, // "/*.com", the longest text complete_pattern adds
    // The longest pattern that complete_pattern may still complete.
    PATTERN_MAX = PATH_CAPACITY - 1 - COMPLETION_MAX
};

// Completes a normalized pattern, which holds at most PATTERN_MAX bytes, in
// place: the current directory, a bare drive, a trailing '/' or a directory
// name gets "*.com" or "/*.com"; wildcards and file names stay as they are.
void complete_pattern(char *pattern);

struct FindRecord;

// Tests the file the search `found` has just returned for `pattern` and
// writes its line if the options select it, counting it in match_count.
void report_file(const char *pattern, const FindRecord *found);

// Searches every entry of path_list in order, reporting what each finds.
void scan_path_list();

// "There are N (compack-ed or/and exe2com-ed) files." on standard error.
void write_count_line();

#endif
