#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>

#include "file_reads.h"

// O_NONBLOCK: a FIFO put in a file's place after the search must not hang us.
static const int READ_FLAGS = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

// Cleared for good once the kernel turns out to have no openat2 or no
// RESOLVE_CACHED (before Linux 5.12).
static std::atomic<bool> cached_opens { true };

int open_file_at(int dir_fd, const char *name, Waiting waiting)
{
    if (waiting == FROM_CACHE_ONLY && cached_opens) {
        open_how how = {};
        how.flags = READ_FLAGS;
        how.resolve = RESOLVE_CACHED;
        long fd = syscall(SYS_openat2, dir_fd, name, &how, sizeof how);
        if (fd >= 0 || (errno != ENOSYS && errno != EINVAL))
            return static_cast<int>(fd);
        cached_opens = false;
    }
    return openat(dir_fd, name, READ_FLAGS);
}

// One read of `count` bytes at `offset` (-1: the current position).
static int read_once(int fd, unsigned char *buffer, int count, off_t offset, Waiting waiting)
{
    iovec part = { buffer, static_cast<size_t>(count) };
    ssize_t n;
    if (waiting == FROM_CACHE_ONLY) {
        do
            n = preadv2(fd, &part, 1, offset, RWF_NOWAIT);
        while (n < 0 && errno == EINTR);
        if (n >= 0 || errno != EOPNOTSUPP)
            return static_cast<int>(n);
    }
    do
        n = offset < 0 ? read(fd, buffer, static_cast<size_t>(count))
                       : pread(fd, buffer, static_cast<size_t>(count), offset);
    while (n < 0 && errno == EINTR);
    return static_cast<int>(n);
}

int read_file_start(int fd, unsigned char *buffer, int count, Waiting waiting)
{
    return read_once(fd, buffer, count, -1, waiting);
}

int read_file_end(int fd, unsigned char *buffer, int window, Waiting waiting)
{
    off_t length = lseek(fd, 0, SEEK_END);
    if (length < 0)
        return -1;
    off_t start = length > window ? length - window : 0;
    int count = read_once(fd, buffer, window, start, waiting);
    // A short read took what the cache held: the rest would be waited for.
    if (waiting == FROM_CACHE_ONLY && count >= 0 && count < length - start) {
        errno = EAGAIN;
        return -1;
    }
    return count;
}

bool was_refused(int result, Waiting waiting)
{
    return result < 0 && waiting == FROM_CACHE_ONLY && errno == EAGAIN;
}
