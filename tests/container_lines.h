// The line the container tests' tables give a walk's event or a search's
// finding (the two have the same four kinds, in the same order):
// "COMPACK sub/PAC.COM", "UNREADABLE {}", "TOO_DEEP l1.zip:l2.zip", "TOO_BIG".
#ifndef TARVIK_CONTAINER_LINES_H
#define TARVIK_CONTAINER_LINES_H

#include <string>

#include "stub_mark.h"

enum { LINE_ENTRY, LINE_UNREADABLE, LINE_TOO_DEEP, LINE_TOO_BIG };

inline std::string container_line(int kind, StubMark mark, const char *inner)
{
    static const char *const marks[] = { "CANT_OPEN", "NONE", "COMPACK", "EXE2COM", "BOTH" };
    switch (kind) {
    case LINE_ENTRY:
        return std::string(marks[mark + 1]) + " " + inner;
    case LINE_UNREADABLE:
        return std::string("UNREADABLE {") + inner + "}";
    case LINE_TOO_DEEP:
        return std::string("TOO_DEEP ") + inner;
    case LINE_TOO_BIG:
        return "TOO_BIG";
    }
    return "?";
}

#endif
