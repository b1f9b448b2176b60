#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include "folded_crc32.h"
#include "library_codecs.h"
#include "little_endian.h"

enum {
    CODEC_STEP_MAX = 64 * 1024, // the most one call hands out: what came before damage is
                                // handed out in steps no larger
    CODEC_PULL = 16 * 1024,
    LZMA1_PROPERTIES_SIZE = 5,
    GZIP_TRAILER = 8, // a member's CRC-32 and length, little-endian
    // What the libraries of fixed needs take at the most: inflate's 32 KiB
    // window and its state; bzip2's four bytes for each byte of a 900 kB
    // block, and its state.
    GZIP_MEMORY = 48 * 1024,
    BZIP2_MEMORY = 4 * 900000 + 100 * 1024,
    // A zstd frame's window beside the decoder's own buffers (two blocks
    // of 128 KiB) and state; and zstd's own default limit on the window,
    // which its tool and libarchive keep to.
    ZSTD_BUFFERS = 512 * 1024,
    ZSTD_WINDOW_LOG_MIN = 10,
    ZSTD_WINDOW_LOG_DEFAULT_MAX = 27,
};

static const unsigned char GZIP_MAGIC[2] = { 0x1F, 0x8B };

struct LibraryDecoder {
    LibraryCodec codec;
    BytePull input;
    const unsigned char *in; // input pulled and not yet taken by the library
    size_t in_left;
    bool input_ended;
    DecodeResult answer;     // DECODE_OK while it goes on; then what every call answers
    // gzip and bzip2: at the start of a member (a stream), which the bytes
    // that follow are only if they begin as one (bzip2's first one too);
    // gzip's magic bytes seen so far.
    bool between_members;
    unsigned magic_seen;
    bool member_ended;       // bzip2: a stream has ended, so an end may follow
    bool frame_ended;        // zstd: the last frame has been decoded whole
    z_stream zlib;
    // gzip: inflate checks a member's header and we its data, by a CRC-32
    // far faster than zlib's; the trailer is the last bytes inflate took.
    gz_header member_header;
    uint32_t member_crc;
    unsigned char taken_last[GZIP_TRAILER];
    bz_stream bzip2;
    lzma_stream lzma;
    ZSTD_DCtx *zstd;
    unsigned char out[CODEC_STEP_MAX];
};

static DecodeResult zlib_answer(int result)
{
    switch (result) {
    case Z_OK:
    case Z_STREAM_END:
    case Z_BUF_ERROR: // no progress: more input is wanted, or it was cut short
        return DECODE_OK;
    case Z_MEM_ERROR:
        return DECODE_NO_MEMORY;
    default:
        return DECODE_DAMAGED;
    }
}

// inflate is told of a member's header, to stop checking the data once the
// header is checked.
static DecodeResult start_member(LibraryDecoder *decoder)
{
    decoder->member_crc = 0;
    memset(&decoder->member_header, 0, sizeof decoder->member_header);
    bool started = inflateValidate(&decoder->zlib, 1) == Z_OK
                && inflateGetHeader(&decoder->zlib, &decoder->member_header) == Z_OK;
    return started ? DECODE_OK : DECODE_DAMAGED;
}

static void keep_taken_last(LibraryDecoder *decoder, const unsigned char *taken, size_t count)
{
    unsigned char *last = decoder->taken_last;
    if (count == 0) // before any input, `taken` may be null
        return;
    if (count >= GZIP_TRAILER) {
        memcpy(last, taken + count - GZIP_TRAILER, GZIP_TRAILER);
        return;
    }
    memmove(last, last + count, GZIP_TRAILER - count);
    memcpy(last + GZIP_TRAILER - count, taken, count);
}

static bool member_checks(const LibraryDecoder *decoder)
{
    return read_le32(decoder->taken_last) == decoder->member_crc
        && read_le32(decoder->taken_last + 4) == static_cast<uint32_t>(decoder->zlib.total_out);
}

// A member's end is the stream's unless the next bytes begin another; they
// are given to inflate one at a time until both magic bytes are seen, so
// that bytes after the last member that begin none (as gzip ignores them)
// end the stream wherever the input's pieces break.
static DecodeResult gzip_step(LibraryDecoder *decoder, unsigned char *out, size_t room,
                              size_t *made)
{
    size_t give = decoder->in_left;
    if (decoder->between_members) {
        if (give == 0)
            return decoder->input_ended ? DECODE_END : DECODE_OK;
        if (decoder->in[0] != GZIP_MAGIC[decoder->magic_seen])
            return DECODE_END;
        give = 1;
        decoder->between_members = ++decoder->magic_seen < sizeof GZIP_MAGIC;
    }
    z_stream *stream = &decoder->zlib;
    bool header_checked = decoder->member_header.done != 0;
    stream->next_in = const_cast<Bytef *>(decoder->in);
    stream->avail_in = static_cast<uInt>(give);
    stream->next_out = out;
    stream->avail_out = static_cast<uInt>(room);
    int result = inflate(stream, Z_NO_FLUSH);
    size_t taken = give - stream->avail_in;
    keep_taken_last(decoder, decoder->in, taken);
    decoder->in += taken;
    decoder->in_left -= taken;
    *made = room - stream->avail_out;
    decoder->member_crc = folded_crc32(decoder->member_crc, out, *made);
    // The header is checked: from here on the data's check is ours alone.
    if (!header_checked && decoder->member_header.done != 0 && result == Z_OK)
        inflateValidate(stream, 0);
    if (result == Z_STREAM_END) {
        if (!member_checks(decoder))
            return DECODE_DAMAGED;
        inflateReset(stream);
        decoder->between_members = true;
        decoder->magic_seen = 0;
        return start_member(decoder);
    }
    return zlib_answer(result);
}

static DecodeResult bzip2_answer(int result)
{
    switch (result) {
    case BZ_OK:
    case BZ_STREAM_END:
        return DECODE_OK;
    case BZ_MEM_ERROR:
        return DECODE_NO_MEMORY;
    default:
        return DECODE_DAMAGED;
    }
}

// Streams one after another (as pbzip2 and lbzip2 write them) are one;
// bytes after the last that are no stream's header end it, as bzip2
// ignores them.
static DecodeResult bzip2_step(LibraryDecoder *decoder, unsigned char *out, size_t room,
                               size_t *made)
{
    bz_stream *stream = &decoder->bzip2;
    if (decoder->between_members) {
        if (decoder->in_left == 0 && decoder->input_ended)
            return decoder->member_ended ? DECODE_END : DECODE_DAMAGED;
        if (decoder->in_left == 0)
            return DECODE_OK;
        memset(stream, 0, sizeof *stream);
        if (BZ2_bzDecompressInit(stream, 0, 0) != BZ_OK)
            return DECODE_NO_MEMORY;
        decoder->between_members = false;
    }
    stream->next_in = reinterpret_cast<char *>(const_cast<unsigned char *>(decoder->in));
    stream->avail_in = static_cast<unsigned>(decoder->in_left);
    stream->next_out = reinterpret_cast<char *>(out);
    stream->avail_out = static_cast<unsigned>(room);
    int result = BZ2_bzDecompress(stream);
    size_t taken = decoder->in_left - stream->avail_in;
    decoder->in += taken;
    decoder->in_left -= taken;
    *made = room - stream->avail_out;
    if (result == BZ_DATA_ERROR_MAGIC && decoder->member_ended)
        return DECODE_END;
    if (result == BZ_STREAM_END) {
        BZ2_bzDecompressEnd(stream);
        decoder->between_members = true;
        decoder->member_ended = true;
    }
    return bzip2_answer(result);
}

static DecodeResult lzma_answer(lzma_ret result)
{
    switch (result) {
    case LZMA_OK:
        return DECODE_OK;
    case LZMA_STREAM_END:
        return DECODE_END;
    case LZMA_MEM_ERROR:
    case LZMA_MEMLIMIT_ERROR:
        return DECODE_NO_MEMORY;
    default: // the data, a header or its options, or cut short (LZMA_BUF_ERROR)
        return DECODE_DAMAGED;
    }
}

static DecodeResult lzma_step(LibraryDecoder *decoder, unsigned char *out, size_t room,
                              size_t *made)
{
    lzma_stream *stream = &decoder->lzma;
    stream->next_in = decoder->in;
    stream->avail_in = decoder->in_left;
    stream->next_out = out;
    stream->avail_out = room;
    bool last = decoder->input_ended && decoder->in_left == 0;
    lzma_ret result = lzma_code(stream, last ? LZMA_FINISH : LZMA_RUN);
    size_t taken = decoder->in_left - stream->avail_in;
    decoder->in += taken;
    decoder->in_left -= taken;
    *made = room - stream->avail_out;
    return lzma_answer(result);
}

// Frames one after another are one stream; it ends only where a frame does.
static DecodeResult zstd_step(LibraryDecoder *decoder, unsigned char *out, size_t room,
                              size_t *made)
{
    if (decoder->input_ended && decoder->in_left == 0 && decoder->frame_ended)
        return DECODE_END;
    ZSTD_inBuffer in = { decoder->in, decoder->in_left, 0 };
    ZSTD_outBuffer output = { out, room, 0 };
    size_t result = ZSTD_decompressStream(decoder->zstd, &output, &in);
    decoder->in += in.pos;
    decoder->in_left -= in.pos;
    *made = output.pos;
    if (ZSTD_isError(result)) {
        ZSTD_ErrorCode code = ZSTD_getErrorCode(result);
        return code == ZSTD_error_memory_allocation || code == ZSTD_error_frameParameter_windowTooLarge
                 ? DECODE_NO_MEMORY
                 : DECODE_DAMAGED;
    }
    decoder->frame_ended = result == 0;
    return DECODE_OK;
}

static DecodeResult codec_step(LibraryDecoder *decoder, unsigned char *out, size_t room,
                               size_t *made)
{
    switch (decoder->codec) {
    case LIBRARY_GZIP:
        return gzip_step(decoder, out, room, made);
    case LIBRARY_BZIP2:
        return bzip2_step(decoder, out, room, made);
    case LIBRARY_XZ:
    case LIBRARY_LZMA_RAW:
        return lzma_step(decoder, out, room, made);
    case LIBRARY_ZSTD:
        return zstd_step(decoder, out, room, made);
    }
    return DECODE_DAMAGED;
}

// One filter's options from its properties. LZMA_FILTER_LZMA1EXT's are
// LZMA's five and the decoded size after them: liblzma stops there, with
// or without an end mark, and so ends the filters before it too.
static lzma_ret filter_options(const LibraryFilter *filter, lzma_filter *options)
{
    if (filter->lzma_id != LZMA_FILTER_LZMA1EXT)
        return lzma_properties_decode(options, nullptr, filter->properties, filter->properties_size);
    if (filter->properties_size != LZMA1_PROPERTIES_SIZE + 8)
        return LZMA_OPTIONS_ERROR;
    options->id = LZMA_FILTER_LZMA1;
    lzma_ret result = lzma_properties_decode(options, nullptr, filter->properties,
                                             LZMA1_PROPERTIES_SIZE);
    options->id = LZMA_FILTER_LZMA1EXT;
    if (result != LZMA_OK)
        return result;
    uint64_t size = 0;
    for (unsigned i = 8; i-- > 0;)
        size = size << 8 | filter->properties[LZMA1_PROPERTIES_SIZE + i];
    lzma_options_lzma *lzma = static_cast<lzma_options_lzma *>(options->options);
    lzma->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    lzma_set_ext_size(*lzma, size);
    return LZMA_OK;
}

// The raw chain in liblzma's terms, its options decoded from the
// properties: LZMA_OK, or why not (the chain's options freed then).
static lzma_ret raw_chain(const LibraryFilter *filters, size_t filter_count, lzma_filter *chain)
{
    if (filter_count == 0 || filter_count > LZMA_FILTERS_MAX)
        return LZMA_OPTIONS_ERROR;
    size_t decoded = 0;
    lzma_ret result = LZMA_OK;
    for (; decoded < filter_count && result == LZMA_OK; ++decoded) {
        chain[decoded].id = filters[decoded].lzma_id;
        result = filter_options(&filters[decoded], &chain[decoded]);
    }
    chain[decoded].id = LZMA_VLI_UNKNOWN;
    chain[decoded].options = nullptr;
    if (result != LZMA_OK)
        lzma_filters_free(chain, nullptr);
    return result;
}

static lzma_ret start_raw(lzma_stream *stream, const LibraryFilter *filters, size_t filter_count,
                          uint64_t memory_max)
{
    lzma_filter chain[LZMA_FILTERS_MAX + 1];
    lzma_ret result = raw_chain(filters, filter_count, chain);
    if (result != LZMA_OK)
        return result;
    // UINT64_MAX for a chain liblzma refuses; lzma_raw_decoder says why.
    uint64_t usage = lzma_raw_decoder_memusage(chain);
    result = usage != UINT64_MAX && usage > memory_max ? LZMA_MEMLIMIT_ERROR
                                                         : lzma_raw_decoder(stream, chain);
    // The decoder keeps copies of what it needs.
    lzma_filters_free(chain, nullptr);
    return result;
}

static unsigned zstd_window_log(uint64_t memory_max)
{
    unsigned log = ZSTD_WINDOW_LOG_MIN;
    while (log < ZSTD_WINDOW_LOG_DEFAULT_MAX && (2ull << log) + ZSTD_BUFFERS <= memory_max)
        ++log;
    return log;
}

static DecodeResult start_codec(LibraryDecoder *decoder, const LibraryFilter *filters,
                                size_t filter_count, uint64_t memory_max)
{
    switch (decoder->codec) {
    case LIBRARY_GZIP:
        if (memory_max < GZIP_MEMORY)
            return DECODE_NO_MEMORY;
        if (DecodeResult started = zlib_answer(inflateInit2(&decoder->zlib, 16 + MAX_WBITS));
            started != DECODE_OK)
            return started;
        return start_member(decoder);
    case LIBRARY_BZIP2:
        if (memory_max < BZIP2_MEMORY)
            return DECODE_NO_MEMORY;
        decoder->between_members = true; // its first stream starts at the first byte
        return DECODE_OK;
    case LIBRARY_XZ:
        return lzma_answer(lzma_stream_decoder(&decoder->lzma, memory_max, LZMA_CONCATENATED));
    case LIBRARY_LZMA_RAW:
        return lzma_answer(start_raw(&decoder->lzma, filters, filter_count, memory_max));
    case LIBRARY_ZSTD:
        if (memory_max < (1ull << ZSTD_WINDOW_LOG_MIN) + ZSTD_BUFFERS)
            return DECODE_NO_MEMORY;
        decoder->zstd = ZSTD_createDCtx();
        if (decoder->zstd == nullptr)
            return DECODE_NO_MEMORY;
        return ZSTD_isError(ZSTD_DCtx_setParameter(decoder->zstd, ZSTD_d_windowLogMax,
                                                   static_cast<int>(zstd_window_log(memory_max))))
                 ? DECODE_NO_MEMORY
                 : DECODE_OK;
    }
    return DECODE_DAMAGED;
}

DecodeResult library_decoder_start(LibraryDecoder **decoder, LibraryCodec codec,
                                   const LibraryFilter *filters, size_t filter_count,
                                   uint64_t memory_max, BytePull input)
{
    *decoder = static_cast<LibraryDecoder *>(malloc(sizeof(LibraryDecoder)));
    if (*decoder == nullptr)
        return DECODE_NO_MEMORY;
    LibraryDecoder *started = *decoder;
    memset(started, 0, offsetof(LibraryDecoder, out));
    started->codec = codec;
    started->input = input;
    started->answer = start_codec(started, filters, filter_count, memory_max);
    if (started->answer != DECODE_OK) {
        DecodeResult answer = started->answer == DECODE_END ? DECODE_DAMAGED : started->answer;
        library_decoder_end(started);
        *decoder = nullptr;
        return answer;
    }
    return DECODE_OK;
}

DecodeResult library_decoder_next(LibraryDecoder *decoder, size_t wanted,
                                  const unsigned char **data, size_t *length)
{
    if (decoder->answer != DECODE_OK)
        return decoder->answer;
    size_t room = wanted < CODEC_STEP_MAX ? wanted : static_cast<size_t>(CODEC_STEP_MAX);
    size_t made = 0;
    DecodeResult step = DECODE_OK;
    while (made == 0 && step == DECODE_OK) {
        if (decoder->in_left == 0 && !decoder->input_ended) {
            DecodeResult pulled = pull_bytes(decoder->input, CODEC_PULL, &decoder->in,
                                             &decoder->in_left);
            if (pulled == DECODE_END) {
                decoder->input_ended = true;
                decoder->in_left = 0;
            } else if (pulled != DECODE_OK) {
                step = pulled;
                break;
            }
        }
        size_t left = decoder->in_left;
        step = codec_step(decoder, decoder->out, room, &made);
        // A library that takes nothing and gives nothing while it has the
        // input it asked for (all there is of it) has been cut short.
        bool stuck = made == 0 && decoder->in_left == left && (left > 0 || decoder->input_ended);
        if (step == DECODE_OK && stuck)
            step = DECODE_DAMAGED;
    }
    decoder->answer = step;
    if (made == 0)
        return step;
    *data = decoder->out;
    *length = made;
    return DECODE_OK; // a failure that came with bytes is answered next
}

void library_decoder_end(LibraryDecoder *decoder)
{
    if (decoder == nullptr)
        return;
    switch (decoder->codec) {
    case LIBRARY_GZIP:
        inflateEnd(&decoder->zlib);
        break;
    case LIBRARY_BZIP2:
        if (!decoder->between_members)
            BZ2_bzDecompressEnd(&decoder->bzip2);
        break;
    case LIBRARY_XZ:
    case LIBRARY_LZMA_RAW:
        lzma_end(&decoder->lzma);
        break;
    case LIBRARY_ZSTD:
        ZSTD_freeDCtx(decoder->zstd);
        break;
    }
    free(decoder);
}

uint32_t library_crc32(uint32_t crc, const unsigned char *bytes, size_t length)
{
    return folded_crc32(crc, bytes, length);
}
