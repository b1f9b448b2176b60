// The compressed bytes of one entry, a span of the container that holds it,
// fetched a piece at a time for a decoder. Decoders take bytes with
// coded_byte(), or use `next`..`end` directly and call coded_refill() when
// they are used up.
#ifndef TARVIK_CODED_INPUT_H
#define TARVIK_CODED_INPUT_H

#include <stddef.h>
#include <stdint.h>

#include "byte_source.h"
#include "decode_result.h"

enum { CODED_PIECE = 16 * 1024 };

// coded_byte's and coded_refill's answers besides a byte.
enum { CODED_END = -1, CODED_READ_FAILED = -2 };

struct CodedInput {
    const ByteSource *source;
    uint64_t offset;            // where the next piece starts
    uint64_t left;              // bytes of the span after the current piece
    const unsigned char *next;  // the current piece's bytes not yet taken
    const unsigned char *end;
    bool read_failed;
    unsigned char piece[CODED_PIECE]; // a file's bytes; a memory source's are used in place
};

// The span of `size` bytes at `offset` (cut at the source's end).
void coded_open(CodedInput *input, const ByteSource *source, uint64_t offset, uint64_t size);

// Fetches the next piece and takes its first byte: the byte, CODED_END when
// the span is used up, or CODED_READ_FAILED.
int coded_refill(CodedInput *input);

inline int coded_byte(CodedInput *input)
{
    if (input->next != input->end)
        return *input->next++;
    return coded_refill(input);
}

// Up to `wanted` bytes (at least one) as they lie, for a stored stretch:
// their count and `*bytes`, or CODED_END / CODED_READ_FAILED.
long coded_take(CodedInput *input, size_t wanted, const unsigned char **bytes);

// CODED_END or CODED_READ_FAILED as a decoder's answer.
inline DecodeResult coded_failure(int taken)
{
    return taken == CODED_READ_FAILED ? DECODE_UNREADABLE : DECODE_DAMAGED;
}

#endif
