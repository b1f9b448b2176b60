// The state of one run: written by the command line, read by the scan.
#ifndef TARVIK_RUN_STATE_H
#define TARVIK_RUN_STATE_H

#include <stdio.h>

#include "system_limits.h"

typedef unsigned short RunFlags;
enum {
    OPT_SEARCH_PATH = 0x01,  // -p
    OPT_FULL_LIST = 0x02,    // neither -c nor -e: labels and the count line
    OPT_EXE2COM = 0x04,      // -e
    OPT_COMPACK = 0x08,      // -c
    OPT_DOS_NAMES = 0x10,    // -m
    OPT_SUBDIRS = 0x20,      // -s
    OPT_STORED_NAMES = 0x40, // -t
    OPT_NUL_END = 0x80,      // -0
    OPT_ARCHIVES = 0x100,    // -a: look inside archives and disk images
    OPT_JSON = 0x200,        // --json: records, not lines
    OPT_PROGRESS = 0x400     // --progress: a status line on a terminal
};

enum { PROG_NAME_CAPACITY = 128 };

// Search paths in order; an empty entry is the current directory. The
// entries point into the argument vector or into the copy of PATH.
struct PathList {
    int count;
    const char *entries[MAX_PATHS + 1]; // closed by a null pointer
};

extern RunFlags run_flags;
extern PathList path_list;
extern char prog_name[PROG_NAME_CAPACITY];
extern long match_count; // report lines written to standard output

#if PATHS_FROM_FILE
// --files0-from: the stream the paths are read from instead of path_list
// (each ended by NUL), or nullptr; its name as typed, for messages.
extern FILE *path_file;
extern const char *path_file_name;
#endif

// With --json: records on standard output instead of lines. Each unit's own
// copy, so that where JSON_RECORDS is 0 the compiler knows it false and drops
// the records' calls, and then what they alone call.
static inline bool writes_json()
{
    return JSON_RECORDS && (run_flags & OPT_JSON);
}

// Writes `text` to standard error. When both streams lead to the same file
// or pipe, what waits for standard output goes first, to keep their order.
void put_message(const char *text);

// Ends the process with `status`, or with 2 when standard output could not
// be written in full: a lost listing is never reported as success.
[[noreturn]] void end_run(int status);

// Ends the run through end_run(2), whose message says why, once a write
// to standard output has failed: what follows would be lost as well, and a
// count would tell of lines that never arrived. Inline: the DOS build
// has the one caller.
static inline void end_run_if_output_failed()
{
    if (ferror(stdout))
        end_run(2);
}

// Ends a run that cannot go on: `message`, a whole line, on standard error,
// then end_run(2).
[[noreturn]] void end_run_with_error(const char *message);

#endif
