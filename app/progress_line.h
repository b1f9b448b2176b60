// --progress (Linux: PROGRESS_LINE): one status line on standard error while
// it is a terminal, rewritten in place as the search goes on (files tested,
// containers opened, bytes read, their rate, the folder at hand), at most
// four times a second, and erased before anything else is written there,
// or on standard output when that is the same terminal. Where the system
// shows none, every call below stands under SHOWS_PROGRESS and compiles
// away.
#ifndef TARVIK_PROGRESS_LINE_H
#define TARVIK_PROGRESS_LINE_H

#include "system_limits.h"

extern bool progress_line_on; // set once, by start_progress_line

// Whether the line is shown. A macro, so that where PROGRESS_LINE is 0 the
// test is false as it is read and no call is left for the optimizer to
// weigh: TARVIK.COM stays as it is, byte for byte.
#define SHOWS_PROGRESS (PROGRESS_LINE && progress_line_on)

// Once the command line is parsed, with --progress given: the line is shown
// from now on when standard error is a terminal, and otherwise never.
void start_progress_line();

// The search has tested a file of the folder `directory` (a directory part,
// as the walk holds it, valid for the call), or opened a container there;
// or it has entered the folder, or reported a finding of a container there.
// Each may redraw the line.
void progress_file_tested(const char *directory);
void progress_container_opened(const char *directory);
void progress_step(const char *directory);

// Erases the line, if it is shown: before anything is written to standard
// error, and before the count.
void erase_progress_line();

// Erases the line before a line or record goes to standard output, when
// that is the terminal the line is on.
void erase_progress_before_listing();

#endif
