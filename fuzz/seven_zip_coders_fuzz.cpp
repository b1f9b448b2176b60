// 7z's PPMd and BCJ2 decoders on arbitrary streams. The first byte picks
// the decoder, how much is asked for at a time and how the inputs come in
// pieces. PPMd: the next two bytes its order (2..64) and memory (2 KiB <<
// 0..7), the rest the stream. BCJ2: three 16-bit lengths, of the call, jump
// and range streams that follow; the rest is the main stream. Every answer
// must be one of the list, every piece 1..asked bytes, the last answer must
// stick, and the bytes must not depend on the steps they were asked for in.
#include <stdint.h>
#include <string.h>

#include "bcj2.h"
#include "fuzz_check.h"
#include "ppmd7.h"

enum { DECODED_CAP = 64 * 1024, STREAMS = 4 };

struct Input {
    const uint8_t *bytes;
    size_t size;
    size_t piece;
    size_t at;
};

static DecodeResult pull_input(void *stage, size_t wanted, const unsigned char **data,
                               size_t *length)
{
    Input *input = static_cast<Input *>(stage);
    if (input->at == input->size)
        return DECODE_END;
    size_t count = input->size - input->at;
    if (count > wanted)
        count = wanted;
    if (count > input->piece)
        count = input->piece;
    *data = input->bytes + input->at;
    *length = count;
    input->at += count;
    return DECODE_OK;
}

struct Job {
    bool ppmd;
    unsigned order;
    uint32_t memory;
    Input in[STREAMS]; // PPMd: the first alone
};

static unsigned char decoded[2][DECODED_CAP];

// Decodes up to DECODED_CAP bytes into decoded[which]: how many, the answer
// that stopped them in `*result` (DECODE_OK at the cap).
static size_t decode(Job job, size_t wanted, size_t piece, int which, int *result)
{
    BytePull pulls[STREAMS];
    for (int i = 0; i < STREAMS; ++i) {
        job.in[i].piece = piece;
        job.in[i].at = 0;
        pulls[i] = BytePull{ pull_input, &job.in[i] };
    }
    Ppmd7State *ppmd = nullptr;
    Bcj2State *bcj2 = nullptr;
    int started = job.ppmd ? ppmd7_start(&ppmd, job.order, job.memory, pulls[0])
                           : bcj2_start(&bcj2, pulls[0], pulls[1], pulls[2], pulls[3]);
    check(started == DECODE_OK, "start");
    size_t total = 0;
    const unsigned char *data = nullptr;
    size_t length = 0;
    *result = DECODE_OK;
    while (total < DECODED_CAP) {
        size_t asked = wanted < DECODED_CAP - total ? wanted : DECODED_CAP - total;
        *result = job.ppmd ? ppmd7_next(ppmd, asked, &data, &length)
                           : bcj2_next(bcj2, asked, &data, &length);
        if (*result != DECODE_OK)
            break;
        check(length >= 1 && length <= asked, "piece length");
        memcpy(decoded[which] + total, data, length);
        total += length;
    }
    if (*result != DECODE_OK) {
        check(*result == DECODE_END || *result == DECODE_DAMAGED, "answer");
        int again = job.ppmd ? ppmd7_next(ppmd, wanted, &data, &length)
                             : bcj2_next(bcj2, wanted, &data, &length);
        check(again == *result, "the answer sticks");
    }
    ppmd7_end(ppmd);
    bcj2_end(bcj2);
    return total;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 7)
        return 0;
    static const size_t choices[] = { 1, 2, 3, 5, 100, 4096, 65536, 300000 };
    size_t wanted = choices[data[0] >> 1 & 7];
    size_t piece = choices[data[0] >> 4 & 7];
    Job job = {};
    job.ppmd = (data[0] & 1) == 0;
    if (job.ppmd) {
        job.order = 2 + data[1] % 63;
        job.memory = 2048u << (data[2] % 8);
        job.in[0] = Input{ data + 3, size - 3, 0, 0 };
    } else {
        size_t at = 7;
        // The call, jump and range streams, then the main stream.
        const int order[STREAMS] = { 1, 2, 3, 0 };
        for (int i = 0; i < STREAMS; ++i) {
            size_t left = size - at;
            size_t length = i == STREAMS - 1 ? left : static_cast<size_t>(data[1 + 2 * i] | data[2 + 2 * i] << 8);
            if (length > left)
                length = left;
            job.in[order[i]] = Input{ data + at, length, 0, 0 };
            at += length;
        }
    }
    int first_result = 0;
    int second_result = 0;
    size_t first = decode(job, wanted, piece, 0, &first_result);
    size_t second = decode(job, 1, 1, 1, &second_result);
    check(first == second && first_result == second_result, "the same answer in any steps");
    check(memcmp(decoded[0], decoded[1], first) == 0, "the same bytes in any steps");
    if (!job.ppmd) {
        // Each converted branch takes 4 bytes of the call or jump stream.
        size_t most = job.in[0].size + (job.in[1].size / 4 + job.in[2].size / 4) * 4;
        check(first <= most, "no bytes from nowhere");
    }
    return 0;
}
