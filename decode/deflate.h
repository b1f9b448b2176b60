// Deflate (ZIP's method 8) and Deflate64 (ZIP's method 9) decoded: stored,
// fixed and dynamic blocks, the final block marking the stream's end.
// Deflate64 is Deflate with a 64 KiB window, length code 285 taking 16
// extra bits (lengths 3..65538, not 258 alone) and distance codes 30 and
// 31 (distances up to 65536, where Deflate reaches 32768).
//
// deflate_start: DECODE_OK, or DECODE_NO_MEMORY.
// deflate_next (`wanted` at least 1): 1..`wanted` decoded bytes in `data`
// (valid until the next call) with DECODE_OK; DECODE_END once the final
// block is done and every byte handed out; DECODE_DAMAGED for a corrupt or
// cut-short stream (and from then on); DECODE_UNREADABLE when the input
// could not be read.
#ifndef TARVIK_DEFLATE_H
#define TARVIK_DEFLATE_H

#include <stddef.h>

#include "coded_input.h"

enum DeflateVariant { DEFLATE_PLAIN, DEFLATE_64 };

struct DeflateState;

DecodeResult deflate_start(DeflateState **state, DeflateVariant variant);
DecodeResult deflate_next(DeflateState *state, CodedInput *input, size_t wanted,
                          const unsigned char **data, size_t *length);
void deflate_end(DeflateState *state); // nullptr: nothing

#endif
