// The ARJ reader on arbitrary archives in memory: the main header searched
// for, every entry read to its end (within the walk's decoding limit), and
// the promises kept: results from the list, paths ended within their
// capacity, no more bytes than a known size, no hole, and an end.
#include <stdint.h>
#include <string.h>

#include "archives/arj_reader.h"
#include "fuzz_check.h"

enum { DECODE_LIMIT = 1 << 20 };

static ArjReader reader; // too big for a fuzzer's stack frame

static void read_entry(const ReaderEntry *entry)
{
    uint64_t total = 0;
    int result;
    for (;;) {
        const unsigned char *data = nullptr;
        size_t length = 0;
        uint64_t hole = 1;
        result = arj_reader_block(&reader, &data, &length, &hole);
        if (result != READER_OK)
            break;
        check(hole == 0 && length >= 1, "block");
        total += length;
        check(!entry->size_known || total <= entry->size, "past the size");
        if (total > DECODE_LIMIT)
            return;
    }
    check(result == READER_END || result == READER_ENTRY_FAILED || result == READER_FAILED,
          "block result");
    check(result != READER_END || !entry->size_known || total == entry->size, "ended short");
    check(!entry->encrypted || result == READER_ENTRY_FAILED, "garbled bytes");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ByteSource source;
    source_open_memory(&source, data, size);
    uint64_t start = 0;
    if (arj_find_start(&source, &start) != READER_OK)
        return 0;
    check(start < size, "start");
    if (arj_reader_open(&reader, &source, start) != READER_OK) {
        arj_reader_close(&reader);
        return 0;
    }
    ReaderEntry entry;
    int result;
    while ((result = arj_reader_next(&reader, &entry)) == READER_OK) {
        check(memchr(entry.path, '\0', sizeof reader.path) != nullptr, "path ends");
        read_entry(&entry);
    }
    check(result == READER_END || result == READER_FAILED, "next result");
    arj_reader_close(&reader);
    return 0;
}
