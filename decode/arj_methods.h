// ARJ's methods 1 to 4. Methods 1-3 share one stream format (they differ
// only in how hard the packer searched): LZ77 over a 26,624-byte window,
// coded in blocks, each with its own static Huffman codes for literals and
// lengths, for positions, and for the literal code's lengths. Method 4
// ("fastest") codes lengths and positions with unary-prefixed widths. Both
// read bits first from each byte's high end. Neither stream marks its end:
// the entry's size does, so the decoder gives what is asked.
#ifndef TARVIK_ARJ_METHODS_H
#define TARVIK_ARJ_METHODS_H

#include <stddef.h>

#include "coded_input.h"

enum ArjMethod {
    ARJ_COMPRESSED, // methods 1, 2 and 3
    ARJ_FASTEST     // method 4
};

struct ArjState;

// DECODE_OK or DECODE_NO_MEMORY.
DecodeResult arj_start(ArjState **state, ArjMethod method);

// The next 1..`wanted` decoded bytes (`data` valid until the next call):
// DECODE_OK, DECODE_DAMAGED (a code table incomplete or over-full, a match
// reaching before the first byte or past the window, the stream cut short)
// or DECODE_UNREADABLE.
DecodeResult arj_next(ArjState *state, CodedInput *input, size_t wanted, const unsigned char **data,
                      size_t *length);

void arj_end(ArjState *state);

#endif
