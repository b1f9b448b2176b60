// The signature rule applied to a file on disk: the reads it needs, made
// through the platform's file input.
#ifndef TARVIK_FILE_MARK_H
#define TARVIK_FILE_MARK_H

#include "stub_mark.h"

struct FindRecord;

// Opens `path` (found whatever the case of its stored name) and tests it;
// `found` is the search that has just returned it, or nullptr (see
// open_for_reading); the mark the search has found for it already, if it
// has (see found_mark). Ends the process with status 2 when no memory is left
// for the test.
StubMark classify_file(const char *path, const FindRecord *found);

#endif
