// Bytes as the next stage of a chain of decoders reads them: a span of the
// container (a CodedInput), or what another decoder hands out. A 7z folder
// chains its coders so, and BCJ2 reads four such inputs at once.
#ifndef TARVIK_BYTE_PULL_H
#define TARVIK_BYTE_PULL_H

#include <stddef.h>

#include "coded_input.h"
#include "decode_result.h"

struct BytePull {
    // Up to `wanted` (at least 1) bytes at `*data`, valid until the next
    // call: DECODE_OK with 1..`wanted` in `*length`; DECODE_END once no byte
    // is left; DECODE_DAMAGED, DECODE_UNREADABLE or DECODE_NO_MEMORY as the
    // stage failed (and from then on).
    DecodeResult (*pull)(void *stage, size_t wanted, const unsigned char **data, size_t *length);
    void *stage;
};

// The bytes of `input`'s span as they lie (`input` outlives the pull).
BytePull coded_pull(CodedInput *input);

inline DecodeResult pull_bytes(const BytePull &input, size_t wanted, const unsigned char **data,
                               size_t *length)
{
    return input.pull(input.stage, wanted, data, length);
}

#endif
