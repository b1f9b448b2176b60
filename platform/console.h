// The console: how the standard streams are buffered, and the break poll.
#ifndef TARVIK_CONSOLE_H
#define TARVIK_CONSOLE_H

// Standard error unbuffered; standard output unbuffered on the console and
// otherwise collected in a 512-byte buffer. Call before any output.
void console_setup_streams();

// True when standard output and standard error lead to the same file or
// pipe (known after console_setup_streams).
bool console_streams_merged();

// Gives a pending Ctrl-C or Ctrl-Break the chance to end the run.
void console_poll_break();

#endif
