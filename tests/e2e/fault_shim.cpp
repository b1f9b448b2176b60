// Preloaded into the tool by the end-to-end table to make races happen on
// cue. TARVIK_FAULT names the fault, TARVIK_FAULT_NAME the file it strikes
// (as stored), once, when the tool opens that file for reading:
//   vanish  the file is removed just before the open
//   fifo    the file is replaced by a FIFO just before the open
//   shrink  the file is cut to TARVIK_FAULT_SIZE bytes just after the tool
//           has asked for its length (lseek to the end)
//   unreadable      the first read of the file fails with EIO
//   unreadable_end  the first read after the tool has asked for the file's
//                   length fails with EIO
// Apart from these, TARVIK_FAULT_UNCACHED answers every open or read that
// may take only what the caches hold as if nothing were cached (EAGAIN):
//   opens  openat2 with RESOLVE_CACHED
//   reads  preadv2 with RWF_NOWAIT
//   tails  preadv2 with RWF_NOWAIT at an offset, as for a file's tail
// The tool may open and read files from several threads at once.
#include <atomic>

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

typedef int OpenAtFunction(int, const char *, int, ...);
typedef off_t SeekFunction(int, off_t, int);
typedef long SyscallFunction(long, ...);
typedef ssize_t ReadFunction(int, void *, size_t);
typedef ssize_t PreadFunction(int, void *, size_t, off_t);
typedef ssize_t PreadvFunction(int, const iovec *, int, off_t, int);

static std::atomic<bool> struck;           // the fault happens once
static std::atomic<int> shrinking_fd { -1 }; // the tool's descriptor of the file to cut
static std::atomic<int> cutting_fd { -1 };   // ours, open for writing
static std::atomic<int> seeking_fd { -1 };   // the tool's descriptor whose read after a seek fails
static std::atomic<int> failing_fd { -1 };   // the tool's descriptor whose next read fails

static bool fault_is(const char *fault)
{
    const char *chosen = getenv("TARVIK_FAULT");
    return chosen != nullptr && strcmp(chosen, fault) == 0;
}

static bool uncached(const char *calls)
{
    const char *chosen = getenv("TARVIK_FAULT_UNCACHED");
    return chosen != nullptr && strcmp(chosen, calls) == 0;
}

// True once, for the first open of the file named.
static bool is_target(const char *path, int flags)
{
    const char *name = getenv("TARVIK_FAULT_NAME");
    if (name == nullptr || getenv("TARVIK_FAULT") == nullptr
        || (flags & (O_PATH | O_DIRECTORY)) != 0)
        return false;
    const char *slash = strrchr(path, '/');
    return strcmp(slash != nullptr ? slash + 1 : path, name) == 0 && !struck.exchange(true);
}

// What strikes the target before it is opened.
static void before_open(int dir_fd, const char *path)
{
    if (fault_is("vanish") || fault_is("fifo"))
        unlinkat(dir_fd, path, 0);
    if (fault_is("fifo"))
        mkfifoat(dir_fd, path, 0644);
}

// What waits for the tool's descriptor `fd` of the target.
static void after_open(int dir_fd, const char *path, int fd)
{
    static OpenAtFunction *real_openat =
        reinterpret_cast<OpenAtFunction *>(dlsym(RTLD_NEXT, "openat"));
    if (fd < 0)
        return;
    if (fault_is("shrink") && getenv("TARVIK_FAULT_SIZE") != nullptr) {
        cutting_fd = real_openat(dir_fd, path, O_WRONLY, 0);
        shrinking_fd = fd;
    }
    if (fault_is("unreadable"))
        failing_fd = fd;
    if (fault_is("unreadable_end"))
        seeking_fd = fd;
}

static int open_with_fault(int dir_fd, const char *path, int flags, mode_t mode)
{
    static OpenAtFunction *real_openat =
        reinterpret_cast<OpenAtFunction *>(dlsym(RTLD_NEXT, "openat"));
    if (!is_target(path, flags))
        return real_openat(dir_fd, path, flags, mode);
    before_open(dir_fd, path);
    int fd = real_openat(dir_fd, path, flags, mode);
    after_open(dir_fd, path, fd);
    return fd;
}

static mode_t mode_argument(int flags, va_list arguments)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(arguments, mode_t) : 0;
}

// Every name glibc may route an open through: _FORTIFY_SOURCE sends some
// calls to the __*_2 checks, and a 32-bit build with 64-bit offsets to the
// *64 forms.
extern "C" int openat(int dir_fd, const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return open_with_fault(dir_fd, path, flags, mode);
}

extern "C" int open(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return open_with_fault(AT_FDCWD, path, flags, mode);
}

extern "C" int openat64(int dir_fd, const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return open_with_fault(dir_fd, path, flags | O_LARGEFILE, mode);
}

extern "C" int open64(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return open_with_fault(AT_FDCWD, path, flags | O_LARGEFILE, mode);
}

// The checked forms take no mode: they are called only for flags that need none.
extern "C" int __openat_2(int dir_fd, const char *path, int flags)
{
    return open_with_fault(dir_fd, path, flags, 0);
}

extern "C" int __open_2(const char *path, int flags)
{
    return open_with_fault(AT_FDCWD, path, flags, 0);
}

extern "C" int __openat64_2(int dir_fd, const char *path, int flags)
{
    return open_with_fault(dir_fd, path, flags | O_LARGEFILE, 0);
}

extern "C" int __open64_2(const char *path, int flags)
{
    return open_with_fault(AT_FDCWD, path, flags | O_LARGEFILE, 0);
}

extern "C" off_t lseek(int fd, off_t offset, int whence)
{
    static SeekFunction *real_lseek = reinterpret_cast<SeekFunction *>(dlsym(RTLD_NEXT, "lseek"));
    off_t result = real_lseek(fd, offset, whence);
    int seeking = fd;
    if (fd >= 0 && whence == SEEK_END && seeking_fd.compare_exchange_strong(seeking, -1))
        failing_fd = fd;
    if (fd >= 0 && whence == SEEK_END && shrinking_fd.compare_exchange_strong(fd, -1)) {
        int cutting = cutting_fd.exchange(-1);
        // A cut that fails leaves the file whole, and the case fails on its output.
        if (ftruncate(cutting, atol(getenv("TARVIK_FAULT_SIZE"))) != 0)
            perror("fault shim: ftruncate");
        close(cutting);
    }
    return result;
}

// openat2 has no C library function: the tool calls it through syscall().
// The arguments are taken as six longs, as syscall() itself passes them on.
extern "C" long syscall(long number, ...)
{
    static SyscallFunction *real_syscall =
        reinterpret_cast<SyscallFunction *>(dlsym(RTLD_NEXT, "syscall"));
    va_list arguments;
    va_start(arguments, number);
    long a[6];
    for (long &argument : a)
        argument = va_arg(arguments, long);
    va_end(arguments);
    if (number != SYS_openat2)
        return real_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
    int dir_fd = static_cast<int>(a[0]);
    const char *path = reinterpret_cast<const char *>(a[1]);
    const open_how *how = reinterpret_cast<const open_how *>(a[2]);
    if (uncached("opens") && (how->resolve & RESOLVE_CACHED) != 0) {
        errno = EAGAIN;
        return -1;
    }
    bool target = is_target(path, static_cast<int>(how->flags));
    if (target)
        before_open(dir_fd, path);
    long fd = real_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
    // Without openat2 (an old kernel, or valgrind) the open that follows is the one struck.
    if (target && fd < 0 && errno == ENOSYS)
        struck = false;
    else if (target)
        after_open(dir_fd, path, static_cast<int>(fd));
    return fd;
}

// Whether this read of `fd` is the one that fails.
static bool read_fails(int fd)
{
    int failing = fd;
    if (fd < 0 || !failing_fd.compare_exchange_strong(failing, -1))
        return false;
    errno = EIO;
    return true;
}

extern "C" ssize_t read(int fd, void *buffer, size_t count)
{
    static ReadFunction *real_read = reinterpret_cast<ReadFunction *>(dlsym(RTLD_NEXT, "read"));
    return read_fails(fd) ? -1 : real_read(fd, buffer, count);
}

extern "C" ssize_t __read_chk(int fd, void *buffer, size_t count, size_t)
{
    return read(fd, buffer, count);
}

extern "C" ssize_t pread64(int fd, void *buffer, size_t count, off_t offset)
{
    static PreadFunction *real_pread =
        reinterpret_cast<PreadFunction *>(dlsym(RTLD_NEXT, "pread64"));
    return read_fails(fd) ? -1 : real_pread(fd, buffer, count, offset);
}

extern "C" ssize_t pread(int fd, void *buffer, size_t count, off_t offset)
{
    return pread64(fd, buffer, count, offset);
}

extern "C" ssize_t __pread64_chk(int fd, void *buffer, size_t count, off_t offset, size_t)
{
    return pread64(fd, buffer, count, offset);
}

extern "C" ssize_t __pread_chk(int fd, void *buffer, size_t count, off_t offset, size_t)
{
    return pread64(fd, buffer, count, offset);
}

extern "C" ssize_t preadv64v2(int fd, const iovec *parts, int count, off_t offset, int flags)
{
    static PreadvFunction *real_preadv2 =
        reinterpret_cast<PreadvFunction *>(dlsym(RTLD_NEXT, "preadv64v2"));
    if ((flags & RWF_NOWAIT) != 0 && (uncached("reads") || (uncached("tails") && offset >= 0))) {
        errno = EAGAIN;
        return -1;
    }
    return read_fails(fd) ? -1 : real_preadv2(fd, parts, count, offset, flags);
}

extern "C" ssize_t preadv2(int fd, const iovec *parts, int count, off_t offset, int flags)
{
    return preadv64v2(fd, parts, count, offset, flags);
}
