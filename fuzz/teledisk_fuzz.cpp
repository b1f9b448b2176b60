// TeleDisk on arbitrary bytes. When the first byte is odd, the rest is a
// .td0 image for the container walk (walk_input.h). When it is even, the
// rest is a stream of the advanced coding, and the first byte's upper bits
// say how many bytes to ask for at a time: asked a few at a time and all at
// once, the decoder must give the same bytes, never more than asked for,
// answer only what it may, and keep its last answer.
#include <stdint.h>
#include <string.h>

#include "fuzz_check.h"
#include "teledisk_lzh.h"
#include "walk_input.h"

enum { DECODED_MAX = 1 << 20 };

static unsigned char all_at_once[DECODED_MAX];
static CodedInput input; // too big for a fuzzer's stack frame

// Decodes up to DECODED_MAX bytes of `source`, `wanted` at a time, into
// `to` when it is not nullptr or else comparing them with `all_at_once`:
// how many, and the last answer in `*result`.
static size_t decode(const ByteSource *source, size_t wanted, unsigned char *to, int *result)
{
    TeleDiskLzhState *state = nullptr;
    check(teledisk_lzh_start(&state) == DECODE_OK, "start");
    coded_open(&input, source, 0, source->size);
    size_t count = 0;
    const unsigned char *bytes = nullptr;
    size_t length = 0;
    *result = DECODE_OK;
    while (count < DECODED_MAX) {
        size_t asked = DECODED_MAX - count < wanted ? DECODED_MAX - count : wanted;
        *result = teledisk_lzh_next(state, &input, asked, &bytes, &length);
        if (*result != DECODE_OK)
            break;
        check(length >= 1 && length <= asked, "length");
        if (to != nullptr)
            memcpy(to + count, bytes, length);
        else
            check(memcmp(all_at_once + count, bytes, length) == 0, "the same bytes both ways");
        count += length;
    }
    check(*result == DECODE_OK || *result == DECODE_END || *result == DECODE_DAMAGED, "result");
    check(*result == DECODE_OK || teledisk_lzh_next(state, &input, 1, &bytes, &length) == *result,
          "the last answer stays");
    teledisk_lzh_end(state);
    return count;
}

static const char *const NAMES[] = { "f.td0" };

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    if ((data[0] & 1) != 0) {
        walk_input(data, size, NAMES, 1);
        return 0;
    }
    ByteSource source;
    source_open_memory(&source, data + 1, size - 1);
    int once, paced;
    size_t whole = decode(&source, DECODED_MAX, all_at_once, &once);
    size_t count = decode(&source, (data[0] >> 1) + 1u, nullptr, &paced);
    check(count == whole && paced == once, "the same end both ways");
    return 0;
}
