// Reading the files under test, by handle, in binary.
#ifndef TARVIK_FILE_INPUT_H
#define TARVIK_FILE_INPUT_H

struct FindRecord;

// Opens `path` for reading, whatever the case of its stored name. `found` is
// the search that has just returned this file, or nullptr for any other
// path: the open then takes the very file the search found (on Linux by its
// stored name, relative to the search's open directory), with no second
// lookup. A handle (>= 0), or -1 when the file cannot be opened.
int open_for_reading(const char *path, const FindRecord *found);

// Reads up to `count` bytes from the current position: the number read
// (0 at the end of the file), or -1 on failure.
int read_bytes(int handle, unsigned char *buffer, int count);

// Reads the last `window` bytes of the file, or all of it when it is
// shorter: the number read, or -1 on failure.
int read_tail(int handle, unsigned char *buffer, int window);

void close_file(int handle);

// Where the system writes JSON records (JSON_RECORDS): the size in bytes of
// the file that the search `found` has just returned, or -1 when it cannot
// be had. Elsewhere the core makes no such call.
long long found_file_size(const FindRecord *found);

#endif
