#include <stdlib.h>

#include <zlib.h>

#include "inflate.h"

static const size_t INFLATED_MAX = 4 * 1024;

struct InflateState {
    z_stream stream;
    bool ended;   // the final block has been decoded
    bool failed;
    unsigned char out[INFLATED_MAX];
};

int inflate_start(InflateState **state)
{
    InflateState *started = static_cast<InflateState *>(calloc(1, sizeof(InflateState)));
    if (started == nullptr)
        return DECODE_NO_MEMORY;
    // Negative window bits: a raw stream, no zlib header or trailer.
    if (inflateInit2(&started->stream, -MAX_WBITS) != Z_OK) {
        free(started);
        return DECODE_NO_MEMORY;
    }
    *state = started;
    return DECODE_OK;
}

int inflate_next(InflateState *state, CodedInput *input, size_t wanted,
                 const unsigned char **data, size_t *length)
{
    if (state->failed)
        return DECODE_DAMAGED;
    if (state->ended)
        return DECODE_END;
    z_stream *stream = &state->stream;
    stream->next_out = state->out;
    stream->avail_out = static_cast<uInt>(wanted < INFLATED_MAX ? wanted : INFLATED_MAX);
    while (stream->next_out == state->out) {
        if (input->next == input->end) {
            int first = coded_refill(input);
            if (first < 0) {
                state->failed = true;
                return coded_failure(first);
            }
            --input->next; // the byte refill took goes in with the rest
        }
        stream->next_in = const_cast<unsigned char *>(input->next);
        stream->avail_in = static_cast<uInt>(input->end - input->next);
        int result = inflate(stream, Z_NO_FLUSH);
        input->next = input->end - stream->avail_in;
        if (result == Z_STREAM_END) {
            state->ended = true;
            break;
        }
        if (result != Z_OK && result != Z_BUF_ERROR) {
            state->failed = true;
            return DECODE_DAMAGED;
        }
    }
    *data = state->out;
    *length = static_cast<size_t>(stream->next_out - state->out);
    if (*length == 0)
        return DECODE_END;
    return DECODE_OK;
}

void inflate_end(InflateState *state)
{
    if (state == nullptr)
        return;
    inflateEnd(&state->stream);
    free(state);
}
