// --json (Linux): the listing as JSON Lines on standard output, one record
// a line, for programs to read. Names keep their bytes: valid UTF-8 is
// written as it is, and each byte outside a valid sequence as the escape
// \udcXX, so that a reader decoding with surrogate escapes gets the stored
// bytes back.
#ifndef TARVIK_JSON_RECORDS_H
#define TARVIK_JSON_RECORDS_H

#include "stub_mark.h"

// One record. `levels` are the paths inside the containers, outermost
// first (none for a file on disk); `error` is a message's words, or
// nullptr for a listed file, whose `mark` is then 1 to 3 and `size` its
// length in bytes, or -1 when the size is not known.
struct JsonRecord {
    const char *path;
    const char *const *levels;
    int level_count;
    StubMark mark;
    long long size;
    const char *error;
};

void write_json_record(const JsonRecord &record);

// {"count": N}, the last record of a run.
void write_json_count(long count);

#endif
