// Compressed streams (.gz .bz2 .xz .zst) as a row of the format table: of
// an archive (a .tar.gz), or of one file, named after its stream.
#include <stdlib.h>
#include <string.h>

#include "coded_input.h"
#include "compressed_stream.h"
#include "decoder_memory.h"
#include "libarchive_format.h"
#include "readers/library_codecs.h"

enum {
    STREAM_STEP = 32 * 1024,
    // Decoded after an archive's end to reach the stream's own end and its
    // checks: more than the last record of any tar (GNU tar's are 10 KiB)
    // pads it with. Past that the rest is left unchecked.
    STREAM_TAIL_MAX = 16 << 20,
};

// The dictionary a walk allows (declared_decoder_memory has refused more
// before the open), with room for the decoders' own state.
static const uint64_t STREAM_DECODER_MEMORY = DECODER_MEMORY_MAX + (1 << 20);

struct StreamState {
    CodedInput input;             // the compressed bytes
    LibraryDecoder *decoder;
    DecodeResult answer;          // DECODE_OK while the stream goes on; then how it ended
    const unsigned char *held;    // decoded at the open and not yet handed on
    size_t held_length;
    bool empty;                   // a stream of nothing
    uint64_t *work;               // the walk's count of work, or nullptr
    FormatReader inner;           // libarchive's row over the decoded bytes
};

static const struct {
    LibraryCodec codec;
    const char *magic;
    size_t length;
} STREAM_KINDS[] = {
    { LIBRARY_GZIP, "\x1F\x8B", 2 },
    { LIBRARY_BZIP2, "BZh", 3 },
    { LIBRARY_XZ, "\xFD" "7zXZ\0", 6 },
    { LIBRARY_ZSTD, "\x28\xB5\x2F\xFD", 4 },
};

static bool stream_codec(const ByteSource *source, LibraryCodec *codec)
{
    unsigned char start[6];
    long length = source_copy(source, 0, start, sizeof start);
    for (const auto &kind : STREAM_KINDS)
        if (length >= static_cast<long>(kind.length) && memcmp(start, kind.magic, kind.length) == 0) {
            *codec = kind.codec;
            return true;
        }
    return false;
}

// The decoded bytes for libarchive. Damage ends them: libarchive then
// calls a tar cut short, and a stream of one file has its bytes up to the
// damage; `next` tells of the damage once the entries are over.
static DecodeResult pull_decoded(void *stage, size_t wanted, const unsigned char **data,
                                 size_t *length)
{
    StreamState *state = static_cast<StreamState *>(stage);
    if (state->held_length > 0) {
        *length = wanted < state->held_length ? wanted : state->held_length;
        *data = state->held;
        state->held += *length;
        state->held_length -= *length;
        return DECODE_OK;
    }
    if (state->answer != DECODE_OK)
        return DECODE_END;
    DecodeResult decoded = library_decoder_next(state->decoder, wanted, data, length);
    if (decoded == DECODE_OK)
        return DECODE_OK;
    state->answer = decoded;
    return DECODE_END;
}

// After an archive's end: what is left of the stream, to its checks.
static void decode_tail(StreamState *state)
{
    uint64_t decoded = 0;
    while (state->answer == DECODE_OK && decoded < STREAM_TAIL_MAX) {
        const unsigned char *data = nullptr;
        size_t length = 0;
        DecodeResult step = library_decoder_next(state->decoder, STREAM_STEP, &data, &length);
        if (step != DECODE_OK)
            state->answer = step;
        else
            decoded += length;
    }
    if (state->work != nullptr)
        *state->work += decoded;
}

static ReaderResult next_entry(void *opened, ReaderEntry *entry)
{
    StreamState *state = static_cast<StreamState *>(opened);
    if (state->empty)
        return READER_END;
    ReaderResult result = state->inner.format->next(state->inner.state, entry);
    if (result != READER_END)
        return result;
    // One file's stream has been decoded to its end with the file, or the
    // file was not wanted so far.
    if (!libarchive_single_file(state->inner.state))
        decode_tail(state);
    return state->answer == DECODE_OK || state->answer == DECODE_END ? READER_END : READER_FAILED;
}

static ReaderResult next_block(void *opened, const unsigned char **data, size_t *length,
                               uint64_t *hole)
{
    StreamState *state = static_cast<StreamState *>(opened);
    return state->inner.format->block(state->inner.state, data, length, hole);
}

static void close_stream(void *opened)
{
    StreamState *state = static_cast<StreamState *>(opened);
    if (state->inner.format != nullptr)
        state->inner.format->close(state->inner.state);
    library_decoder_end(state->decoder);
    free(state);
}

static const char *const SUFFIXES[] = { ".gz", ".bz2", ".xz", ".zst", nullptr };

extern const ContainerFormat COMPRESSED_STREAM_FORMAT;

ReaderResult compressed_stream_open(FormatReader *reader, ByteSource *source,
                                    const FormatOpening *opening, size_t single_length)
{
    LibraryCodec codec = LIBRARY_GZIP;
    if (!stream_codec(source, &codec))
        return READER_NOT_OF_FORMAT;
    StreamState *state = static_cast<StreamState *>(calloc(1, sizeof(StreamState)));
    if (state == nullptr)
        return READER_FAILED;
    coded_open(&state->input, source, 0, source->size);
    state->work = opening->work;
    state->answer = library_decoder_start(&state->decoder, codec, nullptr, 0, STREAM_DECODER_MEMORY,
                                          coded_pull(&state->input));
    if (state->answer == DECODE_OK)
        state->answer =
            library_decoder_next(state->decoder, STREAM_STEP, &state->held, &state->held_length);
    state->empty = state->answer == DECODE_END;
    bool opened = state->empty
               || (state->answer == DECODE_OK
                   && libarchive_open_decoded(&state->inner, BytePull{ pull_decoded, state },
                                              opening->name, single_length)
                          == READER_OK);
    if (!opened) {
        close_stream(state);
        return READER_FAILED;
    }
    reader->format = &COMPRESSED_STREAM_FORMAT;
    reader->state = state;
    return READER_OK;
}

static ReaderResult open_stream(FormatReader *reader, ByteSource *source,
                                const FormatOpening *opening)
{
    // The stream's name less its suffix: PAC.COM.gz holds PAC.COM.
    size_t length = static_cast<size_t>(strrchr(opening->name, '.') - opening->name);
    ReaderResult result = compressed_stream_open(reader, source, opening, length);
    if (result != READER_NOT_OF_FORMAT)
        return result;
    // Those libarchive reads whole (.Z, .lzma), and an archive misnamed.
    return libarchive_open(reader, source, FORMATS_COMPRESSED_STREAM, opening->name, length);
}

extern const ContainerFormat COMPRESSED_STREAM_FORMAT = {
    SUFFIXES, false, open_stream, next_entry, next_block, nullptr, close_stream,
};
