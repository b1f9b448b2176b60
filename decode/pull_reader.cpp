#include "pull_reader.h"

// What a decoder asks of its input at a time: it keeps one piece alone.
enum { READER_PIECE = 16 * 1024 };

void reader_open(PullReader *reader, BytePull input)
{
    reader->input = input;
    reader->next = nullptr;
    reader->end = nullptr;
    reader->failure = DECODE_OK;
}

int reader_refill(PullReader *reader)
{
    if (reader->failure != DECODE_OK)
        return -1;
    const unsigned char *data = nullptr;
    size_t length = 0;
    DecodeResult result = pull_bytes(reader->input, READER_PIECE, &data, &length);
    if (result == DECODE_OK && length == 0)
        result = DECODE_DAMAGED; // a stage that breaks its promise of a byte
    if (result != DECODE_OK) {
        reader->failure = result;
        return -1;
    }
    reader->next = data + 1;
    reader->end = data + length;
    return data[0];
}
