// Preloaded into the tool by the end-to-end table to make races happen on
// cue. TARVIK_FAULT names the fault, TARVIK_FAULT_NAME the file it strikes
// (as stored), once, when the tool opens that file for reading:
//   vanish  the file is removed just before the open
//   fifo    the file is replaced by a FIFO just before the open
//   shrink  the file is cut to TARVIK_FAULT_SIZE bytes just after the tool
//           has asked for its length (lseek to the end)
// The tool may open and read files from several threads at once.
#include <atomic>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

typedef int OpenAtFunction(int, const char *, int, ...);
typedef off_t SeekFunction(int, off_t, int);

static std::atomic<bool> struck;           // the fault happens once
static std::atomic<int> shrinking_fd { -1 }; // the tool's descriptor of the file to cut
static std::atomic<int> cutting_fd { -1 };   // ours, open for writing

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

static int open_with_fault(int dir_fd, const char *path, int flags, mode_t mode)
{
    static OpenAtFunction *real_openat =
        reinterpret_cast<OpenAtFunction *>(dlsym(RTLD_NEXT, "openat"));
    if (!is_target(path, flags))
        return real_openat(dir_fd, path, flags, mode);
    const char *fault = getenv("TARVIK_FAULT");
    if (strcmp(fault, "vanish") == 0 || strcmp(fault, "fifo") == 0)
        unlinkat(dir_fd, path, 0);
    if (strcmp(fault, "fifo") == 0)
        mkfifoat(dir_fd, path, 0644);
    int fd = real_openat(dir_fd, path, flags, mode);
    if (strcmp(fault, "shrink") == 0 && getenv("TARVIK_FAULT_SIZE") != nullptr) {
        cutting_fd = real_openat(dir_fd, path, O_WRONLY, 0);
        shrinking_fd = fd;
    }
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
    if (fd >= 0 && whence == SEEK_END && shrinking_fd.compare_exchange_strong(fd, -1)) {
        int cutting = cutting_fd.exchange(-1);
        // A cut that fails leaves the file whole, and the case fails on its output.
        if (ftruncate(cutting, atol(getenv("TARVIK_FAULT_SIZE"))) != 0)
            perror("fault shim: ftruncate");
        close(cutting);
    }
    return result;
}
