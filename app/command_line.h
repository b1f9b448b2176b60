// The command line: "[-c|-e] [-m] [-p|PATH...]".
#ifndef TARVIK_COMMAND_LINE_H
#define TARVIK_COMMAND_LINE_H

#include "system_limits.h"

// Fills run_flags, path_list and prog_name from the argument vector, or ends
// the process: status 1 after the usage text for an unknown option letter,
// status 2 for too many paths or a missing PATH, status 0 after the usage
// text for "--help" or the version for "--version", each where it stands.
void parse_command_line(int argc, char **argv);

void print_usage();

#if PATHS_FROM_FILE
// "  Can't read --files0-from: F" (under --json its record), and the end
// of the run with status 2.
[[noreturn]] void report_unreadable_path_file();
#endif

#endif
