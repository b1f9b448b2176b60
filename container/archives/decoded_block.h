// A block of one of our own decoders (decode/entry_decoder.h) as a
// reader's answer, for the readers that hand their entries to them.
#ifndef TARVIK_DECODED_BLOCK_H
#define TARVIK_DECODED_BLOCK_H

#include "entry_decoder.h"
#include "reader_entry.h"

// READER_OK, READER_END at the entry's end, READER_FAILED when the
// container's bytes could not be read, READER_ENTRY_FAILED for any other
// failure (damage, a wrong CRC-32, no memory for the method).
inline ReaderResult decoded_block(EntryDecoder *decoder, const unsigned char **data, size_t *length)
{
    switch (entry_decoder_next(decoder, data, length)) {
    case DECODE_OK:
        return READER_OK;
    case DECODE_END:
        return READER_END;
    case DECODE_UNREADABLE:
        return READER_FAILED;
    case DECODE_DAMAGED:
    case DECODE_NO_MEMORY:
        break;
    }
    return READER_ENTRY_FAILED;
}

#endif
