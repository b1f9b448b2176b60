// The Deflate and Deflate64 decoder on arbitrary streams, alone and behind
// the entry interface. The first byte picks how much is asked for at a time
// and the variant, the next three the entry's decoded size (capped); the
// rest is the stream. Every
// answer must be one of the list, every piece 1..asked bytes, and the entry
// interface must hand out the decoder's own bytes, never more than the size.
#include <stdint.h>
#include <string.h>

#include "crc32.h"
#include "deflate.h"
#include "entry_decoder.h"
#include "fuzz_check.h"

enum { HEADER = 4, DECODED_CAP = 1 << 20 };

static unsigned char alone[DECODED_CAP]; // the decoder's bytes, asked for directly
static CodedInput input;                  // too big for a fuzzer's stack frame

// Decodes until an answer other than DECODE_OK or DECODED_CAP bytes: that
// answer (DECODE_OK at the cap), the bytes in `alone`.
static int decode_alone(const ByteSource *source, DeflateVariant variant, size_t wanted,
                        size_t *total)
{
    coded_open(&input, source, HEADER, source->size - HEADER);
    DeflateState *state = nullptr;
    check(deflate_start(&state, variant) == DECODE_OK, "start");
    const unsigned char *data = nullptr;
    size_t length = 0;
    int result;
    *total = 0;
    while (*total < DECODED_CAP
           && (result = deflate_next(state, &input, wanted, &data, &length)) == DECODE_OK) {
        check(length >= 1 && length <= wanted, "piece length");
        size_t kept = length < DECODED_CAP - *total ? length : DECODED_CAP - *total;
        memcpy(alone + *total, data, kept);
        *total += kept;
    }
    if (*total >= DECODED_CAP) {
        result = DECODE_OK;
    } else {
        check(result == DECODE_END || result == DECODE_DAMAGED, "answer");
        check(deflate_next(state, &input, wanted, &data, &length) == result, "the answer sticks");
    }
    deflate_end(state);
    return result;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < HEADER)
        return 0;
    static const size_t wanted_choices[] = { 1, 2, 3, 7, 100, 4096, 65536, 300000 };
    enum { WANTED_CHOICES = sizeof wanted_choices / sizeof wanted_choices[0] };
    size_t wanted = wanted_choices[data[0] % WANTED_CHOICES];
    bool deflate64 = data[0] / WANTED_CHOICES % 2 != 0;
    DeflateVariant variant = deflate64 ? DEFLATE_64 : DEFLATE_PLAIN;
    uint64_t decoded_size = (data[1] | data[2] << 8 | static_cast<uint64_t>(data[3]) << 16)
                            % (DECODED_CAP + 1);
    ByteSource source;
    source_open_memory(&source, data, size);
    size_t total = 0;
    int alone_result = decode_alone(&source, variant, wanted, &total);

    // The CRC-32 of what the decoder gives, so that the entry can end well.
    size_t expected = total < decoded_size ? total : static_cast<size_t>(decoded_size);
    EntryCoding coding = {};
    coding.method = deflate64 ? DECODE_DEFLATE64 : DECODE_DEFLATE;
    coding.coded_offset = HEADER;
    coding.coded_size = size - HEADER;
    coding.decoded_size = decoded_size;
    coding.crc = crc32_update(CRC32_START, alone, expected);
    EntryDecoder *decoder = nullptr;
    check(entry_decoder_open(&decoder, &source, &coding) == DECODE_OK, "open");
    const unsigned char *piece = nullptr;
    size_t length = 0;
    size_t handed = 0;
    int result;
    while ((result = entry_decoder_next(decoder, &piece, &length)) == DECODE_OK) {
        check(length >= 1 && handed + length <= decoded_size, "entry piece length");
        // Past `total` only where the stream breaks: the decoder alone gave
        // up the whole piece that held the break, the entry smaller ones.
        check(handed + length <= total || alone_result == DECODE_DAMAGED, "bytes past the end");
        size_t compared = handed + length <= total ? length : handed < total ? total - handed : 0;
        check(memcmp(piece, alone + handed, compared) == 0, "the decoder's bytes");
        handed += length;
    }
    check(result == DECODE_END || result == DECODE_DAMAGED, "entry answer");
    check(result != DECODE_END || handed == decoded_size, "ends at the size");
    // Sound to the size: the entry ends well; a stream that ends before the
    // size: it does not.
    if (total >= decoded_size)
        check(result == DECODE_END, "a whole entry ends");
    if (total < decoded_size && alone_result == DECODE_END)
        check(result == DECODE_DAMAGED, "a short entry is damaged");
    entry_decoder_close(decoder);
    return 0;
}
