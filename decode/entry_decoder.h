// One entry's bytes decoded, whatever its method: the entry interface that
// the ZIP and ARJ readers hand out their entries through. Each decoder
// streams with bounded memory (its window and tables, allocated at the
// start); the decoded bytes are checked against the entry's CRC-32 at the
// end.
//
//     EntryDecoder *decoder = nullptr;
//     if (entry_decoder_open(&decoder, source, &coding) == DECODE_OK)
//         while (entry_decoder_next(decoder, &data, &length) == DECODE_OK) ...;
//     entry_decoder_close(decoder);
#ifndef TARVIK_ENTRY_DECODER_H
#define TARVIK_ENTRY_DECODER_H

#include <stddef.h>
#include <stdint.h>

#include "byte_source.h"
#include "decode_result.h"

enum DecodeMethod {
    DECODE_STORED,
    DECODE_SHRINK,
    DECODE_REDUCE,
    DECODE_IMPLODE,
    DECODE_DEFLATE64,
    DECODE_ARJ_COMPRESSED, // ARJ's methods 1-3
    DECODE_ARJ_FASTEST,    // ARJ's method 4
    DECODE_DEFLATE
};

struct EntryCoding {
    DecodeMethod method;
    uint64_t coded_offset;  // where the compressed bytes lie in the source
    uint64_t coded_size;
    uint64_t decoded_size;
    uint32_t crc;           // CRC-32 of the decoded bytes
    unsigned reduce_factor;     // DECODE_REDUCE: 1 to 4
    bool implode_large_window;  // DECODE_IMPLODE: an 8 KiB window, not 4 KiB
    bool implode_literal_tree;  // DECODE_IMPLODE: literals coded by a tree of their own
};

struct EntryDecoder;

// DECODE_OK, DECODE_NO_MEMORY, or DECODE_DAMAGED for a reduce factor out of
// range. `source` outlives the decoder.
DecodeResult entry_decoder_open(EntryDecoder **decoder, const ByteSource *source,
                                const EntryCoding *coding);

// The next decoded bytes (`data` valid until the next call): DECODE_OK,
// DECODE_END after the entry's last byte (its CRC-32 right), DECODE_DAMAGED
// (the stream corrupt, cut short, or its CRC-32 wrong) or DECODE_UNREADABLE.
DecodeResult entry_decoder_next(EntryDecoder *decoder, const unsigned char **data, size_t *length);

// Also takes the nullptr a failed open leaves.
void entry_decoder_close(EntryDecoder *decoder);

#endif
