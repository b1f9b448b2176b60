#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "file_input.h"
#include "find_record.h"
#include "nocase_lookup.h"

int open_for_reading(const char *path, const FindRecord *found)
{
    // O_NONBLOCK: a FIFO put in a file's place after the search must not hang us.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    if (found != nullptr && found->searching)
        return openat(found->directory_fd, found->name, flags);
    return open_nocase(path, flags);
}

int read_bytes(int handle, unsigned char *buffer, int count)
{
    ssize_t n;
    do
        n = read(handle, buffer, static_cast<size_t>(count));
    while (n < 0 && errno == EINTR);
    return static_cast<int>(n);
}

int read_tail(int handle, unsigned char *buffer, int window)
{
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
    close(handle);
}
