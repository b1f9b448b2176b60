// Start-up of a DOS program: from the PSP to main(argc, argv).
#ifndef TARVIK_START_H
#define TARVIK_START_H

#include <stddef.h>

// The environment block, copied into our segment; null when there is none.
extern const char *environment_copy;

extern "C" {
extern unsigned long initial_stack_pointer; // stored by the entry code

// Called by the entry code once .bss is zero: sets up the heap, the
// environment and the argument vector, runs main and exits with its status.
[[noreturn]] void dos_start();
}

#endif
