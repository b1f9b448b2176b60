// Buffer sizes of the Linux build; the DOS build keeps DOS's own.
#ifndef TARVIK_SYSTEM_LIMITS_H
#define TARVIK_SYSTEM_LIMITS_H

#include <limits.h>

enum {
    PATH_CAPACITY = PATH_MAX,      // a path or a pattern, with its terminator
    NAME_CAPACITY = NAME_MAX + 1,  // a name the search returns
    PATH_ENV_CAPACITY = 131072 + 1, // the kernel's limit on one environment string
    MAX_PATHS = 1024                // search paths from the command line or PATH
};

// -a looks inside archives and disk images (platform/container_search.h).
// A macro, so that the option's row of the command line's table can depend
// on it.
#define CONTAINERS_LOOKED_INTO 1

// --files0-from reads the paths from a file, as many as it holds.
#define PATHS_FROM_FILE 1

// Names may hold bytes that move a terminal's cursor or end a line: the
// listing prints them as '?'.
#define NAMES_HOLD_CONTROLS 1

// --json writes the listing as JSON records.
#define JSON_RECORDS 1

// --progress shows a status line while standard error is a terminal.
#define PROGRESS_LINE 1

#endif
