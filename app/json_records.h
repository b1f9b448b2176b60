// --json (Linux): the listing as JSON Lines on standard output, one record
// a line, for programs to read. Names keep their bytes: valid UTF-8 is
// written as it is, and each byte outside a valid sequence as the escape
// \udcXX, so that a reader decoding with surrogate escapes gets the stored
// bytes back.
#ifndef TARVIK_JSON_RECORDS_H
#define TARVIK_JSON_RECORDS_H

#include <stddef.h>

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

// The record of an error about a path too long to be held at once, its
// path written in pieces as they come: begin_json_error_record, then
// write_json_text for each piece in order, then end_json_error_record.
// write_json_text writes the text of the `length` bytes at `text` and
// answers how many it took: all of the `last` piece, and of another all but
// a character that may go on in the next, whose bytes then lead that one.
void begin_json_error_record();
size_t write_json_text(const char *text, size_t length, bool last);
void end_json_error_record(const char *error);

// {"count": N}, the last record of a run.
void write_json_count(long count);

#endif
