// Deflate, ZIP's method 8, decoded by zlib (raw, a 32 KiB window): for the
// ZIP entries the walk finds through the central directory.
//
// inflate_start: DECODE_OK, or DECODE_NO_MEMORY.
// inflate_next (`wanted` at least 1): 1..`wanted` decoded bytes in `data`
// (valid until the next call) with DECODE_OK; DECODE_END once the final
// block is done and every byte handed out; DECODE_DAMAGED for a corrupt or
// cut-short stream (and from then on); DECODE_UNREADABLE when the input
// could not be read.
#ifndef TARVIK_INFLATE_H
#define TARVIK_INFLATE_H

#include <stddef.h>

#include "coded_input.h"

struct InflateState;

int inflate_start(InflateState **state);
int inflate_next(InflateState *state, CodedInput *input, size_t wanted,
                 const unsigned char **data, size_t *length);
void inflate_end(InflateState *state); // nullptr: nothing

#endif
