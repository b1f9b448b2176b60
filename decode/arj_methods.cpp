#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "arj_methods.h"
#include "match_copy.h"

enum {
    WINDOW = 26624,     // how far back a match may reach
    THRESHOLD = 3,      // the shortest match
    MATCH_MAX = 256,
    LITERALS = 256,
    // Methods 1-3: the literal code holds the literals, then the lengths
    // 3..256; positions are coded as a slot (the width of the rest); the
    // literal code's lengths are themselves coded with the lengths code.
    CODE_COUNT = LITERALS + MATCH_MAX + 1 - THRESHOLD, // 510
    CODE_COUNT_BITS = 9,
    POSITION_SLOTS = 17,
    POSITION_COUNT_BITS = 5,
    LENGTH_CODES = 19,
    LENGTH_COUNT_BITS = 5,
    LENGTH_ZEROS_AFTER = 3, // after the third length of the lengths code, 2 bits of zeros
    LENGTH_MAX = 16,
    // Method 4: a length is 1 bits (at most 7) then as many bits; a position
    // is 1 bits (at most 4) then 9 bits more than that.
    FASTEST_LENGTH_ONES = 7,
    FASTEST_POSITION_ONES = 4,
    FASTEST_POSITION_BITS = 9,
    // Table look-ups: literal codes by their first 12 bits, the others by 8;
    // longer codes take the slow path.
    CODE_PRIMARY_BITS = 12,
    SHORT_PRIMARY_BITS = 8,
    // Decoded bytes: the window behind, room for several calls' bytes ahead,
    // and a match's worth past the last call's end.
    CHUNK = 16 * 1024,
    OUTPUT_CAPACITY = WINDOW + 4 * CHUNK + MATCH_MAX
};

// A primary entry is a symbol << 5 | its code's length, or LONG_CODE when
// the code is longer than the primary bits.
enum { ENTRY_LENGTH_MASK = 31, LONG_CODE = 31 };

// A canonical prefix code, as ARJ assigns them: shorter codes first, and
// within a length in the order of the symbols.
struct HuffmanCode {
    unsigned primary_bits;
    uint16_t *primary;
    uint16_t first[LENGTH_MAX + 1]; // each length's first code
    uint16_t count[LENGTH_MAX + 1]; // codes of each length
    uint16_t start[LENGTH_MAX + 1]; // where each length's symbols begin in `symbols`
    uint16_t symbols[CODE_COUNT];   // by length, then value
};

struct BitInput {
    uint64_t word;     // the next bits, from the high end; bits past `count` are 0
    unsigned count;
    unsigned padded;   // zero bits at the end of `count` that stand past the input's end
    bool read_failed;
};

struct ArjState {
    ArjMethod method;
    BitInput bits;
    uint64_t base;       // how many bytes of the stream precede output[0]
    size_t end;          // of the decoded bytes in `output`
    size_t handed;       // of those handed out
    uint32_t block_left; // codes left in the block (methods 1-3)
    HuffmanCode codes;
    HuffmanCode positions;
    HuffmanCode lengths;
    uint16_t code_table[1 << CODE_PRIMARY_BITS];
    uint16_t position_table[1 << SHORT_PRIMARY_BITS];
    uint16_t length_table[1 << SHORT_PRIMARY_BITS];
    unsigned char output[OUTPUT_CAPACITY + MATCH_COPY_SLACK];
};

DecodeResult arj_start(ArjState **state, ArjMethod method)
{
    ArjState *started = static_cast<ArjState *>(malloc(sizeof(ArjState)));
    if (started == nullptr)
        return DECODE_NO_MEMORY;
    started->method = method;
    started->bits = BitInput{ 0, 0, 0, false };
    started->base = 0;
    started->end = 0;
    started->handed = 0;
    started->block_left = 0;
    started->codes.primary_bits = CODE_PRIMARY_BITS;
    started->codes.primary = started->code_table;
    started->positions.primary_bits = SHORT_PRIMARY_BITS;
    started->positions.primary = started->position_table;
    started->lengths.primary_bits = SHORT_PRIMARY_BITS;
    started->lengths.primary = started->length_table;
    *state = started;
    return DECODE_OK;
}

void arj_end(ArjState *state)
{
    free(state);
}

static inline uint64_t load_high_first(const unsigned char *at)
{
    uint64_t word = 0;
    for (int i = 0; i < 8; ++i)
        word = word << 8 | at[i];
    return word;
}

// Tops the bits up to at least 56. Past the input's end it adds zero bytes
// and counts them, so that taking them can be told from taking real bits.
static inline void refill(BitInput *bits, CodedInput *input)
{
    if (input->end - input->next >= 8) {
        unsigned taken = (63 - bits->count) >> 3;
        bits->word |= load_high_first(input->next) >> bits->count;
        bits->count += taken * 8;
        bits->word &= ~(~uint64_t{ 0 } >> bits->count); // the part of a byte not taken
        input->next += taken;
        return;
    }
    while (bits->count < 56) {
        int byte = coded_byte(input);
        if (byte >= 0) {
            bits->word |= static_cast<uint64_t>(byte) << (56 - bits->count);
        } else {
            bits->read_failed = bits->read_failed || byte == CODED_READ_FAILED;
            bits->padded += 8;
        }
        bits->count += 8;
    }
}

static inline void consume(BitInput *bits, unsigned count)
{
    bits->word <<= count;
    bits->count -= count;
}

// The next `count` bits (0..16) as a number.
static inline unsigned take(BitInput *bits, unsigned count)
{
    unsigned value = static_cast<unsigned>((bits->word >> 1) >> (63 - count));
    consume(bits, count);
    return value;
}

// The 1 bits at the front, at most `most` of them.
static inline unsigned leading_ones(uint64_t word, unsigned most)
{
    return static_cast<unsigned>(__builtin_clzll(~word | uint64_t{ 1 } << (63 - most)));
}

// Have bits past the input's end been taken?
static inline bool overran(const BitInput *bits)
{
    return bits->padded > bits->count;
}

static DecodeResult overrun_result(const BitInput *bits)
{
    return bits->read_failed ? DECODE_UNREADABLE : DECODE_DAMAGED;
}

// A code of one symbol, which takes no bits.
static void single_code(HuffmanCode *code, unsigned symbol)
{
    size_t entries = size_t{ 1 } << code->primary_bits;
    for (size_t i = 0; i < entries; ++i)
        code->primary[i] = static_cast<uint16_t>(symbol << 5);
}

// Makes `code` from its symbols' code lengths (0 for a symbol not used):
// false when they make no complete prefix code, as a damaged head gives.
static bool build_code(HuffmanCode *code, const unsigned char *lengths, unsigned symbol_count)
{
    memset(code->count, 0, sizeof code->count);
    for (unsigned symbol = 0; symbol < symbol_count; ++symbol)
        ++code->count[lengths[symbol]];
    code->count[0] = 0;
    uint32_t space = 0;
    for (unsigned length = 1; length <= LENGTH_MAX; ++length)
        space += static_cast<uint32_t>(code->count[length]) << (LENGTH_MAX - length);
    if (space != uint32_t{ 1 } << LENGTH_MAX)
        return false;

    unsigned next_code = 0;
    unsigned next_start = 0;
    uint16_t place[LENGTH_MAX + 1];
    for (unsigned length = 1; length <= LENGTH_MAX; ++length) {
        code->first[length] = static_cast<uint16_t>(next_code);
        code->start[length] = place[length] = static_cast<uint16_t>(next_start);
        next_start += code->count[length];
        next_code = (next_code + code->count[length]) << 1;
    }
    for (unsigned symbol = 0; symbol < symbol_count; ++symbol)
        if (lengths[symbol] != 0)
            code->symbols[place[lengths[symbol]]++] = static_cast<uint16_t>(symbol);

    unsigned bits = code->primary_bits;
    for (size_t i = 0; i < size_t{ 1 } << bits; ++i)
        code->primary[i] = LONG_CODE;
    for (unsigned length = 1; length <= bits; ++length) {
        for (unsigned k = 0; k < code->count[length]; ++k) {
            unsigned symbol = code->symbols[code->start[length] + k];
            unsigned from = (code->first[length] + k) << (bits - length);
            unsigned to = from + (1u << (bits - length));
            for (unsigned i = from; i < to; ++i)
                code->primary[i] = static_cast<uint16_t>(symbol << 5 | length);
        }
    }
    return true;
}

// A code longer than the primary bits, found length by length.
static unsigned decode_long(const HuffmanCode *code, BitInput *bits)
{
    unsigned next = static_cast<unsigned>(bits->word >> 48);
    for (unsigned length = code->primary_bits + 1; length <= LENGTH_MAX; ++length) {
        unsigned index = (next >> (LENGTH_MAX - length)) - code->first[length];
        if (index < code->count[length]) {
            consume(bits, length);
            return code->symbols[code->start[length] + index];
        }
    }
    return 0; // not reached: a complete code has ended within 16 bits
}

// Needs 16 bits in `bits`.
static inline unsigned decode_symbol(const HuffmanCode *code, BitInput *bits)
{
    unsigned entry = code->primary[bits->word >> (64 - code->primary_bits)];
    unsigned length = entry & ENTRY_LENGTH_MASK;
    if (length == LONG_CODE)
        return decode_long(code, bits);
    consume(bits, length);
    return entry >> 5;
}

// A code's head: how many lengths follow, in `count_bits` bits. A count of
// 0 makes a code of the one symbol the next `count_bits` name. DECODE_OK
// with `*given`, or DECODE_DAMAGED.
static DecodeResult read_code_head(BitInput *bits, CodedInput *input, HuffmanCode *code,
                                   unsigned symbol_count, unsigned count_bits, unsigned *given)
{
    refill(bits, input);
    *given = take(bits, count_bits);
    if (*given > symbol_count)
        return DECODE_DAMAGED;
    if (*given != 0)
        return DECODE_OK;
    unsigned only = take(bits, count_bits);
    if (overran(bits))
        return overrun_result(bits);
    if (only >= symbol_count)
        return DECODE_DAMAGED;
    single_code(code, only);
    return DECODE_OK;
}

// A code whose lengths come as 3 bits each, 7 and up as 7 plus a run of 1
// bits ended by a 0; after the `zeros_after`th length (0: none), 2 bits
// count zero lengths that follow.
static DecodeResult read_short_code(BitInput *bits, CodedInput *input, HuffmanCode *code,
                                    unsigned symbol_count, unsigned count_bits,
                                    unsigned zeros_after)
{
    unsigned given = 0;
    DecodeResult result = read_code_head(bits, input, code, symbol_count, count_bits, &given);
    if (result != DECODE_OK || given == 0)
        return result;
    unsigned char lengths[LENGTH_CODES] = {};
    unsigned i = 0;
    while (i < given) {
        refill(bits, input);
        unsigned length = static_cast<unsigned>(bits->word >> 61);
        if (length == 7) {
            unsigned ones = leading_ones(bits->word << 3, LENGTH_MAX - 7 + 1);
            length += ones;
            if (length > LENGTH_MAX)
                return DECODE_DAMAGED;
            consume(bits, 3 + ones + 1);
        } else {
            consume(bits, 3);
        }
        lengths[i++] = static_cast<unsigned char>(length);
        if (i == zeros_after) {
            unsigned zeros = take(bits, 2);
            if (zeros > symbol_count - i)
                return DECODE_DAMAGED;
            i += zeros;
        }
    }
    if (overran(bits))
        return overrun_result(bits);
    return build_code(code, lengths, symbol_count) ? DECODE_OK : DECODE_DAMAGED;
}

// The literal code, its lengths coded with the lengths code: symbols 0-2
// are runs of zero lengths (1, 3-18 and 20-531 long), the others length + 2.
static DecodeResult read_literal_code(ArjState *state, CodedInput *input)
{
    BitInput *bits = &state->bits;
    unsigned given = 0;
    DecodeResult result = read_code_head(bits, input, &state->codes, CODE_COUNT, CODE_COUNT_BITS,
                                         &given);
    if (result != DECODE_OK || given == 0)
        return result;
    unsigned char lengths[CODE_COUNT] = {};
    unsigned i = 0;
    while (i < given) {
        refill(bits, input);
        unsigned symbol = decode_symbol(&state->lengths, bits);
        if (symbol > 2) {
            lengths[i++] = static_cast<unsigned char>(symbol - 2);
            continue;
        }
        unsigned zeros = symbol == 0 ? 1 : symbol == 1 ? take(bits, 4) + 3 : take(bits, CODE_COUNT_BITS) + 20;
        if (zeros > CODE_COUNT - i)
            return DECODE_DAMAGED;
        i += zeros;
    }
    if (overran(bits))
        return overrun_result(bits);
    return build_code(&state->codes, lengths, CODE_COUNT) ? DECODE_OK : DECODE_DAMAGED;
}

// A block's head: how many codes it holds (0 stands for 65,536), then its
// three codes.
static DecodeResult read_block_head(ArjState *state, CodedInput *input)
{
    BitInput *bits = &state->bits;
    refill(bits, input);
    unsigned size = take(bits, 16);
    state->block_left = size != 0 ? size : 1u << 16;
    DecodeResult result = read_short_code(bits, input, &state->lengths, LENGTH_CODES,
                                          LENGTH_COUNT_BITS, LENGTH_ZEROS_AFTER);
    if (result == DECODE_OK)
        result = read_literal_code(state, input);
    if (result == DECODE_OK)
        result = read_short_code(bits, input, &state->positions, POSITION_SLOTS,
                                 POSITION_COUNT_BITS, 0);
    return result;
}

// One code of the stream: a literal (`length` 0) or a match.
struct StreamCode {
    unsigned length;
    unsigned value; // the literal, or the match's distance
};

static inline DecodeResult next_compressed(ArjState *state, CodedInput *input, StreamCode *code)
{
    BitInput *bits = &state->bits;
    if (state->block_left == 0) {
        DecodeResult result = read_block_head(state, input);
        if (result != DECODE_OK)
            return result;
    }
    --state->block_left;
    refill(bits, input);
    unsigned symbol = decode_symbol(&state->codes, bits);
    if (symbol < LITERALS) {
        *code = StreamCode{ 0, symbol };
        return DECODE_OK;
    }
    unsigned slot = decode_symbol(&state->positions, bits);
    unsigned distance = slot < 2 ? slot + 1 : (1u << (slot - 1)) + take(bits, slot - 1) + 1;
    *code = StreamCode{ symbol - (LITERALS - THRESHOLD), distance };
    return DECODE_OK;
}

static inline void next_fastest(BitInput *bits, CodedInput *input, StreamCode *code)
{
    refill(bits, input);
    unsigned ones = leading_ones(bits->word, FASTEST_LENGTH_ONES);
    consume(bits, ones + (ones < FASTEST_LENGTH_ONES));
    unsigned length_code = (1u << ones) - 1 + take(bits, ones);
    if (length_code == 0) {
        *code = StreamCode{ 0, take(bits, 8) };
        return;
    }
    ones = leading_ones(bits->word, FASTEST_POSITION_ONES);
    consume(bits, ones + (ones < FASTEST_POSITION_ONES));
    unsigned distance = (((1u << ones) - 1) << FASTEST_POSITION_BITS)
                      + take(bits, FASTEST_POSITION_BITS + ones) + 1;
    *code = StreamCode{ length_code + THRESHOLD - 1, distance };
}

// Decodes until `target` bytes lie in the output (a match may end past it).
static DecodeResult decode(ArjState *state, CodedInput *input, size_t target)
{
    BitInput *bits = &state->bits;
    unsigned char *output = state->output;
    size_t end = state->end;
    while (end < target) {
        StreamCode code;
        if (state->method == ARJ_FASTEST) {
            next_fastest(bits, input, &code);
        } else {
            DecodeResult result = next_compressed(state, input, &code);
            if (result != DECODE_OK)
                return result;
        }
        if (overran(bits))
            return overrun_result(bits);
        if (code.length == 0) {
            output[end++] = static_cast<unsigned char>(code.value);
            continue;
        }
        // A match that reaches before the stream's first byte or past the window.
        if (code.value > WINDOW || code.value > state->base + end)
            return DECODE_DAMAGED;
        copy_match(output + end, code.value, code.length);
        end += code.length;
    }
    state->end = end;
    return DECODE_OK;
}

// Drops what lies more than a window behind, to make room ahead.
static void slide(ArjState *state)
{
    size_t dropped = state->end - WINDOW;
    memmove(state->output, state->output + dropped, WINDOW);
    state->end -= dropped;
    state->handed -= dropped;
    state->base += dropped;
}

DecodeResult arj_next(ArjState *state, CodedInput *input, size_t wanted, const unsigned char **data,
                      size_t *length)
{
    if (state->handed == state->end) {
        if (state->end + CHUNK + MATCH_MAX > OUTPUT_CAPACITY)
            slide(state);
        size_t target = state->end + (wanted < CHUNK ? wanted : size_t{ CHUNK });
        DecodeResult result = decode(state, input, target);
        if (result != DECODE_OK)
            return result;
    }
    size_t ready = state->end - state->handed;
    *length = ready < wanted ? ready : wanted;
    *data = state->output + state->handed;
    state->handed += *length;
    return DECODE_OK;
}
