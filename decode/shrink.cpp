#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "low_first_bits.h"
#include "shrink.h"

enum {
    SHRINK_CODES = 8192,     // codes of up to 13 bits
    CONTROL_CODE = 256,
    FIRST_STRING_CODE = 257, // the codes the table assigns
    FIRST_CODE_SIZE = 9,
    LAST_CODE_SIZE = 13,
    GROW_CODE_SIZE = 1,      // after the control code
    PARTIAL_CLEAR = 2,
    DECODED_TARGET = 16 * 1024
};

// A table entry: the code of the string's prefix in the upper bits, its last
// byte in the low 8; one load a step when a string is spelled.
static const uint32_t FREE_ENTRY = 0xFFFFFFFF;

struct ShrinkState {
    uint32_t entry[SHRINK_CODES]; // below FIRST_STRING_CODE unused: those are the bytes themselves
    unsigned code_size;
    int previous;                 // the last string's code, -1 before the first
    unsigned char previous_first; // that string's first byte
    unsigned lowest_free;         // the code the next string gets; SHRINK_CODES when none is free
    LowFirstBits bits;
    DecodeResult held_result;     // an answer kept until the bytes decoded before it are out
    size_t out_start;             // decoded bytes out[out_start..out_end) not handed out yet
    size_t out_end;
    unsigned char spelled[SHRINK_CODES]; // a string, spelled from its end backwards
    unsigned char out[DECODED_TARGET + SHRINK_CODES];
};

DecodeResult shrink_start(ShrinkState **state)
{
    ShrinkState *started = static_cast<ShrinkState *>(malloc(sizeof(ShrinkState)));
    if (started == nullptr)
        return DECODE_NO_MEMORY;
    for (unsigned code = FIRST_STRING_CODE; code < SHRINK_CODES; ++code)
        started->entry[code] = FREE_ENTRY;
    started->code_size = FIRST_CODE_SIZE;
    started->previous = -1;
    started->previous_first = 0;
    started->lowest_free = FIRST_STRING_CODE;
    bits_open(&started->bits);
    started->held_result = DECODE_OK;
    started->out_start = 0;
    started->out_end = 0;
    *state = started;
    return DECODE_OK;
}

static void find_lowest_free(ShrinkState *state, unsigned from)
{
    while (from < SHRINK_CODES && state->entry[from] != FREE_ENTRY)
        ++from;
    state->lowest_free = from;
}

// Frees every string no other string extends.
static void clear_partly(ShrinkState *state)
{
    static_assert(sizeof state->spelled >= SHRINK_CODES, "room for a mark per code");
    unsigned char *is_prefix = state->spelled;
    memset(is_prefix, 0, SHRINK_CODES);
    for (unsigned code = FIRST_STRING_CODE; code < SHRINK_CODES; ++code)
        if (state->entry[code] != FREE_ENTRY)
            is_prefix[state->entry[code] >> 8] = 1;
    for (unsigned code = FIRST_STRING_CODE; code < SHRINK_CODES; ++code)
        if (!is_prefix[code])
            state->entry[code] = FREE_ENTRY;
    find_lowest_free(state, FIRST_STRING_CODE);
}

// The control code's argument: DECODE_OK or DECODE_DAMAGED.
static DecodeResult control(ShrinkState *state, unsigned argument)
{
    if (argument == GROW_CODE_SIZE && state->code_size < LAST_CODE_SIZE) {
        ++state->code_size;
        return DECODE_OK;
    }
    if (argument == PARTIAL_CLEAR) {
        clear_partly(state);
        return DECODE_OK;
    }
    return DECODE_DAMAGED;
}

// Spells `code`'s string at the end of `spelled` and adds the string the
// table learns from it: the start of the string's bytes, or nullptr when
// the code names no string.
static const unsigned char *spell(ShrinkState *state, unsigned code)
{
    unsigned char *const end = state->spelled + SHRINK_CODES;
    unsigned char *first = end;
    unsigned walked = code;
    if (walked >= FIRST_STRING_CODE && state->entry[walked] == FREE_ENTRY) {
        // The string the table is about to learn, used at once: the
        // previous string and its own first byte.
        if (walked != state->lowest_free || state->previous < 0)
            return nullptr;
        *--first = state->previous_first;
        walked = static_cast<unsigned>(state->previous);
    }
    while (walked >= FIRST_STRING_CODE) {
        uint32_t entry = state->entry[walked];
        // A freed prefix, or a chain longer than the table: a loop.
        if (entry == FREE_ENTRY || first == state->spelled)
            return nullptr;
        *--first = static_cast<unsigned char>(entry);
        walked = entry >> 8;
    }
    if (walked == CONTROL_CODE || first == state->spelled)
        return nullptr;
    *--first = static_cast<unsigned char>(walked);
    if (state->previous >= 0 && state->lowest_free < SHRINK_CODES) {
        state->entry[state->lowest_free] = static_cast<uint32_t>(state->previous) << 8 | *first;
        find_lowest_free(state, state->lowest_free + 1);
    }
    state->previous = static_cast<int>(code);
    state->previous_first = *first;
    return first;
}

// Decodes strings into `out` until `wanted` bytes are there or the stream
// stops: the count, and the reason it stopped in `held_result`.
static size_t decode(ShrinkState *state, CodedInput *input, size_t wanted)
{
    LowFirstBits *bits = &state->bits;
    size_t decoded = 0;
    while (decoded < wanted) {
        if (!bits_have(bits, input, state->code_size)) {
            state->held_result = bits->failure == CODED_READ_FAILED ? DECODE_UNREADABLE : DECODE_END;
            break;
        }
        unsigned code = bits_take(bits, state->code_size);
        if (code == CONTROL_CODE) {
            if (!bits_have(bits, input, state->code_size)) {
                state->held_result = bits_failure(bits);
                break;
            }
            state->held_result = control(state, bits_take(bits, state->code_size));
            if (state->held_result != DECODE_OK)
                break;
            continue;
        }
        const unsigned char *string = spell(state, code);
        if (string == nullptr) {
            state->held_result = DECODE_DAMAGED;
            break;
        }
        size_t length = static_cast<size_t>(state->spelled + SHRINK_CODES - string);
        memcpy(state->out + decoded, string, length);
        decoded += length;
    }
    return decoded;
}

DecodeResult shrink_next(ShrinkState *state, CodedInput *input, size_t wanted,
                         const unsigned char **data, size_t *length)
{
    if (state->out_start == state->out_end) {
        if (state->held_result != DECODE_OK)
            return state->held_result;
        state->out_start = 0;
        state->out_end = decode(state, input, wanted < DECODED_TARGET ? wanted : size_t{ DECODED_TARGET });
        if (state->out_end == 0)
            return state->held_result;
    }
    size_t left = state->out_end - state->out_start;
    *length = left < wanted ? left : wanted;
    *data = state->out + state->out_start;
    state->out_start += *length;
    return DECODE_OK;
}

void shrink_end(ShrinkState *state)
{
    free(state);
}
