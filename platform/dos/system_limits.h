// Buffer sizes of the DOS build: DOS's own.
#ifndef TARVIK_SYSTEM_LIMITS_H
#define TARVIK_SYSTEM_LIMITS_H

enum {
    PATH_CAPACITY = 128,    // a path or a pattern, with its terminator
    NAME_CAPACITY = 13,     // an 8.3 name, its dot and its terminator
    PATH_ENV_CAPACITY = 256 // the copy of PATH
};

// DOS text is in the code page: the double-byte rule holds for every path.
enum { UTF8_PATHS = 0 };

#endif
