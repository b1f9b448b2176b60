// PKZIP 1.x's shrink (ZIP method 1): LZW whose codes grow from 9 to 13 bits
// when the stream says so (code 256, then 1) and whose table is partly
// cleared when the stream says so (code 256, then 2: the codes that prefix
// no other become free, and are taken again lowest first).
#ifndef TARVIK_SHRINK_H
#define TARVIK_SHRINK_H

#include <stddef.h>

#include "coded_input.h"

struct ShrinkState;

// DECODE_OK, or DECODE_NO_MEMORY.
DecodeResult shrink_start(ShrinkState **state);

// The next 1..`wanted` decoded bytes (`data` valid until the next call):
// DECODE_OK; DECODE_END once the coded bytes are used up, after the last
// decoded byte; DECODE_DAMAGED for a code the table does not hold yet or no
// longer holds, a code size past 13 bits, an unknown control code or a
// control code cut short; DECODE_UNREADABLE.
DecodeResult shrink_next(ShrinkState *state, CodedInput *input, size_t wanted,
                         const unsigned char **data, size_t *length);

void shrink_end(ShrinkState *state);

#endif
