#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "deflate.h"
#include "match_copy.h"

enum {
    HISTORY = 64 * 1024,           // the farthest a match reaches back (Deflate's: half)
    WINDOW = HISTORY + 192 * 1024, // the history and room for what is decoded next
    LONGEST_CODE = 15,
    LITLEN_SYMBOLS = 288,
    DISTANCE_SYMBOLS = 32,
    LENGTH_SYMBOLS = 19,           // the code that codes the other two codes' lengths
    LITLEN_ROOT = 10,              // index bits of each code's first table
    DISTANCE_ROOT = 8,
    LENGTH_ROOT = 7,               // its longest code: no subtables
    // A complete code has two codes at least under each subtable, and a
    // subtable has 2^(15 - root) entries at most.
    LITLEN_TABLE = (1 << LITLEN_ROOT) + LITLEN_SYMBOLS / 2 * (1 << (LONGEST_CODE - LITLEN_ROOT)),
    DISTANCE_TABLE = (1 << DISTANCE_ROOT)
                     + DISTANCE_SYMBOLS / 2 * (1 << (LONGEST_CODE - DISTANCE_ROOT))
};

// A table entry: the bits its code takes (low byte), its kind (next byte)
// and its value (high half). Kinds 0..16: a length or a distance with that
// many extra bits, the value its base (or a code length symbol, kind 0).
enum {
    KIND_LITERAL = 0x20,
    KIND_END = 0x21,
    KIND_INVALID = 0x22,  // no code, or a symbol no stream may use
    KIND_SUBTABLE = 0x40  // | the subtable's index bits; the value is where it starts
};

enum CodeRole { CODE_LENGTHS, CODE_LITLEN, CODE_DISTANCE };

enum Mode { MODE_HEADER, MODE_STORED, MODE_CODED, MODE_DONE };

// Where the variants part.
struct VariantRules {
    unsigned longest_base;      // length code 285's length, or its base
    unsigned longest_extra;     // the extra bits it takes
    unsigned distance_symbols;  // codes below this are distances; a dynamic block declares no more
    bool lone_litlen_code;      // a literal/length code of one code of one bit is allowed
};

// By DeflateVariant. Deflate's distance codes 0..29 reach 32768 at most, so
// no match reaches farther back; zlib, which Deflate is measured by, refuses
// a block that declares codes 30 and 31, and takes a lone one-bit
// literal/length code as it does a lone distance code.
static const VariantRules VARIANT_RULES[] = {
    { 258, 0, 30, true },               // DEFLATE_PLAIN
    { 3, 16, DISTANCE_SYMBOLS, false }, // DEFLATE_64
};

struct DeflateState {
    const VariantRules *rules;  // the variant's
    uint64_t bits;          // taken from the input, the next bit lowest
    unsigned count;         // how many of them count
    unsigned padding;       // zero bits past the input's end, the highest of `count`
    // Why the input ended early: DECODE_DAMAGED or DECODE_UNREADABLE.
    DecodeResult input_failure;
    DecodeResult failure;   // DECODE_OK, or the answer from now on
    Mode mode;
    bool final_block;
    unsigned stored_left;
    size_t match_left;      // of a match cut at the end of the bytes asked for
    size_t match_distance;
    size_t position;        // in `window`; every byte before it is history
    uint32_t litlen[LITLEN_TABLE];
    uint32_t distance[DISTANCE_TABLE];
    unsigned char window[WINDOW + MATCH_COPY_SLACK];
};

// Codes 257..284; code 285 is the variant's (VariantRules).
static const uint16_t LENGTH_BASE[28] = { 3,  4,  5,  6,  7,  8,  9,  10, 11,  13,
                                          15, 17, 19, 23, 27, 31, 35, 43, 51,  59,
                                          67, 83, 99, 115, 131, 163, 195, 227 };
static const unsigned char LENGTH_EXTRA[28] = { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                                2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5 };
// Codes 0..31; Deflate64 adds the last two, 14 extra bits each.
static const uint16_t DISTANCE_BASE[DISTANCE_SYMBOLS] = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,    33,
    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025,  1537,
    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153
};
// The order a dynamic block's header gives the lengths of the length code in.
static const unsigned char LENGTH_ORDER[LENGTH_SYMBOLS] = { 16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                            11, 4,  12, 3, 13, 2, 14, 1, 15 };

static inline uint32_t table_entry(unsigned bits, unsigned kind, unsigned value)
{
    return bits | kind << 8 | value << 16;
}
static inline unsigned entry_bits(uint32_t entry) { return entry & 0xff; }
static inline unsigned entry_kind(uint32_t entry) { return (entry >> 8) & 0xff; }
static inline unsigned entry_value(uint32_t entry) { return entry >> 16; }

static uint32_t symbol_entry(CodeRole role, const VariantRules *rules, unsigned length,
                             unsigned symbol)
{
    if (role == CODE_LENGTHS)
        return table_entry(length, 0, symbol);
    if (role == CODE_DISTANCE) {
        if (symbol >= rules->distance_symbols)
            return table_entry(length, KIND_INVALID, 0);
        return table_entry(length, symbol < 4 ? 0 : symbol / 2 - 1, DISTANCE_BASE[symbol]);
    }
    if (symbol < 256)
        return table_entry(length, KIND_LITERAL, symbol);
    if (symbol == 256)
        return table_entry(length, KIND_END, 0);
    if (symbol < 285)
        return table_entry(length, LENGTH_EXTRA[symbol - 257], LENGTH_BASE[symbol - 257]);
    if (symbol == 285)
        return table_entry(length, rules->longest_extra, rules->longest_base);
    return table_entry(length, KIND_INVALID, 0);
}

// The low `length` bits of `code` in reverse order (codes are sent most
// significant bit first, and read from the lowest bit of each byte).
static unsigned reversed(unsigned code, unsigned length)
{
    code = (code & 0x5555) << 1 | (code >> 1 & 0x5555);
    code = (code & 0x3333) << 2 | (code >> 2 & 0x3333);
    code = (code & 0x0F0F) << 4 | (code >> 4 & 0x0F0F);
    code = (code & 0x00FF) << 8 | (code >> 8 & 0x00FF);
    return code >> (16 - length);
}

// Fills `table` for the canonical code of `lengths[0..symbols)`: false when
// they make no prefix code. Only a distance code may leave codes unused (and
// a literal/length code, where the variant allows), and only as the format
// allows: one code of one bit, or none at all.
static bool build_table(uint32_t *table, unsigned root, CodeRole role, const VariantRules *rules,
                        const unsigned char *lengths, unsigned symbols)
{
    unsigned counts[LONGEST_CODE + 1] = { 0 };
    for (unsigned symbol = 0; symbol < symbols; ++symbol)
        ++counts[lengths[symbol]];
    counts[0] = 0;
    int left = 1;
    unsigned used = 0, longest = 0;
    for (unsigned length = 1; length <= LONGEST_CODE; ++length) {
        left = left * 2 - static_cast<int>(counts[length]);
        if (left < 0)
            return false;
        if (counts[length] != 0)
            longest = length;
        used += counts[length];
    }
    bool may_leave_unused = role == CODE_DISTANCE || (role == CODE_LITLEN && rules->lone_litlen_code);
    if (left > 0 && !(may_leave_unused && (used == 0 || (used == 1 && longest == 1))))
        return false;

    unsigned next_code[LONGEST_CODE + 1];
    unsigned code = 0;
    for (unsigned length = 1; length <= LONGEST_CODE; ++length) {
        code = (code + counts[length - 1]) << 1;
        next_code[length] = code;
    }
    // Symbols in the order of their codes: by length, then by value.
    unsigned first_of_length[LONGEST_CODE + 1];
    first_of_length[1] = 0;
    for (unsigned length = 1; length < LONGEST_CODE; ++length)
        first_of_length[length + 1] = first_of_length[length] + counts[length];
    unsigned short sorted[LITLEN_SYMBOLS];
    for (unsigned symbol = 0; symbol < symbols; ++symbol)
        if (lengths[symbol] != 0)
            sorted[first_of_length[lengths[symbol]]++] = static_cast<unsigned short>(symbol);

    unsigned root_size = 1u << root;
    for (unsigned i = 0; i < root_size; ++i)
        table[i] = table_entry(0, KIND_INVALID, 0);
    // Codes longer than the root share a subtable per root prefix; in code
    // order those sharing one come together.
    unsigned sub_bits = longest > root ? longest - root : 0;
    unsigned next_subtable = root_size;
    unsigned subtable = 0;
    unsigned prefix = root_size; // none yet
    for (unsigned i = 0; i < used; ++i) {
        unsigned symbol = sorted[i];
        unsigned length = lengths[symbol];
        unsigned turned = reversed(next_code[length]++, length);
        uint32_t entry = symbol_entry(role, rules, length, symbol);
        if (length <= root) {
            for (unsigned at = turned; at < root_size; at += 1u << length)
                table[at] = entry;
            continue;
        }
        if ((turned & (root_size - 1)) != prefix) {
            prefix = turned & (root_size - 1);
            subtable = next_subtable;
            next_subtable += 1u << sub_bits;
            table[prefix] = table_entry(root, KIND_SUBTABLE | sub_bits, subtable);
        }
        for (unsigned at = turned >> root; at < 1u << sub_bits; at += 1u << (length - root))
            table[subtable + at] = entry;
    }
    return true;
}

static inline uint64_t little_endian64(const unsigned char *bytes)
{
    uint64_t value;
    memcpy(&value, bytes, sizeof value);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    value = __builtin_bswap64(value);
#endif
    return value;
}

// Past the input's end zero bits are taken and counted as padding: the
// stream is cut short only if one of them is used.
static void refill_slowly(DeflateState *state, CodedInput *input)
{
    while (state->count < 56) {
        int taken = coded_byte(input);
        if (taken < 0) {
            if (state->padding == 0)
                state->input_failure = coded_failure(taken);
            state->padding += 8;
            taken = 0;
        }
        state->bits |= static_cast<uint64_t>(taken) << state->count;
        state->count += 8;
    }
}

// 56 bits at least in the buffer. Eight bytes are loaded at once; the bits
// above `count` are then the input's next ones, loaded again later.
static inline void refill(DeflateState *state, CodedInput *input)
{
    if (input->end - input->next >= 8) {
        state->bits |= little_endian64(input->next) << state->count;
        input->next += (63 - state->count) >> 3;
        state->count |= 56;
        return;
    }
    refill_slowly(state, input);
}

static inline unsigned take_bits(DeflateState *state, unsigned count)
{
    unsigned value = static_cast<unsigned>(state->bits & ((uint64_t{ 1 } << count) - 1));
    state->bits >>= count;
    state->count -= count;
    return value;
}

static inline uint32_t decode_symbol(const DeflateState *state, const uint32_t *table,
                                     unsigned root)
{
    uint32_t entry = table[state->bits & ((1u << root) - 1)];
    unsigned kind = entry_kind(entry);
    if (kind & KIND_SUBTABLE)
        entry = table[entry_value(entry)
                      + ((state->bits >> root) & ((1u << (kind & ~KIND_SUBTABLE)) - 1))];
    return entry;
}

static inline bool overran(const DeflateState *state)
{
    return state->count < state->padding;
}

// The answer for bad input: cut short if padding was used, else damaged.
// Headers need no check of their own: what padding decodes to is caught
// where bytes come out (copy_stored, the end of decode_codes) if not before.
static DecodeResult failed(const DeflateState *state)
{
    return overran(state) ? state->input_failure : DECODE_DAMAGED;
}

static DecodeResult start_fixed_block(DeflateState *state)
{
    unsigned char lengths[LITLEN_SYMBOLS];
    memset(lengths, 8, 144);
    memset(lengths + 144, 9, 112);
    memset(lengths + 256, 7, 24);
    memset(lengths + 280, 8, 8);
    build_table(state->litlen, LITLEN_ROOT, CODE_LITLEN, state->rules, lengths, LITLEN_SYMBOLS);
    memset(lengths, 5, DISTANCE_SYMBOLS);
    build_table(state->distance, DISTANCE_ROOT, CODE_DISTANCE, state->rules, lengths,
                DISTANCE_SYMBOLS);
    state->mode = MODE_CODED;
    return DECODE_OK;
}

static DecodeResult start_dynamic_block(DeflateState *state, CodedInput *input)
{
    refill(state, input);
    unsigned litlen_count = take_bits(state, 5) + 257;
    unsigned distance_count = take_bits(state, 5) + 1;
    unsigned length_count = take_bits(state, 4) + 4;
    if (litlen_count > 286 || distance_count > state->rules->distance_symbols)
        return failed(state);
    unsigned char lengths[LENGTH_SYMBOLS] = { 0 };
    for (unsigned i = 0; i < length_count; ++i) {
        refill(state, input);
        lengths[LENGTH_ORDER[i]] = static_cast<unsigned char>(take_bits(state, 3));
    }
    // The length code's table lives where the literal/length code's will.
    if (!build_table(state->litlen, LENGTH_ROOT, CODE_LENGTHS, state->rules, lengths,
                     LENGTH_SYMBOLS))
        return failed(state);

    unsigned total = litlen_count + distance_count;
    unsigned char code_lengths[LITLEN_SYMBOLS + DISTANCE_SYMBOLS];
    for (unsigned i = 0; i < total;) {
        refill(state, input);
        uint32_t entry = decode_symbol(state, state->litlen, LENGTH_ROOT);
        take_bits(state, entry_bits(entry));
        unsigned symbol = entry_value(entry);
        if (symbol < 16) {
            code_lengths[i++] = static_cast<unsigned char>(symbol);
            continue;
        }
        unsigned char repeated = 0;
        unsigned times;
        if (symbol == 16) {
            if (i == 0)
                return failed(state);
            repeated = code_lengths[i - 1];
            times = 3 + take_bits(state, 2);
        } else if (symbol == 17) {
            times = 3 + take_bits(state, 3);
        } else {
            times = 11 + take_bits(state, 7);
        }
        if (times > total - i)
            return failed(state);
        memset(code_lengths + i, repeated, times);
        i += times;
    }
    // Without an end-of-block code the block could not end.
    if (code_lengths[256] == 0
        || !build_table(state->litlen, LITLEN_ROOT, CODE_LITLEN, state->rules, code_lengths,
                        litlen_count)
        || !build_table(state->distance, DISTANCE_ROOT, CODE_DISTANCE, state->rules,
                        code_lengths + litlen_count, distance_count))
        return failed(state);
    state->mode = MODE_CODED;
    return DECODE_OK;
}

static DecodeResult start_stored_block(DeflateState *state, CodedInput *input)
{
    take_bits(state, state->count & 7);
    refill(state, input);
    unsigned length = take_bits(state, 16);
    unsigned complement = take_bits(state, 16);
    if (length != (~complement & 0xffff))
        return failed(state);
    state->stored_left = length;
    state->mode = MODE_STORED;
    return DECODE_OK;
}

static DecodeResult start_block(DeflateState *state, CodedInput *input)
{
    refill(state, input);
    state->final_block = take_bits(state, 1) != 0;
    unsigned type = take_bits(state, 2);
    switch (type) {
    case 0:
        return start_stored_block(state, input);
    case 1:
        return start_fixed_block(state);
    case 2:
        return start_dynamic_block(state, input);
    }
    return failed(state);
}

static void end_block(DeflateState *state)
{
    state->mode = state->final_block ? MODE_DONE : MODE_HEADER;
}

// A stored block's bytes up to `target`: first those left in the bit
// buffer (its bits are byte-aligned here), then straight from the input.
static DecodeResult copy_stored(DeflateState *state, CodedInput *input, size_t target)
{
    while (state->stored_left > 0 && state->position < target) {
        if (state->count >= 8) {
            state->window[state->position++] = static_cast<unsigned char>(take_bits(state, 8));
            --state->stored_left;
            if (overran(state))
                return failed(state);
            continue;
        }
        state->bits = 0; // what lay above `count` is read again from the input
        size_t wanted = target - state->position;
        if (wanted > state->stored_left)
            wanted = state->stored_left;
        const unsigned char *bytes = nullptr;
        long taken = coded_take(input, wanted, &bytes);
        if (taken < 0)
            return coded_failure(static_cast<int>(taken));
        size_t piece = static_cast<size_t>(taken);
        memcpy(state->window + state->position, bytes, piece);
        state->position += piece;
        state->stored_left -= static_cast<unsigned>(piece);
    }
    if (state->stored_left == 0)
        end_block(state);
    return DECODE_OK;
}

static void copy_match_upto(DeflateState *state, size_t distance, size_t length, size_t target)
{
    size_t room = target - state->position;
    size_t now = length < room ? length : room;
    copy_match(state->window + state->position, distance, now);
    state->position += now;
    state->match_left = length - now;
    state->match_distance = distance;
}

// A fixed or dynamic block's codes, up to `target` or the block's end.
static DecodeResult decode_codes(DeflateState *state, CodedInput *input, size_t target)
{
    if (state->match_left > 0)
        copy_match_upto(state, state->match_distance, state->match_left, target);
    while (state->position < target) {
        refill(state, input);
        uint32_t entry = decode_symbol(state, state->litlen, LITLEN_ROOT);
        take_bits(state, entry_bits(entry));
        unsigned kind = entry_kind(entry);
        if (kind == KIND_LITERAL) {
            state->window[state->position++] = static_cast<unsigned char>(entry_value(entry));
            continue;
        }
        if (kind == KIND_END) {
            end_block(state);
            break;
        }
        if (kind == KIND_INVALID)
            return failed(state);
        size_t length = entry_value(entry) + take_bits(state, kind);
        refill(state, input);
        entry = decode_symbol(state, state->distance, DISTANCE_ROOT);
        take_bits(state, entry_bits(entry));
        kind = entry_kind(entry);
        if (kind == KIND_INVALID)
            return failed(state);
        size_t distance = entry_value(entry) + take_bits(state, kind);
        if (distance > state->position)
            return failed(state); // before the stream's first byte
        copy_match_upto(state, distance, length, target);
    }
    return overran(state) ? state->input_failure : DECODE_OK;
}

DecodeResult deflate_start(DeflateState **state, DeflateVariant variant)
{
    DeflateState *started = static_cast<DeflateState *>(malloc(sizeof(DeflateState)));
    if (started == nullptr)
        return DECODE_NO_MEMORY;
    started->rules = &VARIANT_RULES[variant];
    started->bits = 0;
    started->count = 0;
    started->padding = 0;
    started->input_failure = DECODE_DAMAGED;
    started->failure = DECODE_OK;
    started->mode = MODE_HEADER;
    started->final_block = false;
    started->stored_left = 0;
    started->match_left = 0;
    started->match_distance = 0;
    started->position = 0;
    *state = started;
    return DECODE_OK;
}

DecodeResult deflate_next(DeflateState *state, CodedInput *input, size_t wanted,
                          const unsigned char **data, size_t *length)
{
    if (state->failure != DECODE_OK)
        return state->failure;
    if (WINDOW - state->position < wanted && state->position > HISTORY) {
        memmove(state->window, state->window + state->position - HISTORY, HISTORY);
        state->position = HISTORY;
    }
    size_t start = state->position;
    size_t room = WINDOW - start;
    size_t target = start + (wanted < room ? wanted : room);
    while (state->position < target && state->mode != MODE_DONE) {
        DecodeResult result = DECODE_OK;
        switch (state->mode) {
        case MODE_HEADER:
            result = start_block(state, input);
            break;
        case MODE_STORED:
            result = copy_stored(state, input, target);
            break;
        case MODE_CODED:
            result = decode_codes(state, input, target);
            break;
        case MODE_DONE:
            break;
        }
        if (result != DECODE_OK) {
            state->failure = result;
            return result;
        }
    }
    if (state->position == start)
        return DECODE_END;
    *data = state->window + start;
    *length = state->position - start;
    return DECODE_OK;
}

void deflate_end(DeflateState *state)
{
    free(state);
}
