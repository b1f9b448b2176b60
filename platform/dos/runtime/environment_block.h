// The DOS environment block: "NAME=value" strings, each ended by a NUL, an
// empty string, and from DOS 3.0 on a word count and the program's path.
//
// Portable: it works on a copy of the block in our own segment.
#ifndef TARVIK_ENVIRONMENT_BLOCK_H
#define TARVIK_ENVIRONMENT_BLOCK_H

#include <stddef.h>

// Bytes of the strings up to and with the closing empty string, or 0 when
// the `size` bytes do not hold them.
size_t environment_strings_size(const char *block, size_t size);

// The value of the variable spelt exactly `name`, or a null pointer.
const char *find_environment_value(const char *block, const char *name);

// The program path that follows the strings in a block of `size` bytes, or
// a null pointer when there is none whole.
const char *environment_program_path(const char *block, size_t size);

#endif
