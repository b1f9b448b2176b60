#include <bzlib.h>
#include <lzma.h>
#include <stdlib.h>
#include <string.h>

#include "library_codecs.h"

enum {
    LIBRARY_OUT_PIECE = 16 * 1024, // decoded at once, at most: small steps keep what came before damage
    LIBRARY_IN_PIECE = 64 * 1024,
    CHAIN_FILTERS_MAX = 4,         // liblzma's own bound on a chain
    LZMA1_PROPERTIES_SIZE = 5
};

struct LibraryDecoder {
    LibraryCodec codec;
    BytePull input;
    lzma_stream lzma;
    bz_stream bzip2;
    bool bzip2_started;
    const unsigned char *in;   // what the input handed out and the library has not taken
    size_t in_left;
    bool input_ended;
    bool ended;
    DecodeResult failed;       // DECODE_OK until a failure, which then stays
    unsigned char out[LIBRARY_OUT_PIECE];
};

static DecodeResult options_of(const LibraryFilter *given, lzma_filter *filter)
{
    filter->id = given->lzma_id;
    filter->options = nullptr;
    size_t size = given->properties_size;
    bool sized_lzma1 = given->lzma_id == LZMA_FILTER_LZMA1EXT;
    if (sized_lzma1) {
        if (size != LZMA1_PROPERTIES_SIZE + 8)
            return DECODE_DAMAGED;
        filter->id = LZMA_FILTER_LZMA1;
        size = LZMA1_PROPERTIES_SIZE;
    }
    if (lzma_properties_decode(filter, nullptr, given->properties, size) != LZMA_OK)
        return DECODE_DAMAGED;
    if (sized_lzma1) {
        uint64_t decoded = 0;
        for (int i = 7; i >= 0; --i)
            decoded = decoded << 8 | given->properties[LZMA1_PROPERTIES_SIZE + i];
        lzma_options_lzma *lzma = static_cast<lzma_options_lzma *>(filter->options);
        filter->id = LZMA_FILTER_LZMA1EXT;
        lzma->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        lzma_set_ext_size(*lzma, decoded);
    }
    return DECODE_OK;
}

static DecodeResult start_lzma_raw(LibraryDecoder *decoder, const LibraryFilter *filters,
                                   size_t filter_count, uint64_t memory_max)
{
    if (filter_count == 0 || filter_count > CHAIN_FILTERS_MAX)
        return DECODE_DAMAGED;
    lzma_filter chain[CHAIN_FILTERS_MAX + 1] = {};
    DecodeResult result = DECODE_OK;
    size_t made = 0;
    for (; made < filter_count && result == DECODE_OK; ++made)
        result = options_of(&filters[made], &chain[made]);
    chain[filter_count].id = LZMA_VLI_UNKNOWN;
    if (result == DECODE_OK) {
        uint64_t usage = lzma_raw_decoder_memusage(chain);
        if (usage == UINT64_MAX || usage > memory_max)
            result = DECODE_DAMAGED;
    }
    if (result == DECODE_OK) {
        lzma_ret started = lzma_raw_decoder(&decoder->lzma, chain);
        if (started != LZMA_OK)
            result = started == LZMA_MEM_ERROR ? DECODE_NO_MEMORY : DECODE_DAMAGED;
    }
    for (size_t i = 0; i < made; ++i)
        free(chain[i].options);
    return result;
}

DecodeResult library_decoder_start(LibraryDecoder **decoder, LibraryCodec codec,
                                   const LibraryFilter *filters, size_t filter_count,
                                   uint64_t memory_max, BytePull input)
{
    *decoder = nullptr;
    if (codec != LIBRARY_LZMA_RAW && codec != LIBRARY_BZIP2)
        return DECODE_DAMAGED;
    LibraryDecoder *made = static_cast<LibraryDecoder *>(calloc(1, sizeof(LibraryDecoder)));
    if (made == nullptr)
        return DECODE_NO_MEMORY;
    made->codec = codec;
    made->input = input;
    made->lzma = LZMA_STREAM_INIT;
    DecodeResult result = DECODE_OK;
    if (codec == LIBRARY_LZMA_RAW)
        result = start_lzma_raw(made, filters, filter_count, memory_max);
    else if (BZ2_bzDecompressInit(&made->bzip2, 0, 0) == BZ_OK)
        made->bzip2_started = true;
    else
        result = DECODE_NO_MEMORY;
    if (result != DECODE_OK) {
        library_decoder_end(made);
        return result;
    }
    *decoder = made;
    return DECODE_OK;
}

// More input when the library has taken all it was given.
static DecodeResult refill(LibraryDecoder *decoder)
{
    if (decoder->in_left != 0 || decoder->input_ended)
        return DECODE_OK;
    DecodeResult pulled = pull_bytes(decoder->input, LIBRARY_IN_PIECE, &decoder->in, &decoder->in_left);
    if (pulled == DECODE_END) {
        decoder->input_ended = true;
        decoder->in_left = 0;
        return DECODE_OK;
    }
    return pulled;
}

// One call of the library over the input held: the bytes it decoded into
// `out`, and whether its stream ended; false for damage.
static bool code_once(LibraryDecoder *decoder, size_t room, size_t *decoded, bool *stream_ended)
{
    if (decoder->codec == LIBRARY_LZMA_RAW) {
        lzma_stream *stream = &decoder->lzma;
        stream->next_in = decoder->in;
        stream->avail_in = decoder->in_left;
        stream->next_out = decoder->out;
        stream->avail_out = room;
        lzma_ret coded = lzma_code(stream, decoder->input_ended ? LZMA_FINISH : LZMA_RUN);
        decoder->in = stream->next_in;
        decoder->in_left = stream->avail_in;
        *decoded = room - stream->avail_out;
        *stream_ended = coded == LZMA_STREAM_END;
        return coded == LZMA_OK || coded == LZMA_STREAM_END;
    }
    bz_stream *stream = &decoder->bzip2;
    stream->next_in = const_cast<char *>(reinterpret_cast<const char *>(decoder->in));
    stream->avail_in = static_cast<unsigned>(decoder->in_left);
    stream->next_out = reinterpret_cast<char *>(decoder->out);
    stream->avail_out = static_cast<unsigned>(room);
    int coded = BZ2_bzDecompress(stream);
    decoder->in = reinterpret_cast<const unsigned char *>(stream->next_in);
    decoder->in_left = stream->avail_in;
    *decoded = room - stream->avail_out;
    *stream_ended = coded == BZ_STREAM_END;
    return coded == BZ_OK || coded == BZ_STREAM_END;
}

DecodeResult library_decoder_next(LibraryDecoder *decoder, size_t wanted,
                                  const unsigned char **data, size_t *length)
{
    if (decoder->failed != DECODE_OK)
        return decoder->failed;
    if (decoder->ended)
        return DECODE_END;
    size_t room = wanted < sizeof decoder->out ? wanted : sizeof decoder->out;
    for (;;) {
        DecodeResult pulled = refill(decoder);
        if (pulled != DECODE_OK) {
            decoder->failed = pulled;
            return pulled;
        }
        size_t before = decoder->in_left;
        size_t decoded = 0;
        bool stream_ended = false;
        if (!code_once(decoder, room, &decoded, &stream_ended)) {
            decoder->failed = DECODE_DAMAGED;
            return DECODE_DAMAGED;
        }
        decoder->ended = stream_ended;
        if (decoded > 0) {
            *data = decoder->out;
            *length = decoded;
            return DECODE_OK;
        }
        if (stream_ended)
            return DECODE_END;
        // Cut short: the input is over and the library takes no more.
        if (decoder->input_ended && decoder->in_left == before) {
            decoder->failed = DECODE_DAMAGED;
            return DECODE_DAMAGED;
        }
    }
}

void library_decoder_end(LibraryDecoder *decoder)
{
    if (decoder == nullptr)
        return;
    lzma_end(&decoder->lzma);
    if (decoder->bzip2_started)
        BZ2_bzDecompressEnd(&decoder->bzip2);
    free(decoder);
}
