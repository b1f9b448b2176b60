#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "implode.h"
#include "match_copy.h"

enum {
    CODE_BITS_MAX = 16,
    TABLE_BITS = 11, // codes up to this long are looked up at once, longer ones bit by bit
    LITERALS = 256,
    LENGTH_CODES = 64,
    DISTANCE_CODES = 64,
    LENGTH_EXTRA = 63, // this length code is followed by 8 bits more of length
    // The most bits one literal or match takes: its flag, a distance's low
    // bits and code, a length's code and extra byte.
    SYMBOL_BITS_MAX = 1 + 7 + CODE_BITS_MAX + CODE_BITS_MAX + 8,
    // A power of two well over the 8 KiB dictionary, so that decoded bytes
    // are handed out in place while the dictionary behind them stays whole.
    WINDOW = 32 * 1024
};

struct ShannonFanoTree {
    // By the next TABLE_BITS bits: symbol | code length << 8, or 0 where a
    // longer code starts.
    uint16_t table[1 << TABLE_BITS];
    uint16_t count[CODE_BITS_MAX + 1]; // codes of each length
    uint8_t sorted[LITERALS];          // the symbols by code length, then by value
};

struct ImplodeState {
    bool large_window;
    bool literal_tree;
    bool trees_read;
    DecodeResult failure;         // DECODE_OK, or the answer due once the bytes before it are out
    uint64_t bits;       // taken from the input and not yet used, the next one lowest
    unsigned bit_count;  // how many, the zero padding past the input's end included
    unsigned padding;    // of those, the padding: a symbol that reaches into it is cut short
    size_t position;     // where the next decoded byte goes in the window
    size_t copy_left;    // a match that did not fit in the bytes asked for
    size_t copy_distance;
    ShannonFanoTree literals;
    ShannonFanoTree lengths;
    ShannonFanoTree distances;
    unsigned char window[WINDOW + MATCH_COPY_SLACK];
};

DecodeResult implode_start(ImplodeState **state, bool large_window, bool literal_tree)
{
    // Zeroed: a distance that reaches before the first decoded byte reads
    // zeros, as APPNOTE has it and PKZIP's own decoder did. The window is
    // larger than the dictionary, so while such a distance is possible it
    // lands on bytes never written.
    ImplodeState *started = static_cast<ImplodeState *>(calloc(1, sizeof(ImplodeState)));
    if (started == nullptr)
        return DECODE_NO_MEMORY;
    started->large_window = large_window;
    started->literal_tree = literal_tree;
    started->failure = DECODE_OK;
    *state = started;
    return DECODE_OK;
}

void implode_end(ImplodeState *state)
{
    free(state);
}

// APPNOTE gives the longest codes the smallest values, each length's codes
// falling as the symbols rise. For a complete code that is the canonical code
// of the same lengths (shortest codes smallest, rising with the symbols)
// with every bit inverted. Codes are read from the lowest bit of each byte
// on, their first bit the highest.
static bool build_tree(ShannonFanoTree *tree, const uint8_t *lengths, unsigned symbols)
{
    memset(tree->count, 0, sizeof tree->count);
    for (unsigned symbol = 0; symbol < symbols; ++symbol)
        ++tree->count[lengths[symbol]];
    uint32_t covered = 0; // of the 2^16 16-bit patterns
    for (unsigned length = 1; length <= CODE_BITS_MAX; ++length)
        covered += static_cast<uint32_t>(tree->count[length]) << (CODE_BITS_MAX - length);
    if (covered != uint32_t{ 1 } << CODE_BITS_MAX)
        return false; // over-full, or a bit pattern that stands for nothing

    unsigned next_code[CODE_BITS_MAX + 1];
    unsigned next_sorted[CODE_BITS_MAX + 1];
    unsigned code = 0;
    unsigned sorted = 0;
    for (unsigned length = 1; length <= CODE_BITS_MAX; ++length) {
        next_code[length] = code;
        next_sorted[length] = sorted;
        code = (code + tree->count[length]) << 1;
        sorted += tree->count[length];
    }
    memset(tree->table, 0, sizeof tree->table);
    for (unsigned symbol = 0; symbol < symbols; ++symbol) {
        unsigned length = lengths[symbol];
        tree->sorted[next_sorted[length]++] = static_cast<uint8_t>(symbol);
        unsigned inverted = ~next_code[length]++;
        if (length > TABLE_BITS)
            continue;
        unsigned read = 0; // the code as it lies in the stream
        for (unsigned bit = 0; bit < length; ++bit)
            read |= ((inverted >> bit) & 1) << (length - 1 - bit);
        uint16_t entry = static_cast<uint16_t>(symbol | length << 8);
        for (unsigned index = read; index < (1u << TABLE_BITS); index += 1u << length)
            tree->table[index] = entry;
    }
    return true;
}

// The code at the bottom of `bits` that is longer than the table: its bits,
// inverted, walked as the canonical code.
static unsigned decode_long(const ShannonFanoTree *tree, uint64_t bits, unsigned *length)
{
    unsigned code = 0;
    unsigned first = 0; // the first canonical code of the length at hand
    unsigned index = 0; // its symbol's place in `sorted`
    for (unsigned bit_length = 1; bit_length <= CODE_BITS_MAX; ++bit_length) {
        code |= static_cast<unsigned>(~bits >> (bit_length - 1)) & 1;
        unsigned count = tree->count[bit_length];
        if (code - first < count) {
            *length = bit_length;
            return tree->sorted[index + code - first];
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    *length = CODE_BITS_MAX; // not reached: the tree's code is complete
    return 0;
}

static inline unsigned decode_symbol(const ShannonFanoTree *tree, uint64_t bits, unsigned *length)
{
    unsigned entry = tree->table[bits & ((1u << TABLE_BITS) - 1)];
    if (entry == 0)
        return decode_long(tree, bits, length);
    *length = entry >> 8;
    return entry & 0xff;
}

// A tree as stored: a count of bytes less one, then per byte the code length
// less one (low 4 bits) of as many symbols as the high 4 bits plus one say.
static DecodeResult read_tree(CodedInput *input, ShannonFanoTree *tree, unsigned symbols)
{
    uint8_t lengths[LITERALS];
    int taken = coded_byte(input);
    if (taken < 0)
        return coded_failure(taken);
    unsigned given = 0;
    for (int bytes = taken + 1; bytes > 0; --bytes) {
        taken = coded_byte(input);
        if (taken < 0)
            return coded_failure(taken);
        unsigned run = (static_cast<unsigned>(taken) >> 4) + 1;
        if (run > symbols - given)
            return DECODE_DAMAGED;
        memset(lengths + given, (taken & 0x0f) + 1, run);
        given += run;
    }
    if (given != symbols || !build_tree(tree, lengths, symbols))
        return DECODE_DAMAGED;
    return DECODE_OK;
}

static DecodeResult read_trees(ImplodeState *state, CodedInput *input)
{
    DecodeResult result = DECODE_OK;
    if (state->literal_tree)
        result = read_tree(input, &state->literals, LITERALS);
    if (result == DECODE_OK)
        result = read_tree(input, &state->lengths, LENGTH_CODES);
    if (result == DECODE_OK)
        result = read_tree(input, &state->distances, DISTANCE_CODES);
    return result;
}

// Byte by byte, where the input's piece runs out; past the input's end
// zero bits stand in, counted as padding.
static DecodeResult fill_bits(ImplodeState *state, CodedInput *input)
{
    while (state->bit_count <= 64 - 8) {
        int taken = coded_byte(input);
        if (taken == CODED_READ_FAILED)
            return DECODE_UNREADABLE;
        if (taken == CODED_END) {
            taken = 0;
            state->padding += 8;
        }
        state->bits |= static_cast<uint64_t>(taken) << state->bit_count;
        state->bit_count += 8;
    }
    return DECODE_OK;
}

static inline uint64_t load_little_endian(const unsigned char *bytes)
{
    uint64_t word = 0;
    for (int i = 7; i >= 0; --i)
        word = word << 8 | bytes[i];
    return word;
}

// Up to `out_end`, what is left of a match that did not fit before.
static unsigned char *copy_pending(ImplodeState *state, unsigned char *out, unsigned char *out_end)
{
    size_t from = static_cast<size_t>(out - state->window) - state->copy_distance;
    while (state->copy_left > 0 && out < out_end) {
        *out++ = state->window[from++ & (WINDOW - 1)];
        --state->copy_left;
    }
    return out;
}

// A match that fits before the window's end.
static inline void copy_window_match(unsigned char *window, unsigned char *out, size_t distance,
                                     size_t length)
{
    size_t at = static_cast<size_t>(out - window);
    if (distance > at) {
        // From behind the window's start, around its end.
        for (size_t from = at - distance; length > 0; --length)
            *out++ = window[from++ & (WINDOW - 1)];
        return;
    }
    copy_match(out, distance, length);
}

DecodeResult implode_next(ImplodeState *state, CodedInput *input, size_t wanted,
                          const unsigned char **data, size_t *length)
{
    if (state->failure != DECODE_OK)
        return state->failure;
    if (!state->trees_read) {
        state->failure = read_trees(state, input);
        if (state->failure != DECODE_OK)
            return state->failure;
        state->trees_read = true;
    }
    if (state->position == WINDOW)
        state->position = 0;
    unsigned char *start = state->window + state->position;
    size_t room = WINDOW - state->position;
    unsigned char *out_end = start + (wanted < room ? wanted : room);
    unsigned char *out = copy_pending(state, start, out_end);

    const unsigned low_bits = state->large_window ? 7 : 6;
    const unsigned match_min = state->literal_tree ? 3 : 2;
    const bool literal_tree = state->literal_tree;
    // In locals: any byte written through `out` might be the state's, which
    // would have it read again after every byte.
    uint64_t bits = state->bits;
    unsigned bit_count = state->bit_count;
    unsigned padding = state->padding;
    DecodeResult result = DECODE_OK;
    while (out < out_end) {
        if (bit_count < SYMBOL_BITS_MAX) {
            if (input->end - input->next >= 8) {
                bits |= load_little_endian(input->next) << bit_count;
                input->next += (63 - bit_count) >> 3;
                bit_count |= 56;
            } else {
                state->bits = bits;
                state->bit_count = bit_count;
                result = fill_bits(state, input);
                bits = state->bits;
                bit_count = state->bit_count;
                padding = state->padding;
                if (result != DECODE_OK)
                    break;
            }
        }
        unsigned used;
        unsigned code_length;
        if ((bits & 1) != 0) {
            unsigned literal;
            if (literal_tree) {
                literal = decode_symbol(&state->literals, bits >> 1, &code_length);
                used = 1 + code_length;
            } else {
                literal = static_cast<unsigned>(bits >> 1) & 0xff;
                used = 1 + 8;
            }
            if (used + padding > bit_count) {
                result = DECODE_DAMAGED;
                break;
            }
            bits >>= used;
            bit_count -= used;
            *out++ = static_cast<unsigned char>(literal);
            continue;
        }
        size_t distance = static_cast<size_t>(bits >> 1) & ((1u << low_bits) - 1);
        used = 1 + low_bits;
        distance |= decode_symbol(&state->distances, bits >> used, &code_length) << low_bits;
        ++distance;
        used += code_length;
        size_t match = decode_symbol(&state->lengths, bits >> used, &code_length);
        used += code_length;
        if (match == LENGTH_EXTRA) {
            match += static_cast<size_t>(bits >> used) & 0xff;
            used += 8;
        }
        match += match_min;
        if (used + padding > bit_count) {
            result = DECODE_DAMAGED;
            break;
        }
        bits >>= used;
        bit_count -= used;
        if (match <= static_cast<size_t>(out_end - out)) {
            copy_window_match(state->window, out, distance, match);
            out += match;
        } else {
            state->copy_left = match;
            state->copy_distance = distance;
            out = copy_pending(state, out, out_end);
        }
    }
    state->bits = bits;
    state->bit_count = bit_count;
    if (result != DECODE_OK) {
        state->failure = result;
        if (out == start)
            return result;
    }
    state->position = static_cast<size_t>(out - state->window);
    *data = start;
    *length = static_cast<size_t>(out - start);
    return DECODE_OK;
}
