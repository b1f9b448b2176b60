#include <stdint.h>
#include <stdlib.h>

#include "bcj2.h"
#include "range_decoder.h"

enum {
    OUT_PIECE = 16 * 1024,   // the most handed out at a time
    PROBABILITY_BITS = 11,   // LZMA's bit model: probabilities of 0 out of 2^11
    PROBABILITY_MOVE = 5,    // how fast one adapts
    // One bit model for the conditional jumps, one for E9, one for E8 after
    // each byte value.
    MODEL_JCC = 0,
    MODEL_E9 = 1,
    MODEL_E8 = 2,
    MODELS = MODEL_E8 + 256
};

// The opcodes whose targets the call and jump streams hold: E8 and E9 (and
// 0F 80..8F, the conditional jumps).
enum { OPCODE_CALL = 0xE8, OPCODE_JUMP = 0xE9 };

struct Bcj2State {
    PullReader main;
    PullReader call;
    PullReader jump;
    RangeDecoder range;
    bool range_started;
    uint16_t models[MODELS];
    unsigned prev_byte;       // the byte before the next one of the main stream, as decoded
    uint32_t position;        // decoded bytes so far (x86 addresses wrap at 2^32)
    int opcode;               // a branch opcode whose bit is not decoded yet, or -1
    unsigned address_left;    // bytes of `address` still to hand out, highest first
    uint32_t address;         // a converted branch's relative target, low byte next
    DecodeResult result;      // DECODE_OK until the stream ended or failed
    unsigned char out[OUT_PIECE];
};

DecodeResult bcj2_start(Bcj2State **state, BytePull main, BytePull call, BytePull jump,
                        BytePull range)
{
    Bcj2State *s = static_cast<Bcj2State *>(malloc(sizeof(Bcj2State)));
    *state = s;
    if (s == nullptr)
        return DECODE_NO_MEMORY;
    reader_open(&s->main, main);
    reader_open(&s->call, call);
    reader_open(&s->jump, jump);
    reader_open(&s->range.input, range);
    s->range_started = false;
    for (uint16_t &model : s->models)
        model = 1u << (PROBABILITY_BITS - 1);
    s->prev_byte = 0;
    s->position = 0;
    s->opcode = -1;
    s->address_left = 0;
    s->address = 0;
    s->result = DECODE_OK;
    return DECODE_OK;
}

static bool is_branch(unsigned prev_byte, unsigned byte)
{
    return (byte & 0xFE) == OPCODE_CALL || (prev_byte == 0x0F && (byte & 0xF0) == 0x80);
}

// The bit of `model`: 0 or 1, or -1 when the range stream failed.
static int decode_bit(RangeDecoder *decoder, uint16_t *model)
{
    if (!range_normalize(decoder))
        return -1;
    uint32_t bound = (decoder->range >> PROBABILITY_BITS) * *model;
    if (decoder->code < bound) {
        decoder->range = bound;
        *model = static_cast<uint16_t>(*model + (((1u << PROBABILITY_BITS) - *model) >> PROBABILITY_MOVE));
        return 0;
    }
    decoder->range -= bound;
    decoder->code -= bound;
    *model = static_cast<uint16_t>(*model - (*model >> PROBABILITY_MOVE));
    return 1;
}

// Decides the pending branch: its target taken from the call or jump stream
// when the bit says it was converted. DECODE_OK or the failure.
static DecodeResult settle_branch(Bcj2State *s)
{
    if (!s->range_started) {
        DecodeResult started = range_start(&s->range);
        if (started != DECODE_OK)
            return started;
        s->range_started = true;
    }
    unsigned model = s->opcode == OPCODE_CALL ? MODEL_E8 + s->prev_byte
                     : s->opcode == OPCODE_JUMP ? unsigned{ MODEL_E9 } : unsigned{ MODEL_JCC };
    int bit = decode_bit(&s->range, &s->models[model]);
    if (bit < 0)
        return reader_failure(&s->range.input);
    if (bit == 0) {
        s->prev_byte = static_cast<unsigned>(s->opcode);
        s->opcode = -1;
        return DECODE_OK;
    }
    PullReader *targets = s->opcode == OPCODE_CALL ? &s->call : &s->jump;
    uint32_t target = 0;
    for (int i = 0; i < 4; ++i) {
        int byte = reader_byte(targets);
        if (byte < 0)
            return reader_failure(targets);
        target = target << 8 | static_cast<uint32_t>(byte);
    }
    // Relative to the end of the instruction, as the code had it.
    s->address = target - (s->position + 4);
    s->address_left = 4;
    s->prev_byte = s->address >> 24;
    s->opcode = -1;
    return DECODE_OK;
}

// Main stream bytes up to `limit` (or to a branch opcode, kept pending):
// the new count, or 0 with s->result set once the stream gave none.
static size_t copy_main(Bcj2State *s, size_t count, size_t limit)
{
    PullReader *main = &s->main;
    if (main->next == main->end) {
        int byte = reader_refill(main);
        if (byte < 0) {
            if (count == 0)
                s->result = main->failure;
            return count;
        }
        --main->next; // looked at again below with the rest of its piece
    }
    unsigned prev = s->prev_byte;
    while (count < limit && main->next != main->end) {
        unsigned byte = *main->next++;
        s->out[count++] = static_cast<unsigned char>(byte);
        if (is_branch(prev, byte)) {
            s->opcode = static_cast<int>(byte);
            break;
        }
        prev = byte;
    }
    s->prev_byte = prev;
    return count;
}

DecodeResult bcj2_next(Bcj2State *state, size_t wanted, const unsigned char **data,
                       size_t *length)
{
    Bcj2State *s = state;
    size_t limit = wanted < OUT_PIECE ? wanted : size_t{ OUT_PIECE };
    size_t count = 0;
    while (s->result == DECODE_OK && count < limit) {
        if (s->address_left > 0) {
            s->out[count++] = static_cast<unsigned char>(s->address >> (8 * (4 - s->address_left)));
            --s->address_left;
            ++s->position;
            continue;
        }
        if (s->opcode >= 0) {
            DecodeResult settled = settle_branch(s);
            if (settled != DECODE_OK)
                s->result = settled;
            continue;
        }
        size_t before = count;
        count = copy_main(s, count, limit);
        s->position += static_cast<uint32_t>(count - before);
        if (count == before)
            break;
    }
    if (count > 0) {
        // What came before a failure is handed out first.
        *data = s->out;
        *length = count;
        return DECODE_OK;
    }
    return s->result;
}

void bcj2_end(Bcj2State *state)
{
    free(state);
}
