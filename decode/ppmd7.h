// 7z's PPMd: Dmitry Shkarin's PPM model, variant H, over the range coder
// 7z gives it (LZMA's carry-propagating coder, not the one of PPMd's own
// files). The coder's five property bytes are the model's order (2..64)
// and its memory in bytes (32 bits, little-endian). The model fills that
// memory as it learns and starts again from nothing when it is full, so
// the decoder takes `memory_bytes` (plus under 40 KiB of its own) for the
// stream's whole life: the caller counts it against its own bounds.
//
// 7z writes no end mark: the caller stops at the unpacked size it knows.
#ifndef TARVIK_PPMD7_H
#define TARVIK_PPMD7_H

#include <stddef.h>
#include <stdint.h>

#include "byte_pull.h"

// The most memory a stream may ask for; 7-Zip offers more, no walk holds it.
static const uint32_t PPMD7_MEMORY_MAX = 256u << 20;

struct Ppmd7State;

// DECODE_OK; DECODE_DAMAGED for an order or a memory no encoder writes
// (order outside 2..64, memory under 2 KiB); DECODE_NO_MEMORY above
// PPMD7_MEMORY_MAX or when the memory cannot be had. Reads no input yet.
DecodeResult ppmd7_start(Ppmd7State **state, unsigned order, uint32_t memory_bytes,
                         BytePull input);

// The next 1..`wanted` decoded bytes at `*data` (valid until the next call):
// DECODE_OK; DECODE_END once the end mark is decoded; DECODE_DAMAGED for a
// stream that no encoder writes or that is cut short; the input's own
// failure (DECODE_UNREADABLE, DECODE_NO_MEMORY). Once it has answered other
// than DECODE_OK, it answers that again.
DecodeResult ppmd7_next(Ppmd7State *state, size_t wanted, const unsigned char **data,
                        size_t *length);

void ppmd7_end(Ppmd7State *state); // nullptr: nothing

#endif
