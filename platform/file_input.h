// Reading the files under test, by handle, in binary.
#ifndef TARVIK_FILE_INPUT_H
#define TARVIK_FILE_INPUT_H

// Opens `path` for reading, whatever the case of its stored name.
// A handle (>= 0), or -1 when the file cannot be opened.
int open_for_reading(const char *path);

// Reads up to `count` bytes from the current position: the number read
// (0 at the end of the file), or -1 on failure.
int read_bytes(int handle, unsigned char *buffer, int count);

// Reads the last `window` bytes of the file, or all of it when it is
// shorter: the number read, or -1 on failure.
int read_tail(int handle, unsigned char *buffer, int window);

void close_file(int handle);

#endif
