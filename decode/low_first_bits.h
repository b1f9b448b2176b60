// A bit buffer over an entry's compressed bytes for the PKZIP 1.x methods,
// which pack their codes lowest bit first.
#ifndef TARVIK_LOW_FIRST_BITS_H
#define TARVIK_LOW_FIRST_BITS_H

#include <stdint.h>

#include "coded_input.h"

struct LowFirstBits {
    uint64_t buffer;  // the bits not yet taken, the next one lowest
    unsigned count;   // how many there are
    int failure;      // 0, or why the input gave no more: CODED_END, CODED_READ_FAILED
};

inline void bits_open(LowFirstBits *bits)
{
    bits->buffer = 0;
    bits->count = 0;
    bits->failure = 0;
}

// Whether `wanted` bits (at most 57) are in the buffer, after topping it up
// when they are not.
inline bool bits_have(LowFirstBits *bits, CodedInput *input, unsigned wanted)
{
    if (bits->count >= wanted)
        return true;
    while (bits->count <= 56) {
        int taken;
        if (input->next != input->end) {
            taken = *input->next++;
        } else {
            if (bits->failure != 0)
                break;
            taken = coded_refill(input);
            if (taken < 0) {
                bits->failure = taken;
                break;
            }
        }
        bits->buffer |= static_cast<uint64_t>(taken) << bits->count;
        bits->count += 8;
    }
    return bits->count >= wanted;
}

// Takes `count` bits the buffer holds.
inline unsigned bits_take(LowFirstBits *bits, unsigned count)
{
    unsigned value = static_cast<unsigned>(bits->buffer & ((uint64_t{ 1 } << count) - 1));
    bits->buffer >>= count;
    bits->count -= count;
    return value;
}

// What a decoder answers when the bits it needs are missing.
inline DecodeResult bits_failure(const LowFirstBits *bits)
{
    return coded_failure(bits->failure);
}

#endif
