// The heap: one block of memory handed out first fit.
//
// Portable: the DOS build gives it the memory between the end of the data
// and the stack; a test gives it an array.
#ifndef TARVIK_HEAP_H
#define TARVIK_HEAP_H

#include <stddef.h>

// Makes the `size` bytes at `start` the heap, all free.
void heap_init(void *start, size_t size);

// `size` bytes aligned for any object, or a null pointer when no free
// block is large enough.
void *heap_allocate(size_t size);

// Returns a block from heap_allocate; a null pointer is ignored.
void heap_release(void *block);

#endif
