#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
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

// The file systems met whose reads cannot take only what the caches hold,
// by device; a few are plenty (tmpfs, /dev/shm), and any beyond are asked
// again for each file, as every one was before.
enum { REFUSING_DEVICES_MAX = 8 };
static std::atomic<dev_t> refusing_devices[REFUSING_DEVICES_MAX];
static std::atomic<int> refusing_count { 0 };

static int open_once(int dir_fd, const char *name, int flags, Waiting waiting)
{
    if (waiting == FROM_CACHE_ONLY && cached_opens) {
        open_how how = {};
        how.flags = static_cast<unsigned long long>(flags);
        how.resolve = RESOLVE_CACHED;
        long fd = syscall(SYS_openat2, dir_fd, name, &how, sizeof how);
        if (fd >= 0 || (errno != ENOSYS && errno != EINVAL))
            return static_cast<int>(fd);
        cached_opens = false;
    }
    return openat(dir_fd, name, flags);
}

int open_file_at(int dir_fd, const char *name, Waiting waiting)
{
    int fd = open_once(dir_fd, name, READ_FLAGS | O_NOFOLLOW, waiting);
    if (fd >= 0 || errno != ELOOP)
        return fd;
    fd = open_once(dir_fd, name, READ_FLAGS, waiting);
    struct stat info;
    if (fd < 0 || (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)))
        return fd;
    close(fd);
    return NOT_A_FILE;
}

static bool is_refusing_device(dev_t device)
{
    int count = refusing_count;
    for (int i = 0; i < count && i < REFUSING_DEVICES_MAX; ++i) {
        if (refusing_devices[i] == device)
            return true;
    }
    return false;
}

// Notes the file system of `fd` as one whose reads cannot take only what
// the caches hold. Two threads may note the same one: it is then held twice.
static void note_refusing_device(int fd)
{
    struct stat info;
    if (fstat(fd, &info) != 0 || is_refusing_device(info.st_dev))
        return;
    int slot = refusing_count;
    if (slot < REFUSING_DEVICES_MAX) {
        refusing_devices[slot] = info.st_dev;
        refusing_count = slot + 1;
    }
}

void update_cached_reads(int dir_fd, int *devices_seen, Waiting *reads)
{
    int count = refusing_count;
    if (count == *devices_seen)
        return;
    *devices_seen = count;
    struct stat info;
    *reads = fstat(dir_fd, &info) == 0 && is_refusing_device(info.st_dev) ? MAY_WAIT
                                                                         : FROM_CACHE_ONLY;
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
        note_refusing_device(fd);
    }
    do
        n = offset < 0 ? read(fd, buffer, static_cast<size_t>(count))
                       : pread(fd, buffer, static_cast<size_t>(count), offset);
    while (n < 0 && errno == EINTR);
    return static_cast<int>(n);
}

// Reads until `count` bytes are in or the file ends. Taking only what the
// cache holds, a read that stops short is followed by another, which is
// refused where the rest would be waited for.
static int read_fully(int fd, unsigned char *buffer, int count, off_t offset, Waiting waiting)
{
    int total = 0;
    while (total < count) {
        int n = read_once(fd, buffer + total, count - total, offset < 0 ? -1 : offset + total,
                          waiting);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        total += n;
    }
    return total;
}

int read_file_start(int fd, unsigned char *buffer, int count, Waiting waiting)
{
    return read_fully(fd, buffer, count, -1, waiting);
}

int read_file_end(int fd, unsigned char *buffer, int window, Waiting waiting)
{
    off_t length = lseek(fd, 0, SEEK_END);
    if (length < 0)
        return -1;
    off_t start = length > window ? length - window : 0;
    return read_fully(fd, buffer, static_cast<int>(length - start), start, waiting);
}

bool was_refused(int result, Waiting waiting)
{
    return result < 0 && waiting == FROM_CACHE_ONLY && errno == EAGAIN;
}
