// Start-up of a DOS program: from the PSP to main(argc, argv).
#ifndef TARVIK_START_H
#define TARVIK_START_H

#include <stddef.h>

// The environment block, copied into our segment; null when there is none.
extern const char *environment_copy;

extern "C" {
// Where the heap ends, below the stack; stored by the entry code.
extern size_t heap_limit;

// Called by the entry code once .bss is zero: sets up the heap, the
// environment and the argument vector, runs main and exits with its status.
[[noreturn]] void dos_start();

// "  Memory allocation error" on standard error and exit status 2, before
// main has written anything. The entry code jumps here before .bss is
// cleared, so it uses no static storage, only its text and the stack.
[[noreturn]] void end_for_want_of_memory();
}

#endif
