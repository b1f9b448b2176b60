// Buffer sizes of the DOS build: DOS's own.
#ifndef TARVIK_SYSTEM_LIMITS_H
#define TARVIK_SYSTEM_LIMITS_H

enum {
    PATH_CAPACITY = 128,    // a path or a pattern, with its terminator
    NAME_CAPACITY = 13,     // an 8.3 name, its dot and its terminator
    PATH_ENV_CAPACITY = 256, // the copy of PATH
    // Search paths: a command tail of 127 bytes holds at most 64 words, and
    // the copy of PATH as many entries as it has bytes. What the list does
    // not take, the stack does: the deepest walk's.
    MAX_PATHS = PATH_ENV_CAPACITY
};

// DOS looks inside no archive: -a is no option here, and the core's calls
// into platform/container_search.h compile away.
#define CONTAINERS_LOOKED_INTO 0

// The paths come from the command tail alone: --files0-from is no option here.
#define PATHS_FROM_FILE 0

// DOS names hold no byte below 0x20, and its console shows 0x7F as a
// glyph: names print as they are.
#define NAMES_HOLD_CONTROLS 0

// --json is no option here: the core's records compile away.
#define JSON_RECORDS 0

// --progress is no option here: the core's calls to the status line compile
// away.
#define PROGRESS_LINE 0

#endif
