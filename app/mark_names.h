// What each mark is called: its label in the listing and its name in
// --json's records, a row a mark in the order of StubMark. The rows are a
// list for each table to take its column from, not a table of both: the
// DOS build, which writes no records, then carries no name it never prints.
#ifndef TARVIK_MARK_NAMES_H
#define TARVIK_MARK_NAMES_H

#include "stub_mark.h"

#define MARK_NAME_ROWS(ROW)                                         \
    ROW(MARK_NONE, "", "")                                          \
    ROW(MARK_COMPACK, "(compack-ed)", "compack")                    \
    ROW(MARK_EXE2COM, "(exe2com-ed)", "exe2com")                    \
    ROW(MARK_BOTH, "(exe2com-ed and compack-ed)", "both")

// Room for the longest label, its terminator counted.
#define MARK_LABEL_ROOM(mark, label, json_name) char mark##_LABEL[sizeof label];
union MarkLabelRoom {
    MARK_NAME_ROWS(MARK_LABEL_ROOM)
};

#endif
