#include <stdlib.h>
#include <string.h>

#include "low_first_bits.h"
#include "reduce.h"

enum {
    FOLLOWER_SETS = 256,
    FOLLOWERS_MAX = 32,
    SET_SIZE_BITS = 6,
    ESCAPE = 0x90,
    SHORTEST_MATCH = 3,
    REDUCE_WINDOW = 4096,          // factor 4's farthest distance
    DECODED_TARGET = 32 * 1024,
    LARGEST_FACTOR = 4
};

// Where the byte after an escape leaves the back-reference.
enum Expansion { AS_IS, ESCAPED, LENGTH_BYTE, DISTANCE_BYTE };

struct ReduceState {
    unsigned factor;
    bool sets_read;
    unsigned char set_size[FOLLOWER_SETS];
    unsigned char index_bits[FOLLOWER_SETS]; // bits of an index into the set
    unsigned char follower[FOLLOWER_SETS][FOLLOWERS_MAX];
    unsigned last;                 // the last byte of the first stage
    Expansion expansion;
    unsigned escaped;              // the byte after the escape
    unsigned match_length;
    unsigned copy_left;            // bytes of a back-reference still to copy
    unsigned copy_distance;
    LowFirstBits bits;
    DecodeResult fault;            // DECODE_OK, or the answer from now on
    size_t position;               // where the next byte goes in `window`
    // The last REDUCE_WINDOW bytes (zeros before the first byte), then the
    // bytes decoded since.
    unsigned char window[REDUCE_WINDOW + DECODED_TARGET];
};

DecodeResult reduce_start(ReduceState **state, unsigned factor)
{
    if (factor < 1 || factor > LARGEST_FACTOR)
        return DECODE_DAMAGED;
    ReduceState *started = static_cast<ReduceState *>(malloc(sizeof(ReduceState)));
    if (started == nullptr)
        return DECODE_NO_MEMORY;
    started->factor = factor;
    started->sets_read = false;
    started->last = 0;
    started->expansion = AS_IS;
    started->copy_left = 0;
    bits_open(&started->bits);
    started->fault = DECODE_OK;
    memset(started->window, 0, REDUCE_WINDOW);
    started->position = REDUCE_WINDOW;
    *state = started;
    return DECODE_OK;
}

// The fewest bits that hold every index into a set of `size`, and at least one.
static unsigned bits_for(unsigned size)
{
    unsigned bits = 1;
    while ((1u << bits) < size)
        ++bits;
    return bits;
}

// The sets, stored from byte 255's down to byte 0's.
static DecodeResult read_follower_sets(ReduceState *state, CodedInput *input)
{
    LowFirstBits *bits = &state->bits;
    for (int set = FOLLOWER_SETS - 1; set >= 0; --set) {
        if (!bits_have(bits, input, SET_SIZE_BITS))
            return bits_failure(bits);
        unsigned size = bits_take(bits, SET_SIZE_BITS);
        if (size > FOLLOWERS_MAX)
            return DECODE_DAMAGED;
        state->set_size[set] = static_cast<unsigned char>(size);
        state->index_bits[set] = static_cast<unsigned char>(bits_for(size));
        for (unsigned i = 0; i < size; ++i) {
            if (!bits_have(bits, input, 8))
                return bits_failure(bits);
            state->follower[set][i] = static_cast<unsigned char>(bits_take(bits, 8));
        }
    }
    state->sets_read = true;
    return DECODE_OK;
}

// The first stage's next byte, or a DECODE_ result.
static int next_byte(ReduceState *state, CodedInput *input)
{
    LowFirstBits *bits = &state->bits;
    unsigned size = state->set_size[state->last];
    unsigned byte;
    if (!bits_have(bits, input, 9) && bits->count == 0)
        return bits_failure(bits);
    if (size == 0 || bits_take(bits, 1) == 1) {
        if (bits->count < 8)
            return bits_failure(bits);
        byte = bits_take(bits, 8);
    } else {
        unsigned index_bits = state->index_bits[state->last];
        if (bits->count < index_bits)
            return bits_failure(bits);
        unsigned index = bits_take(bits, index_bits);
        if (index >= size)
            return DECODE_DAMAGED;
        byte = state->follower[state->last][index];
    }
    state->last = byte;
    return static_cast<int>(byte);
}

// Copies what is left of a back-reference, up to `room` bytes: the count.
static size_t copy_match(ReduceState *state, size_t room)
{
    size_t count = state->copy_left < room ? state->copy_left : room;
    unsigned char *to = state->window + state->position;
    const unsigned char *from = to - state->copy_distance;
    for (size_t i = 0; i < count; ++i)
        to[i] = from[i];
    state->position += count;
    state->copy_left -= static_cast<unsigned>(count);
    return count;
}

// The second stage, on one byte of the first: the bytes it puts out.
static size_t expand(ReduceState *state, unsigned byte)
{
    unsigned length_mask = 0xFFu >> state->factor;
    switch (state->expansion) {
    case AS_IS:
        if (byte == ESCAPE) {
            state->expansion = ESCAPED;
            return 0;
        }
        break;
    case ESCAPED:
        if (byte == 0) {
            // An escaped escape: the byte itself.
            state->expansion = AS_IS;
            byte = ESCAPE;
            break;
        }
        state->escaped = byte;
        state->match_length = byte & length_mask;
        state->expansion = state->match_length == length_mask ? LENGTH_BYTE : DISTANCE_BYTE;
        return 0;
    case LENGTH_BYTE:
        state->match_length += byte;
        state->expansion = DISTANCE_BYTE;
        return 0;
    case DISTANCE_BYTE:
        state->copy_distance = ((state->escaped >> (8 - state->factor)) << 8) + byte + 1;
        state->copy_left = state->match_length + SHORTEST_MATCH;
        state->expansion = AS_IS;
        return 0;
    }
    state->window[state->position++] = static_cast<unsigned char>(byte);
    return 1;
}

DecodeResult reduce_next(ReduceState *state, CodedInput *input, size_t wanted,
                         const unsigned char **data, size_t *length)
{
    if (state->fault != DECODE_OK)
        return state->fault;
    if (!state->sets_read) {
        state->fault = read_follower_sets(state, input);
        if (state->fault != DECODE_OK)
            return state->fault;
    }
    if (wanted > DECODED_TARGET)
        wanted = DECODED_TARGET;
    if (state->position + wanted > sizeof state->window) {
        memmove(state->window, state->window + state->position - REDUCE_WINDOW, REDUCE_WINDOW);
        state->position = REDUCE_WINDOW;
    }
    size_t start = state->position;
    size_t decoded = 0;
    while (decoded < wanted) {
        if (state->copy_left != 0) {
            decoded += copy_match(state, wanted - decoded);
            continue;
        }
        int byte = next_byte(state, input);
        if (byte < 0) {
            state->fault = static_cast<DecodeResult>(byte);
            if (decoded != 0)
                break; // the bytes before the fault first
            return state->fault;
        }
        decoded += expand(state, static_cast<unsigned>(byte));
    }
    *data = state->window + start;
    *length = decoded;
    return DECODE_OK;
}

void reduce_end(ReduceState *state)
{
    free(state);
}
