// The report lines of the files on disk and of the entries that -a finds
// inside containers, the messages about search paths and containers, and
// --json's records of them all.
#ifndef TARVIK_REPORT_LINES_H
#define TARVIK_REPORT_LINES_H

#include "mark_names.h"
#include "system_limits.h"

enum {
    LABEL_COLUMN = 20, // columns from the start of the name to the label
    TAIL_MAX = sizeof(MarkLabelRoom) - 1 + 1, // longest label and "\n"
    // Directory part, name, padding and the longest tail all fit.
    REPORT_LINE_CAPACITY = PATH_CAPACITY + NAME_CAPACITY + LABEL_COLUMN + TAIL_MAX
};

#if PATHS_FROM_FILE
// The message about a path too long to be held at once, from its pieces
// as they are read: begin_path_in_pieces, then report_path_piece for each
// piece in order (NUL-ended after its `length` bytes), which answers how
// many of them it took (all but the start of a character that may go on in
// the next piece, whose bytes then lead that one; all of the `last`), then
// end_path_in_pieces. Text or a record, as report_path writes.
void begin_path_in_pieces(const char *message);
size_t report_path_piece(const char *piece, size_t length, bool last);
void end_path_in_pieces(const char *message);
#endif

struct FindRecord;

// Tests the file that the search `found` has just returned from the folder
// `directory` (a directory part, as the line is to show it before styling)
// and writes its line if the options select it, counting it in match_count.
void report_file(const char *directory, const FindRecord *found);

// A whole-line message about a search path, on standard error; the current
// directory, an empty entry, is shown as '.'.
void report_path(const char *message, const char *entry);

// Looks inside the container that the search `found` has just returned
// from the folder `directory`, for the entries that `name_pattern` matches,
// and reports each finding, or, when no memory is left for the search, ends
// the run.
void report_container(const char *directory, const FindRecord *found,
                      const char *name_pattern);

#endif
