#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "ppmd7.h"
#include "ppmd7_memory.h"
#include "range_decoder.h"

// The model over its memory (ppmd7_memory.h), and the decoding of a symbol
// in it: in the longest context first, escaping to shorter ones with the
// symbols already ruled out masked.
enum {
    OUT_PIECE = 16 * 1024, // the most decoded at a time
    MIN_ORDER = 2,
    MAX_ORDER = 64,
    MIN_MEMORY = 1 << 11,
    UNIT = PPMD7_UNIT,
    STATE = 6,
    MAX_FREQ = 124,
    INT_BITS = 7,
    PERIOD_BITS = 7,
    BIN_SCALE = 1 << (INT_BITS + PERIOD_BITS),
    SEE_ROWS = 25,
    SEE_COLUMNS = 16,
    SYMBOLS = 256
};

// A context (12 bytes at its offset): its number of states, the sum of their
// frequencies and the escape's, its states and the context one shorter. One
// with a single state keeps it in place of the sum and the states.
enum { CONTEXT_STATS = 0, CONTEXT_SUMM = 2, CONTEXT_STATES = 4, CONTEXT_SUFFIX = 8, ONE_STATE = 2 };
// A state (6 bytes): its symbol, its frequency, and what follows it: the
// context one longer, or where in the text it was last seen.
enum { STATE_SYMBOL = 0, STATE_FREQ = 1, STATE_SUCCESSOR = 2 };

// Secondary escape estimation: an adaptive estimate of the escape's
// frequency for contexts alike in size and history.
struct See {
    uint16_t summ;
    uint8_t shift;
    uint8_t count;
};

struct Ppmd7State {
    RangeDecoder coder;
    bool coder_started;
    DecodeResult result;        // DECODE_OK until the stream ended or failed
    Ppmd7Memory memory;
    unsigned max_order;
    uint32_t min_context;       // the context the next symbol is decoded in
    uint32_t max_context;       // the longest context of the last symbol
    uint32_t found_state;       // the last symbol's state
    unsigned order_fall;        // how far below the longest order the model stands
    unsigned init_escape;       // the escape a context's second state starts with
    unsigned prev_success;      // the last symbol was its context's likeliest
    unsigned hi_bits_flag;      // the last symbol was 0x40 or above (8)
    int32_t run_length;         // symbols found at once in a row, from below 0
    int32_t init_run_length;
    uint8_t stats_index[SYMBOLS];      // a count of states to its row of `see`
    uint8_t stats_bin_index[SYMBOLS];  // a suffix's count of states to a column of `bin_summ`
    uint8_t hi_bits[SYMBOLS];          // 8 for symbols 0x40 and above
    See dummy_see;              // for contexts of all 256 symbols
    See see[SEE_ROWS][SEE_COLUMNS];
    uint16_t bin_summ[128][64]; // the escape's probability in contexts of one state
    // The symbols an escape has ruled out: those marked with the current
    // generation, so that a new escape need not clear them all.
    uint8_t masked[SYMBOLS];
    uint8_t generation;

    unsigned char out[OUT_PIECE];
};

// The escape frequency a context of one state passes on to its first
// successor, by its escape's probability.
static const uint8_t EXP_ESCAPE[16] = { 25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2 };
static const uint16_t INIT_BIN_ESCAPE[8] = { 0x3CDD, 0x1F3F, 0x59BF, 0x48F3,
                                             0x64A1, 0x5ABC, 0x6632, 0x6051 };

static unsigned get16(const Ppmd7State *p, uint32_t at) { return ppmd7_get16(&p->memory, at); }
static void set16(Ppmd7State *p, uint32_t at, unsigned value) { ppmd7_set16(&p->memory, at, value); }
static uint32_t get32(const Ppmd7State *p, uint32_t at) { return ppmd7_get32(&p->memory, at); }
static void set32(Ppmd7State *p, uint32_t at, uint32_t value) { ppmd7_set32(&p->memory, at, value); }

static unsigned num_stats(const Ppmd7State *p, uint32_t c) { return get16(p, c + CONTEXT_STATS); }
static unsigned summ_freq(const Ppmd7State *p, uint32_t c) { return get16(p, c + CONTEXT_SUMM); }
static uint32_t stats(const Ppmd7State *p, uint32_t c) { return get32(p, c + CONTEXT_STATES); }
static uint32_t suffix(const Ppmd7State *p, uint32_t c) { return get32(p, c + CONTEXT_SUFFIX); }
static unsigned symbol(const Ppmd7State *p, uint32_t s) { return p->memory.bytes[s + STATE_SYMBOL]; }
static unsigned freq(const Ppmd7State *p, uint32_t s) { return p->memory.bytes[s + STATE_FREQ]; }
static uint32_t successor(const Ppmd7State *p, uint32_t s) { return get32(p, s + STATE_SUCCESSOR); }

static void set_freq(Ppmd7State *p, uint32_t s, unsigned value)
{
    p->memory.bytes[s + STATE_FREQ] = static_cast<unsigned char>(value);
}

static void set_state(Ppmd7State *p, uint32_t s, unsigned sym, unsigned f, uint32_t next)
{
    p->memory.bytes[s + STATE_SYMBOL] = static_cast<unsigned char>(sym);
    set_freq(p, s, f);
    set32(p, s + STATE_SUCCESSOR, next);
}

// States never overlap one another: copies of 6 bytes the compiler inlines.
static void swap_states(Ppmd7State *p, uint32_t a, uint32_t b)
{
    unsigned char held[STATE];
    memcpy(held, p->memory.bytes + a, STATE);
    memcpy(p->memory.bytes + a, p->memory.bytes + b, STATE);
    memcpy(p->memory.bytes + b, held, STATE);
}

static void copy_state(Ppmd7State *p, uint32_t to, uint32_t from)
{
    memcpy(p->memory.bytes + to, p->memory.bytes + from, STATE);
}

// The model.

// Empties the memory: a root context of all 256 symbols, once each, and the
// estimates as they start.
static void restart_model(Ppmd7State *p)
{
    ppmd7_memory_reset(&p->memory);

    p->order_fall = p->max_order;
    p->run_length = p->init_run_length = -static_cast<int32_t>(p->max_order < 12 ? p->max_order : 12) - 1;
    p->prev_success = 0;

    // The root and its states from the empty room's two ends.
    p->min_context = p->max_context = p->memory.high_unit -= UNIT;
    set32(p, p->min_context + CONTEXT_SUFFIX, 0);
    set16(p, p->min_context + CONTEXT_STATS, SYMBOLS);
    set16(p, p->min_context + CONTEXT_SUMM, SYMBOLS + 1);
    p->found_state = p->memory.low_unit;
    set32(p, p->min_context + CONTEXT_STATES, p->memory.low_unit);
    for (unsigned i = 0; i < SYMBOLS; ++i)
        set_state(p, p->memory.low_unit + i * STATE, i, 1, 0);
    p->memory.low_unit += SYMBOLS / 2 * UNIT;

    for (unsigned i = 0; i < 128; ++i)
        for (unsigned k = 0; k < 8; ++k)
            for (unsigned m = 0; m < 64; m += 8)
                p->bin_summ[i][k + m] = static_cast<uint16_t>(BIN_SCALE - INIT_BIN_ESCAPE[k] / (i + 2));
    for (unsigned i = 0; i < SEE_ROWS; ++i)
        for (See &see : p->see[i]) {
            see.shift = PERIOD_BITS - 4;
            see.summ = static_cast<uint16_t>((5 * i + 10) << see.shift);
            see.count = 4;
        }
}

// The state of `sym` in context `c`, or 0 when it has none (never so in a
// sound model: every symbol of a context is in its suffix too).
static uint32_t state_of(const Ppmd7State *p, uint32_t c, unsigned sym)
{
    unsigned count = num_stats(p, c);
    if (count == 1)
        return symbol(p, c + ONE_STATE) == sym ? c + ONE_STATE : 0;
    uint32_t s = stats(p, c);
    for (unsigned i = 0; i < count; ++i, s += STATE)
        if (symbol(p, s) == sym)
            return s;
    return 0;
}

enum { MODEL_FULL = 0, MODEL_BROKEN = 1 }; // create_successors' failures, below any offset

// The contexts one symbol longer than those from the last symbol's down to
// the first that has one: the longest, or MODEL_FULL / MODEL_BROKEN.
static uint32_t create_successors(Ppmd7State *p, bool skip)
{
    uint32_t c = p->min_context;
    uint32_t up_branch = successor(p, p->found_state);
    unsigned sym = symbol(p, p->found_state);
    uint32_t chain[MAX_ORDER + 1];
    unsigned chained = 0;
    if (!skip)
        chain[chained++] = p->found_state;
    while (suffix(p, c) != 0) {
        c = suffix(p, c);
        uint32_t s = state_of(p, c, sym);
        if (s == 0 || chained == MAX_ORDER + 1)
            return MODEL_BROKEN;
        if (successor(p, s) != up_branch) {
            c = successor(p, s);
            if (chained == 0)
                return c;
            break;
        }
        chain[chained++] = s;
    }

    // The symbol that followed in the text, with a frequency guessed from
    // the one it has in `c`.
    if (up_branch == 0 || up_branch >= p->memory.units_start)
        return MODEL_BROKEN;
    unsigned up_symbol = p->memory.bytes[up_branch];
    unsigned up_freq;
    if (num_stats(p, c) == 1) {
        up_freq = freq(p, c + ONE_STATE);
    } else {
        uint32_t s = state_of(p, c, up_symbol);
        if (s == 0)
            return MODEL_BROKEN;
        uint32_t cf = freq(p, s) - 1;
        uint32_t s0 = summ_freq(p, c) - num_stats(p, c) - cf;
        if (s0 == 0 && cf > 0)
            return MODEL_BROKEN; // would divide by 0 below
        if (2 * cf <= s0)
            up_freq = 1 + (5 * cf > s0);
        else
            up_freq = 1 + (2 * cf + 3 * s0 - 1) / (2 * s0);
    }

    while (chained > 0) {
        uint32_t child = ppmd7_alloc_context(&p->memory);
        if (child == 0)
            return MODEL_FULL;
        set16(p, child + CONTEXT_STATS, 1);
        set_state(p, child + ONE_STATE, up_symbol, up_freq, up_branch + 1);
        set32(p, child + CONTEXT_SUFFIX, c);
        set32(p, chain[--chained] + STATE_SUCCESSOR, child);
        c = child;
    }
    return c;
}

// Halves the frequencies of the current context, its states sorted by them
// again and those that reach 0 dropped.
static void rescale(Ppmd7State *p)
{
    uint32_t c = p->min_context;
    uint32_t first = stats(p, c);
    uint32_t s = p->found_state;
    for (; s != first; s -= STATE)
        swap_states(p, s, s - STATE);
    unsigned escape = summ_freq(p, c) - freq(p, s);
    unsigned adder = p->order_fall != 0;
    set_freq(p, s, (freq(p, s) + 4 + adder) >> 1);
    unsigned sum = freq(p, s);
    unsigned count = num_stats(p, c);
    for (unsigned i = 1; i < count; ++i) {
        s += STATE;
        escape -= freq(p, s);
        set_freq(p, s, (freq(p, s) + adder) >> 1);
        sum += freq(p, s);
        if (freq(p, s) > freq(p, s - STATE)) {
            unsigned char held[STATE];
            memcpy(held, p->memory.bytes + s, STATE);
            uint32_t to = s;
            do {
                copy_state(p, to, to - STATE);
                to -= STATE;
            } while (to != first && held[STATE_FREQ] > freq(p, to - STATE));
            memcpy(p->memory.bytes + to, held, STATE);
        }
    }
    if (freq(p, s) == 0) {
        unsigned zeros = 0;
        do {
            ++zeros;
            s -= STATE;
        } while (freq(p, s) == 0);
        escape += zeros;
        unsigned kept = count - zeros;
        set16(p, c + CONTEXT_STATS, kept);
        if (kept == 1) {
            unsigned char held[STATE];
            memcpy(held, p->memory.bytes + first, STATE);
            do {
                held[STATE_FREQ] = static_cast<unsigned char>(held[STATE_FREQ] - (held[STATE_FREQ] >> 1));
                escape >>= 1;
            } while (escape > 1);
            ppmd7_free_units(&p->memory, first, ppmd7_index_of(&p->memory, (count + 1) >> 1));
            p->found_state = c + ONE_STATE;
            memcpy(p->memory.bytes + p->found_state, held, STATE);
            return;
        }
        unsigned old_units = (count + 1) >> 1;
        unsigned new_units = (kept + 1) >> 1;
        if (old_units != new_units)
            set32(p, c + CONTEXT_STATES, ppmd7_shrink_units(&p->memory, first, old_units, new_units));
    }
    set16(p, c + CONTEXT_SUMM, sum + escape - (escape >> 1));
    p->found_state = stats(p, c);
}

// Adds the last symbol to the contexts from the longest down to the one it
// was found in, and moves to the next longest: false when the model is
// broken (never so when sound).
static bool update_model(Ppmd7State *p)
{
    uint32_t found = p->found_state;
    unsigned found_symbol = symbol(p, found);
    unsigned found_freq = freq(p, found);
    uint32_t f_successor = successor(p, found);

    if (found_freq < MAX_FREQ / 4 && suffix(p, p->min_context) != 0) {
        uint32_t c = suffix(p, p->min_context);
        if (num_stats(p, c) == 1) {
            uint32_t s = c + ONE_STATE;
            if (freq(p, s) < 32)
                set_freq(p, s, freq(p, s) + 1);
        } else {
            uint32_t s = state_of(p, c, found_symbol);
            if (s == 0)
                return false;
            if (s != stats(p, c) && freq(p, s) >= freq(p, s - STATE)) {
                swap_states(p, s, s - STATE);
                s -= STATE;
            }
            if (freq(p, s) < MAX_FREQ - 9) {
                set_freq(p, s, freq(p, s) + 2);
                set16(p, c + CONTEXT_SUMM, summ_freq(p, c) + 2);
            }
        }
    }

    if (p->order_fall == 0) {
        uint32_t c = create_successors(p, true);
        if (c == MODEL_BROKEN)
            return false;
        if (c == MODEL_FULL) {
            restart_model(p);
            return true;
        }
        p->min_context = p->max_context = c;
        set32(p, p->found_state + STATE_SUCCESSOR, c);
        return true;
    }

    p->memory.bytes[p->memory.text++] = static_cast<unsigned char>(found_symbol);
    uint32_t next = p->memory.text;
    if (p->memory.text >= p->memory.units_start) {
        restart_model(p);
        return true;
    }

    if (f_successor != 0) {
        if (f_successor <= next) {
            // Still a place in the text: the contexts it stands for are made now.
            uint32_t c = create_successors(p, false);
            if (c == MODEL_BROKEN)
                return false;
            if (c == MODEL_FULL) {
                restart_model(p);
                return true;
            }
            f_successor = c;
        }
        if (--p->order_fall == 0) {
            next = f_successor;
            p->memory.text -= p->max_context != p->min_context;
        }
    } else {
        set32(p, found + STATE_SUCCESSOR, next);
        f_successor = p->min_context;
    }

    unsigned ns = num_stats(p, p->min_context);
    unsigned s0 = summ_freq(p, p->min_context) - ns - (found_freq - 1);
    for (uint32_t c = p->max_context; c != p->min_context; c = suffix(p, c)) {
        if (c == 0)
            return false;
        unsigned ns1 = num_stats(p, c);
        if (ns1 != 1) {
            if ((ns1 & 1) == 0) {
                // The states fill their units: one more unit.
                unsigned old_units = ns1 >> 1;
                unsigned index = ppmd7_index_of(&p->memory, old_units);
                if (index != ppmd7_index_of(&p->memory, old_units + 1)) {
                    uint32_t block = ppmd7_alloc_units(&p->memory, index + 1);
                    if (block == 0) {
                        restart_model(p);
                        return true;
                    }
                    uint32_t old_block = stats(p, c);
                    memmove(p->memory.bytes + block, p->memory.bytes + old_block, old_units * UNIT);
                    ppmd7_free_units(&p->memory, old_block, index);
                    set32(p, c + CONTEXT_STATES, block);
                }
            }
            unsigned summ = summ_freq(p, c);
            summ += (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (summ <= 8 * ns1));
            set16(p, c + CONTEXT_SUMM, summ);
        } else {
            uint32_t block = ppmd7_alloc_units(&p->memory, 0);
            if (block == 0) {
                restart_model(p);
                return true;
            }
            copy_state(p, block, c + ONE_STATE);
            set32(p, c + CONTEXT_STATES, block);
            unsigned f = freq(p, block);
            set_freq(p, block, f < MAX_FREQ / 4 - 1 ? f << 1 : MAX_FREQ - 4);
            set16(p, c + CONTEXT_SUMM, freq(p, block) + p->init_escape + (ns > 3));
        }
        uint32_t summ = summ_freq(p, c);
        uint32_t cf = 2 * static_cast<uint32_t>(found_freq) * (summ + 6);
        uint32_t sf = static_cast<uint32_t>(s0) + summ;
        if (cf < 6 * sf) {
            cf = 1 + (cf > sf) + (cf >= 4 * sf);
            summ += 3;
        } else {
            cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
            summ += cf;
        }
        set16(p, c + CONTEXT_SUMM, summ);
        set_state(p, stats(p, c) + ns1 * STATE, found_symbol, cf, next);
        set16(p, c + CONTEXT_STATS, ns1 + 1);
    }
    p->max_context = p->min_context = f_successor;
    return true;
}

// After a symbol: on to its successor where that is a context and no
// longer one is due, else through update_model().
static bool next_context(Ppmd7State *p)
{
    uint32_t c = successor(p, p->found_state);
    if (p->order_fall == 0 && c > p->memory.text) {
        p->min_context = p->max_context = c;
        return true;
    }
    return update_model(p);
}

// Decoding.

static bool range_decode(RangeDecoder *coder, uint32_t start, uint32_t size)
{
    coder->code -= start * coder->range;
    coder->range *= size;
    return range_normalize(coder);
}

// The state count of a context's suffix, where it has one.
static bool suffix_stats(const Ppmd7State *p, unsigned *count)
{
    uint32_t s = suffix(p, p->min_context);
    if (s == 0)
        return false;
    *count = num_stats(p, s);
    return true;
}

enum { SYMBOL_END = -1, SYMBOL_DAMAGED = -2, SYMBOL_INPUT_FAILED = -3 };

// An escape from a context of one state, or its symbol.
static void unmask_all(Ppmd7State *p)
{
    if (++p->generation == 0) {
        memset(p->masked, 0, SYMBOLS);
        p->generation = 1;
    }
}

static void mask(Ppmd7State *p, unsigned sym)
{
    p->masked[sym] = p->generation;
}

static int decode_binary(Ppmd7State *p)
{
    uint32_t one = p->min_context + ONE_STATE;
    unsigned suffix_count;
    if (!suffix_stats(p, &suffix_count) || freq(p, one) == 0 || freq(p, one) > 128)
        return SYMBOL_DAMAGED; // no row of bin_summ
    p->hi_bits_flag = p->hi_bits[symbol(p, p->found_state)];
    uint16_t *prob = &p->bin_summ[freq(p, one) - 1]
                                 [p->prev_success + p->stats_bin_index[suffix_count - 1]
                                  + p->hi_bits_flag + 2 * p->hi_bits[symbol(p, one)]
                                  + (p->run_length < 0 ? 0x20 : 0)];
    RangeDecoder *coder = &p->coder;
    uint32_t bound = (coder->range >> (INT_BITS + PERIOD_BITS)) * *prob;
    unsigned mean = (*prob + (1 << (PERIOD_BITS - 2))) >> PERIOD_BITS;
    if (coder->code < bound) {
        coder->range = bound;
        if (!range_normalize(coder))
            return SYMBOL_INPUT_FAILED;
        *prob = static_cast<uint16_t>(*prob + (1 << INT_BITS) - mean);
        p->found_state = one;
        unsigned sym = symbol(p, one);
        set_freq(p, one, freq(p, one) + (freq(p, one) < 128));
        p->prev_success = 1;
        ++p->run_length;
        return next_context(p) ? static_cast<int>(sym) : SYMBOL_DAMAGED;
    }
    coder->code -= bound;
    coder->range -= bound;
    if (!range_normalize(coder))
        return SYMBOL_INPUT_FAILED;
    *prob = static_cast<uint16_t>(*prob - mean);
    p->init_escape = EXP_ESCAPE[*prob >> 10];
    unmask_all(p);
    mask(p, symbol(p, one));
    p->prev_success = 0;
    return SYMBOL_END; // an escape
}

// In a context of many states: its symbol, or an escape with its symbols
// masked.
static int decode_in_context(Ppmd7State *p)
{
    RangeDecoder *coder = &p->coder;
    uint32_t c = p->min_context;
    unsigned total = summ_freq(p, c);
    if (total == 0)
        return SYMBOL_DAMAGED;
    coder->range /= total;
    if (coder->range == 0)
        return SYMBOL_DAMAGED;
    uint32_t count = coder->code / coder->range;
    uint32_t s = stats(p, c);
    uint32_t high = freq(p, s);
    if (count < high) {
        if (!range_decode(coder, 0, high))
            return SYMBOL_INPUT_FAILED;
        p->found_state = s;
        unsigned sym = symbol(p, s);
        p->prev_success = 2 * high > total;
        p->run_length += p->prev_success;
        set16(p, c + CONTEXT_SUMM, total + 4);
        set_freq(p, s, high + 4);
        if (freq(p, s) > MAX_FREQ)
            rescale(p);
        return next_context(p) ? static_cast<int>(sym) : SYMBOL_DAMAGED;
    }
    p->prev_success = 0;
    unsigned states = num_stats(p, c);
    for (unsigned i = 1; i < states; ++i) {
        s += STATE;
        high += freq(p, s);
        if (high > count) {
            unsigned f = freq(p, s);
            if (!range_decode(coder, high - f, f))
                return SYMBOL_INPUT_FAILED;
            p->found_state = s;
            unsigned sym = symbol(p, s);
            set_freq(p, s, f + 4);
            set16(p, c + CONTEXT_SUMM, total + 4);
            if (freq(p, s) > freq(p, s - STATE)) {
                swap_states(p, s, s - STATE);
                p->found_state = s -= STATE;
                if (freq(p, s) > MAX_FREQ)
                    rescale(p);
            }
            return next_context(p) ? static_cast<int>(sym) : SYMBOL_DAMAGED;
        }
    }
    if (count >= total)
        return SYMBOL_DAMAGED;
    p->hi_bits_flag = p->hi_bits[symbol(p, p->found_state)];
    if (!range_decode(coder, high, total - high))
        return SYMBOL_INPUT_FAILED;
    unmask_all(p);
    for (unsigned i = 0; i < states; ++i, s -= STATE)
        mask(p, symbol(p, s));
    return SYMBOL_END; // an escape
}

// The escape's frequency in the current context with `masked_count` of its
// symbols masked, and the estimate it came from.
static See *escape_estimate(Ppmd7State *p, unsigned masked_count, uint32_t *escape)
{
    uint32_t c = p->min_context;
    unsigned count = num_stats(p, c);
    if (count == SYMBOLS) {
        *escape = 1;
        return &p->dummy_see;
    }
    unsigned unmasked = count - masked_count;
    unsigned suffix_count;
    if (!suffix_stats(p, &suffix_count))
        return nullptr;
    See *see = &p->see[p->stats_index[unmasked - 1]]
                      [(unmasked < suffix_count - count) + 2 * (summ_freq(p, c) < 11 * count)
                       + 4 * (masked_count > unmasked) + p->hi_bits_flag];
    unsigned r = see->summ >> see->shift;
    see->summ = static_cast<uint16_t>(see->summ - r);
    *escape = r + (r == 0);
    return see;
}

// After an escape: the symbol among those of the shorter contexts that are
// not masked yet, SYMBOL_END past the root, or a failure.
static int decode_masked(Ppmd7State *p)
{
    RangeDecoder *coder = &p->coder;
    for (;;) {
        unsigned masked_count = num_stats(p, p->min_context);
        do {
            ++p->order_fall;
            uint32_t up = suffix(p, p->min_context);
            if (up == 0)
                return SYMBOL_END;
            p->min_context = up;
        } while (num_stats(p, p->min_context) == masked_count);

        uint32_t c = p->min_context;
        unsigned count = num_stats(p, c);
        if (count < masked_count)
            return SYMBOL_DAMAGED;
        uint32_t candidates[SYMBOLS];
        unsigned found = 0;
        uint32_t high = 0;
        // Without a branch on each state: whether it is masked is no better
        // than a coin's toss.
        uint32_t s = stats(p, c);
        const unsigned char *state = p->memory.bytes + s;
        const unsigned char *last = state + count * STATE;
        unsigned needed = count - masked_count;
        unsigned generation = p->generation;
        for (; found < needed; state += STATE, s += STATE) {
            if (state == last)
                return SYMBOL_DAMAGED;
            unsigned open = p->masked[state[STATE_SYMBOL]] != generation;
            candidates[found] = s;
            found += open;
            high += state[STATE_FREQ] & (0u - open);
        }
        uint32_t escape;
        See *see = escape_estimate(p, masked_count, &escape);
        if (see == nullptr)
            return SYMBOL_DAMAGED;
        uint32_t total = escape + high;
        coder->range /= total;
        if (coder->range == 0)
            return SYMBOL_DAMAGED;
        uint32_t point = coder->code / coder->range;
        if (point < high) {
            uint32_t at = 0;
            unsigned i = 0;
            while ((at += freq(p, candidates[i])) <= point)
                ++i;
            s = candidates[i];
            unsigned f = freq(p, s);
            if (!range_decode(coder, at - f, f))
                return SYMBOL_INPUT_FAILED;
            if (see->shift < PERIOD_BITS && --see->count == 0) {
                see->summ = static_cast<uint16_t>(see->summ << 1);
                see->count = static_cast<uint8_t>(3 << see->shift++);
            }
            p->found_state = s;
            unsigned sym = symbol(p, s);
            set_freq(p, s, f + 4);
            set16(p, c + CONTEXT_SUMM, summ_freq(p, c) + 4);
            if (freq(p, s) > MAX_FREQ)
                rescale(p);
            p->run_length = p->init_run_length;
            return update_model(p) ? static_cast<int>(sym) : SYMBOL_DAMAGED;
        }
        if (point >= total)
            return SYMBOL_DAMAGED;
        if (!range_decode(coder, high, total - high))
            return SYMBOL_INPUT_FAILED;
        see->summ = static_cast<uint16_t>(see->summ + total);
        for (unsigned i = 0; i < found; ++i)
            mask(p, symbol(p, candidates[i]));
    }
}

// The next symbol: 0..255, or SYMBOL_END, SYMBOL_DAMAGED, SYMBOL_INPUT_FAILED.
static int decode_symbol(Ppmd7State *p)
{
    int sym = num_stats(p, p->min_context) == 1 ? decode_binary(p) : decode_in_context(p);
    if (sym != SYMBOL_END)
        return sym;
    return decode_masked(p);
}

static void build_tables(Ppmd7State *p)
{
    p->stats_bin_index[0] = 0;
    p->stats_bin_index[1] = 2;
    memset(p->stats_bin_index + 2, 4, 9);
    memset(p->stats_bin_index + 11, 6, SYMBOLS - 11);
    // Rows 0, 1, 2 for 1..3 states, then rows of 1, 2, 3, ... counts each.
    for (unsigned i = 0; i < 3; ++i)
        p->stats_index[i] = static_cast<uint8_t>(i);
    unsigned row = 3;
    unsigned left = 1;
    for (unsigned i = 3; i < SYMBOLS; ++i) {
        p->stats_index[i] = static_cast<uint8_t>(row);
        if (--left == 0)
            left = ++row - 2;
    }
    memset(p->hi_bits, 0, 0x40);
    memset(p->hi_bits + 0x40, 8, SYMBOLS - 0x40);
}

DecodeResult ppmd7_start(Ppmd7State **state, unsigned order, uint32_t memory_bytes,
                         BytePull input)
{
    *state = nullptr;
    if (order < MIN_ORDER || order > MAX_ORDER || memory_bytes < MIN_MEMORY)
        return DECODE_DAMAGED;
    if (memory_bytes > PPMD7_MEMORY_MAX)
        return DECODE_NO_MEMORY;
    Ppmd7State *p = static_cast<Ppmd7State *>(malloc(sizeof(Ppmd7State)));
    if (p == nullptr)
        return DECODE_NO_MEMORY;
    if (!ppmd7_memory_open(&p->memory, memory_bytes)) {
        free(p);
        return DECODE_NO_MEMORY;
    }
    reader_open(&p->coder.input, input);
    p->coder_started = false;
    p->result = DECODE_OK;
    p->max_order = order;
    build_tables(p);
    restart_model(p);
    p->dummy_see.shift = PERIOD_BITS;
    p->dummy_see.summ = 0;
    p->dummy_see.count = 64;
    memset(p->masked, 0, SYMBOLS);
    p->generation = 0;
    *state = p;
    return DECODE_OK;
}

DecodeResult ppmd7_next(Ppmd7State *state, size_t wanted, const unsigned char **data,
                        size_t *length)
{
    Ppmd7State *p = state;
    if (p->result == DECODE_OK && !p->coder_started) {
        p->result = range_start(&p->coder);
        p->coder_started = p->result == DECODE_OK;
    }
    size_t limit = wanted < OUT_PIECE ? wanted : size_t{ OUT_PIECE };
    size_t count = 0;
    while (p->result == DECODE_OK && count < limit) {
        int sym = decode_symbol(p);
        if (sym >= 0)
            p->out[count++] = static_cast<unsigned char>(sym);
        else if (sym == SYMBOL_END)
            p->result = DECODE_END;
        else if (sym == SYMBOL_INPUT_FAILED)
            p->result = reader_failure(&p->coder.input);
        else
            p->result = DECODE_DAMAGED;
    }
    if (count > 0) {
        // What came before an end or a failure is handed out first.
        *data = p->out;
        *length = count;
        return DECODE_OK;
    }
    return p->result;
}

void ppmd7_end(Ppmd7State *state)
{
    if (state == nullptr)
        return;
    ppmd7_memory_close(&state->memory);
    free(state);
}
