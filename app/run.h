// The tool's run, from the argument vector to the end of the process: what
// main does once the streams are set up, and what the fuzzer drives, so that
// the two cannot drift apart.
#ifndef TARVIK_RUN_H
#define TARVIK_RUN_H

#include "command_line.h"
#include "count_line.h"
#include "path_list.h"
#include "progress_line.h"
#include "run_state.h"

// Parses the command line, searches every path, writes the count line in
// the default listing (or the count record of --json) and ends the process through end_run. Inline: main is
// its only caller in the program, which an extra call would only enlarge.
[[noreturn]] inline void run_tool(int argc, char **argv)
{
    parse_command_line(argc, argv);
    if (PROGRESS_LINE && (run_flags & OPT_PROGRESS))
        start_progress_line();
    match_count = 0;
    scan_path_list();
    if (SHOWS_PROGRESS)
        erase_progress_line();
    // What waits for standard output (on DOS, the last of its 512-byte
    // blocks) goes before the count line: a listing that cannot be
    // delivered gets no count.
    if (fflush(stdout) != 0)
        end_run(2);
    if (run_flags & (OPT_FULL_LIST | (JSON_RECORDS ? OPT_JSON : 0)))
        write_count_line();
    end_run(0);
}

#endif
