// The DOS build's own <stdlib.h>.
#ifndef TARVIK_DOS_STDLIB_H
#define TARVIK_DOS_STDLIB_H

#include <stddef.h>

extern "C" {
void *malloc(size_t size);
void free(void *block);
// Writes what waits for standard output, then ends with `status` (4Ch).
[[noreturn]] void exit(int status);
// Looks the name up exactly as spelt, as DOS stores names in upper case.
char *getenv(const char *name);
}

#endif
