// A 7z header's files: names (UTF-16LE), empty files and folders, anti
// items and attributes, each file with data given its entry of the folders
// (sizes and CRCs, as the streams' substreams give them, in order).
#ifndef TARVIK_SEVEN_ZIP_FILES_H
#define TARVIK_SEVEN_ZIP_FILES_H

#include <stdint.h>

#include "seven_zip_fields.h"
#include "seven_zip_header.h"

// The entries' sizes and CRCs, kept in `sizes`, `crcs` and `defined` (one
// per entry, every folder's in turn) for the files to take.
struct SevenZipEntries {
    uint64_t count;
    uint64_t *sizes;
    uint32_t *crcs;
    bool *defined;
};

// The files' part of the header, at `cursor`, into `header`: `bad` when it
// is damaged or its files and the entries do not match.
void seven_zip_read_files(SevenZipCursor *cursor, SevenZipHeader *header,
                          const SevenZipEntries *entries);

#endif
