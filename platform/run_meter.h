// What the status line of --progress measures a run by, where the system
// shows one (PROGRESS_LINE, system_limits.h): the terminal it is drawn on,
// a clock, and the bytes read. Elsewhere the core makes none of these calls
// and the system defines none of them.
#ifndef TARVIK_RUN_METER_H
#define TARVIK_RUN_METER_H

// The width in columns of the terminal that standard error leads to, or 0
// when it leads to none; 80 for a terminal that does not tell.
int error_terminal_columns();

// Milliseconds from a fixed point, never going back; coarse (a few
// milliseconds), so that a reading costs no system call.
long long clock_milliseconds();

// Bytes the process has read so far, by all its threads and whatever read
// them (the libraries' readers too), as the system counts them; -1 when it
// does not tell.
long long process_bytes_read();

#endif
