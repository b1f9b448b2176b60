#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "file_input.h"
#include "find_record.h"
#include "nocase_lookup.h"
#include "read_ahead.h"

int open_for_reading(const char *path, const FindRecord *found)
{
    int handle = read_ahead_open(found);
    if (handle != READ_AHEAD_NONE)
        return handle;
    // O_NONBLOCK: a FIFO put in a file's place after the search must not hang us.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    if (found != nullptr && found->searching)
        return openat(found->directory_fd, found->name, flags);
    return open_nocase(path, flags);
}

// A file read ahead serves the reads of the signature test: its first byte,
// then its tail.
int read_bytes(int handle, unsigned char *buffer, int count)
{
    if (read_ahead_serves(handle))
        return read_ahead_first_byte(buffer);
    ssize_t n;
    do
        n = read(handle, buffer, static_cast<size_t>(count));
    while (n < 0 && errno == EINTR);
    return static_cast<int>(n);
}

int read_tail(int handle, unsigned char *buffer, int window)
{
    if (read_ahead_serves(handle))
        return read_ahead_tail(buffer, window);
    off_t length = lseek(handle, 0, SEEK_END);
    if (length < 0)
        return -1;
    off_t start = length > window ? length - window : 0;
    ssize_t n;
    do
        n = pread(handle, buffer, static_cast<size_t>(window), start);
    while (n < 0 && errno == EINTR);
    return static_cast<int>(n);
}

void close_file(int handle)
{
    if (!read_ahead_serves(handle))
        close(handle);
}
