// Preloaded into the tool by the end-to-end table to make races and disk
// errors happen on cue. TARVIK_FAULT names the fault, TARVIK_FAULT_NAME the
// file or folder it strikes (as stored), once. When the tool opens that file
// for reading:
//   vanish  the file is removed just before the open
//   fifo    the file is replaced by a FIFO just before the open
//   shrink  the file is cut to TARVIK_FAULT_SIZE bytes just after the tool
//           has asked for its length (lseek to the end)
// When the tool opens that folder to list it (O_DIRECTORY, not O_PATH), just
// before the open, the folder is renamed to NAME.moved and in its place
//   folder-link  a symbolic link to TARVIK_FAULT_TARGET is put
//   folder-file  an empty file is put
//   folder-gone  nothing is put
// When the tool lists that folder (a stream from fdopendir):
//   readdir  readdir fails with EIO once TARVIK_FAULT_AFTER entries other
//            than '.' and '..' have been given, as a failing disk does
// The tool may open and read files from several threads at once; it lists
// folders from one.
#include <atomic>

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

typedef int OpenAtFunction(int, const char *, int, ...);
typedef off_t SeekFunction(int, off_t, int);
typedef DIR *FdopendirFunction(int);
typedef dirent *ReaddirFunction(DIR *);
typedef dirent64 *Readdir64Function(DIR *);

static std::atomic<bool> struck;           // the fault happens once
static std::atomic<int> shrinking_fd { -1 }; // the tool's descriptor of the file to cut
static std::atomic<int> cutting_fd { -1 };   // ours, open for writing
static DIR *failing_stream;                  // the listing of the folder named
static long entries_given;                   // by failing_stream, '.' and '..' left out

static bool fault_is(const char *fault)
{
    const char *chosen = getenv("TARVIK_FAULT");
    return chosen != nullptr && strcmp(chosen, fault) == 0;
}

// True once, for the first open of the file named.
static bool is_target(const char *path, int flags)
{
    const char *name = getenv("TARVIK_FAULT_NAME");
    if (name == nullptr || !(fault_is("vanish") || fault_is("fifo") || fault_is("shrink"))
        || (flags & (O_PATH | O_DIRECTORY)) != 0)
        return false;
    const char *slash = strrchr(path, '/');
    return strcmp(slash != nullptr ? slash + 1 : path, name) == 0 && !struck.exchange(true);
}

// `path` without the separators at its end, into `bare`; its last component.
static const char *last_component(const char *path, char (&bare)[PATH_MAX])
{
    snprintf(bare, sizeof bare, "%s", path);
    size_t length = strlen(bare);
    while (length > 1 && bare[length - 1] == '/')
        bare[--length] = '\0';
    const char *slash = strrchr(bare, '/');
    return slash != nullptr ? slash + 1 : bare;
}

// True once, for the first open of the folder named for listing.
static bool is_folder_target(const char *path, int flags)
{
    const char *name = getenv("TARVIK_FAULT_NAME");
    char bare[PATH_MAX];
    if (name == nullptr || (flags & O_DIRECTORY) == 0 || (flags & O_PATH) != 0
        || !(fault_is("folder-link") || fault_is("folder-file") || fault_is("folder-gone")))
        return false;
    return strcmp(last_component(path, bare), name) == 0 && !struck.exchange(true);
}

// Puts something else in the place of the folder `path`.
static void swap_folder(int dir_fd, const char *path)
{
    char bare[PATH_MAX], moved[PATH_MAX + 8];
    last_component(path, bare);
    snprintf(moved, sizeof moved, "%s.moved", bare);
    if (renameat(dir_fd, bare, dir_fd, moved) != 0)
        perror("fault shim: rename");
    if (fault_is("folder-link") && symlinkat(getenv("TARVIK_FAULT_TARGET"), dir_fd, bare) != 0)
        perror("fault shim: symlink");
    if (fault_is("folder-file") && mknodat(dir_fd, bare, S_IFREG | 0644, 0) != 0)
        perror("fault shim: mknod");
}

static int open_with_fault(int dir_fd, const char *path, int flags, mode_t mode)
{
    static OpenAtFunction *real_openat =
        reinterpret_cast<OpenAtFunction *>(dlsym(RTLD_NEXT, "openat"));
    if (is_folder_target(path, flags))
        swap_folder(dir_fd, path);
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

// Whether the folder open as `fd` is the one named.
static bool is_listing_target(int fd)
{
    const char *name = getenv("TARVIK_FAULT_NAME");
    char link[64], path[PATH_MAX], bare[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, path, sizeof path - 1);
    if (name == nullptr || !fault_is("readdir") || length < 0 || struck)
        return false;
    path[length] = '\0';
    return strcmp(last_component(path, bare), name) == 0;
}

extern "C" DIR *fdopendir(int fd)
{
    static FdopendirFunction *real_fdopendir =
        reinterpret_cast<FdopendirFunction *>(dlsym(RTLD_NEXT, "fdopendir"));
    DIR *stream = real_fdopendir(fd);
    if (stream != nullptr && is_listing_target(fd)) {
        failing_stream = stream;
        entries_given = 0;
    } else if (stream == failing_stream) { // the same address for another folder
        failing_stream = nullptr;
    }
    return stream;
}

// The next entry of `stream` by `real_readdir`, or the failure when its
// time has come; entries other than '.' and '..' are counted.
template <typename Entry>
static Entry *read_entry(DIR *stream, Entry *(*real_readdir)(DIR *))
{
    if (stream == failing_stream && entries_given >= atol(getenv("TARVIK_FAULT_AFTER"))) {
        struck = true;
        failing_stream = nullptr;
        errno = EIO;
        return nullptr;
    }
    Entry *entry = real_readdir(stream);
    if (entry != nullptr && stream == failing_stream && strcmp(entry->d_name, ".") != 0
        && strcmp(entry->d_name, "..") != 0)
        ++entries_given;
    return entry;
}

extern "C" dirent *readdir(DIR *stream)
{
    static ReaddirFunction *real_readdir =
        reinterpret_cast<ReaddirFunction *>(dlsym(RTLD_NEXT, "readdir"));
    return read_entry(stream, real_readdir);
}

extern "C" dirent64 *readdir64(DIR *stream)
{
    static Readdir64Function *real_readdir64 =
        reinterpret_cast<Readdir64Function *>(dlsym(RTLD_NEXT, "readdir64"));
    return read_entry(stream, real_readdir64);
}
