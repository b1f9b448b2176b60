// PKZIP 1.x's reduce (ZIP methods 2-5, compression factors 1-4): bytes
// coded after the byte before them (each byte's "follower set", read from
// the stream's start), which in turn hold back-references escaped by the
// byte 0x90 within the last 4 KiB. The stream has no end mark: it decodes
// as far as it is asked.
#ifndef TARVIK_REDUCE_H
#define TARVIK_REDUCE_H

#include <stddef.h>

#include "coded_input.h"

struct ReduceState;

// `factor` is the compression factor, 1 to 4 (the ZIP method less one):
// DECODE_OK, DECODE_NO_MEMORY, or DECODE_DAMAGED for another factor.
DecodeResult reduce_start(ReduceState **state, unsigned factor);

// The next 1..`wanted` decoded bytes (`data` valid until the next call):
// DECODE_OK; DECODE_DAMAGED when the stream ends first or a follower set
// or a follower's index is out of range; DECODE_UNREADABLE.
DecodeResult reduce_next(ReduceState *state, CodedInput *input, size_t wanted,
                         const unsigned char **data, size_t *length);

void reduce_end(ReduceState *state);

#endif
