#include <stdlib.h>

#include "arj_methods.h"
#include "coded_input.h"
#include "crc32.h"
#include "deflate.h"
#include "entry_decoder.h"
#include "implode.h"
#include "reduce.h"
#include "shrink.h"

// Decoded bytes handed out at a time: the walk asks for the first block and
// stops there unless it starts with the jump (or, for a program, its header
// leaves room for an archive), so the first is only as long as those tests.
enum { FIRST_DECODED_BLOCK = 64, DECODED_BLOCK = 4 * 1024 };

struct EntryDecoder {
    EntryCoding coding;
    uint64_t decoded;   // bytes handed out so far
    uint32_t crc;       // theirs
    bool failed;        // answers DECODE_DAMAGED from now on
    union {             // the method's decoder, by `coding.method`
        ShrinkState *shrink;
        ReduceState *reduce;
        ImplodeState *implode;
        DeflateState *deflate;
        ArjState *arj;
    } state;
    CodedInput input;
};

static DecodeResult start_method(EntryDecoder *decoder)
{
    const EntryCoding *coding = &decoder->coding;
    switch (coding->method) {
    case DECODE_STORED:
        return DECODE_OK;
    case DECODE_SHRINK:
        return shrink_start(&decoder->state.shrink);
    case DECODE_REDUCE:
        return reduce_start(&decoder->state.reduce, coding->reduce_factor);
    case DECODE_IMPLODE:
        return implode_start(&decoder->state.implode, coding->implode_large_window,
                             coding->implode_literal_tree);
    case DECODE_DEFLATE:
        return deflate_start(&decoder->state.deflate, DEFLATE_PLAIN);
    case DECODE_DEFLATE64:
        return deflate_start(&decoder->state.deflate, DEFLATE_64);
    case DECODE_ARJ_COMPRESSED:
        return arj_start(&decoder->state.arj, ARJ_COMPRESSED);
    case DECODE_ARJ_FASTEST:
        return arj_start(&decoder->state.arj, ARJ_FASTEST);
    }
    return DECODE_NO_MEMORY;
}

static void end_method(EntryDecoder *decoder)
{
    switch (decoder->coding.method) {
    case DECODE_STORED:
        break;
    case DECODE_SHRINK:
        shrink_end(decoder->state.shrink);
        break;
    case DECODE_REDUCE:
        reduce_end(decoder->state.reduce);
        break;
    case DECODE_IMPLODE:
        implode_end(decoder->state.implode);
        break;
    case DECODE_DEFLATE:
    case DECODE_DEFLATE64:
        deflate_end(decoder->state.deflate);
        break;
    case DECODE_ARJ_COMPRESSED:
    case DECODE_ARJ_FASTEST:
        arj_end(decoder->state.arj);
        break;
    }
}

DecodeResult entry_decoder_open(EntryDecoder **decoder, const ByteSource *source,
                                const EntryCoding *coding)
{
    EntryDecoder *opened = static_cast<EntryDecoder *>(malloc(sizeof(EntryDecoder)));
    if (opened == nullptr)
        return DECODE_NO_MEMORY;
    opened->coding = *coding;
    opened->decoded = 0;
    opened->crc = CRC32_START;
    opened->failed = false;
    DecodeResult started = start_method(opened);
    if (started != DECODE_OK) {
        free(opened);
        return started;
    }
    coded_open(&opened->input, source, coding->coded_offset, coding->coded_size);
    *decoder = opened;
    return DECODE_OK;
}

// The stored bytes as they lie.
static DecodeResult next_stored(CodedInput *input, size_t wanted, const unsigned char **data,
                                size_t *length)
{
    long taken = coded_take(input, wanted, data);
    if (taken < 0)
        return coded_failure(static_cast<int>(taken));
    *length = static_cast<size_t>(taken);
    return DECODE_OK;
}

static DecodeResult next_decoded(EntryDecoder *decoder, size_t wanted, const unsigned char **data,
                                 size_t *length)
{
    CodedInput *input = &decoder->input;
    switch (decoder->coding.method) {
    case DECODE_STORED:
        return next_stored(input, wanted, data, length);
    case DECODE_SHRINK:
        return shrink_next(decoder->state.shrink, input, wanted, data, length);
    case DECODE_REDUCE:
        return reduce_next(decoder->state.reduce, input, wanted, data, length);
    case DECODE_IMPLODE:
        return implode_next(decoder->state.implode, input, wanted, data, length);
    case DECODE_DEFLATE:
    case DECODE_DEFLATE64:
        return deflate_next(decoder->state.deflate, input, wanted, data, length);
    case DECODE_ARJ_COMPRESSED:
    case DECODE_ARJ_FASTEST:
        return arj_next(decoder->state.arj, input, wanted, data, length);
    }
    return DECODE_DAMAGED;
}

DecodeResult entry_decoder_next(EntryDecoder *decoder, const unsigned char **data, size_t *length)
{
    if (decoder->failed)
        return DECODE_DAMAGED;
    uint64_t left = decoder->coding.decoded_size - decoder->decoded;
    if (left == 0) {
        if (decoder->crc == decoder->coding.crc)
            return DECODE_END;
        decoder->failed = true;
        return DECODE_DAMAGED;
    }
    size_t block = decoder->decoded == 0 ? FIRST_DECODED_BLOCK : DECODED_BLOCK;
    size_t wanted = left < block ? static_cast<size_t>(left) : block;
    DecodeResult result = next_decoded(decoder, wanted, data, length);
    if (result == DECODE_END)
        result = DECODE_DAMAGED; // ended before the entry's size
    if (result != DECODE_OK) {
        decoder->failed = true;
        return result;
    }
    decoder->decoded += *length;
    decoder->crc = crc32_update(decoder->crc, *data, *length);
    return DECODE_OK;
}

void entry_decoder_close(EntryDecoder *decoder)
{
    if (decoder == nullptr)
        return; // its open failed
    end_method(decoder);
    free(decoder);
}
