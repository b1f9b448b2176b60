// Preloaded into the tool by the end-to-end table to make races and disk
// errors happen on cue. TARVIK_FAULT names the fault, TARVIK_FAULT_NAME the
// file or folder it strikes (as stored), once. When the tool opens that file
// for reading:
//   vanish  the file is removed just before the open
//   fifo    the file is replaced by a FIFO just before the open
//   shrink  the file is cut to TARVIK_FAULT_SIZE bytes just after the tool
//           has asked for its length (lseek to the end)
//   unreadable      the first read of the file fails with EIO
//   unreadable_end  the first read after the tool has asked for the file's
//                   length fails with EIO
//   device-link     the file is replaced by a symbolic link to
//                   TARVIK_FAULT_TARGET (a device) just before the open
//   unreadable_at   every read whose bytes hold offset TARVIK_FAULT_AT fails
//                   with EIO, as a bad sector does, whichever open of the
//                   file made it (a container's first block, its middle, its
//                   directory at the end)
// When the tool opens that folder to list it (O_DIRECTORY, not O_PATH), just
// before the open, the folder is renamed to NAME.moved and in its place
//   folder-link  a symbolic link to TARVIK_FAULT_TARGET is put
//   folder-file  an empty file is put
//   folder-gone  nothing is put
// When the tool lists that folder (a stream from fdopendir):
//   readdir  readdir fails with EIO once TARVIK_FAULT_AFTER entries other
//            than '.' and '..' have been given, as a failing disk does
// When the tool lists any folder:
//   unknown-kind  every entry comes with d_type DT_UNKNOWN, as some file
//                 systems give it, and every fstatat of the name
//                 TARVIK_FAULT_NAME fails with EIO
// Apart from these, TARVIK_FAULT_READ_CAP caps every read of a regular file
// at that many bytes, as a file system that returns less than asked does,
// TARVIK_FAULT_READ_DELAY makes every read of one that may wait for the disk
// take that many microseconds longer, as a slow disk does, and
// TARVIK_FAULT_UNCACHED answers every open or read that
// may take only what the caches hold as if nothing were cached (EAGAIN):
//   opens  openat2 with RESOLVE_CACHED
//   reads  preadv2 with RWF_NOWAIT
//   tails  preadv2 with RWF_NOWAIT at an offset, as for a file's tail
// The tool may open, read and list from several threads at once, each
// perhaps with a descriptor table of its own. A
// descriptor of the target closed before its fault struck (a file handed
// from one thread to another, which opens it again) leaves the fault to
// the next open.
#include <atomic>

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/kcmp.h>
#include <linux/openat2.h>
#include <pthread.h>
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
typedef DIR *FdopendirFunction(int);
typedef dirent *ReaddirFunction(DIR *);
typedef dirent64 *Readdir64Function(DIR *);
typedef int FstatatFunction(int, const char *, struct stat *, int);
typedef int CloseFunction(int);

// The functions wrapped, as the C library has them. Looked up once, as the
// shim is loaded and before the tool starts a thread: dlsym from several
// threads at once, inside the very calls it wraps, can take a thread's
// stack or the loader's lock with it.
static OpenAtFunction *real_openat;
static SeekFunction *real_lseek;
static SyscallFunction *real_syscall;
static ReadFunction *real_read;
static PreadFunction *real_pread;
static PreadvFunction *real_preadv2;
static FdopendirFunction *real_fdopendir;
static ReaddirFunction *real_readdir;
static Readdir64Function *real_readdir64;
static FstatatFunction *real_fstatat;
static CloseFunction *real_close;

__attribute__((constructor)) static void find_real_functions()
{
    real_openat = reinterpret_cast<OpenAtFunction *>(dlsym(RTLD_NEXT, "openat"));
    real_lseek = reinterpret_cast<SeekFunction *>(dlsym(RTLD_NEXT, "lseek"));
    real_syscall = reinterpret_cast<SyscallFunction *>(dlsym(RTLD_NEXT, "syscall"));
    real_read = reinterpret_cast<ReadFunction *>(dlsym(RTLD_NEXT, "read"));
    real_pread = reinterpret_cast<PreadFunction *>(dlsym(RTLD_NEXT, "pread64"));
    real_preadv2 = reinterpret_cast<PreadvFunction *>(dlsym(RTLD_NEXT, "preadv64v2"));
    real_fdopendir = reinterpret_cast<FdopendirFunction *>(dlsym(RTLD_NEXT, "fdopendir"));
    real_readdir = reinterpret_cast<ReaddirFunction *>(dlsym(RTLD_NEXT, "readdir"));
    real_readdir64 = reinterpret_cast<Readdir64Function *>(dlsym(RTLD_NEXT, "readdir64"));
    real_fstatat = reinterpret_cast<FstatatFunction *>(dlsym(RTLD_NEXT, "fstatat"));
    real_close = reinterpret_cast<CloseFunction *>(dlsym(RTLD_NEXT, "close"));
}

// A descriptor of the tool's, with the thread that opened it: in another
// table the same number is another file.
struct Tracked {
    std::atomic<int> fd { -1 };
    std::atomic<pid_t> opener { 0 };
};

static std::atomic<bool> struck;  // the fault happens once
static Tracked shrinking_fd;      // the tool's descriptor of the file to cut
static std::atomic<int> cutting_fd { -1 }; // ours, open for writing, in the same table
static Tracked seeking_fd;        // the tool's descriptor whose read after a seek fails
static Tracked failing_fd;        // the tool's descriptor whose next read fails
static Tracked failing_at_fd;     // the tool's last descriptor of the bad sector's file
static DIR *failing_stream;                  // the listing of the folder named
static long entries_given;                   // by failing_stream, '.' and '..' left out

static void track(Tracked &tracked, int fd)
{
    tracked.opener = static_cast<pid_t>(real_syscall(SYS_gettid));
    tracked.fd = fd;
}

static bool in_table_of(pid_t opener)
{
    pid_t self = static_cast<pid_t>(real_syscall(SYS_gettid));
    return self == opener || real_syscall(SYS_kcmp, opener, self, KCMP_FILES, 0, 0) == 0;
}

static bool is_tracked(const Tracked &tracked, int fd)
{
    return fd >= 0 && tracked.fd == fd && in_table_of(tracked.opener);
}

// Whether `fd` was tracked, which it is no more.
static bool untrack(Tracked &tracked, int fd)
{
    return is_tracked(tracked, fd) && tracked.fd.compare_exchange_strong(fd, -1);
}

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

// True once, for the first open of the file named (for a bad sector, each).
static bool is_target(const char *path, int flags)
{
    const char *name = getenv("TARVIK_FAULT_NAME");
    if (name == nullptr
        || !(fault_is("vanish") || fault_is("fifo") || fault_is("shrink") || fault_is("unreadable")
             || fault_is("unreadable_end") || fault_is("device-link") || fault_is("unreadable_at"))
        || (flags & (O_PATH | O_DIRECTORY)) != 0)
        return false;
    const char *slash = strrchr(path, '/');
    return strcmp(slash != nullptr ? slash + 1 : path, name) == 0
        && (fault_is("unreadable_at") || !struck.exchange(true));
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

// What strikes the target before it is opened.
static void before_open(int dir_fd, const char *path)
{
    if (fault_is("vanish") || fault_is("fifo") || fault_is("device-link"))
        unlinkat(dir_fd, path, 0);
    if (fault_is("fifo"))
        mkfifoat(dir_fd, path, 0644);
    if (fault_is("device-link") && symlinkat(getenv("TARVIK_FAULT_TARGET"), dir_fd, path) != 0)
        perror("fault shim: symlink");
}

// What waits for the tool's descriptor `fd` of the target.
static void after_open(int dir_fd, const char *path, int fd)
{
    if (fd < 0)
        return;
    if (fault_is("shrink") && getenv("TARVIK_FAULT_SIZE") != nullptr) {
        cutting_fd = real_openat(dir_fd, path, O_WRONLY, 0);
        track(shrinking_fd, fd);
    }
    if (fault_is("unreadable"))
        track(failing_fd, fd);
    if (fault_is("unreadable_end"))
        track(seeking_fd, fd);
    if (fault_is("unreadable_at"))
        track(failing_at_fd, fd);
}

// Held while the folder named is swapped, and by every open of a folder
// meanwhile: a thread's open of it either is the one struck or comes after
// the swap, never between the strike and the swap.
static pthread_mutex_t swapping = PTHREAD_MUTEX_INITIALIZER;

static int open_with_fault(int dir_fd, const char *path, int flags, mode_t mode)
{
    if ((flags & O_DIRECTORY) != 0
        && (fault_is("folder-link") || fault_is("folder-file") || fault_is("folder-gone"))) {
        pthread_mutex_lock(&swapping);
        if (is_folder_target(path, flags))
            swap_folder(dir_fd, path);
        pthread_mutex_unlock(&swapping);
    }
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
    off_t result = real_lseek(fd, offset, whence);
    if (whence == SEEK_END && untrack(seeking_fd, fd))
        track(failing_fd, fd);
    if (whence == SEEK_END && untrack(shrinking_fd, fd)) {
        int cutting = cutting_fd.exchange(-1);
        // A cut that fails leaves the file whole, and the case fails on its output.
        if (ftruncate(cutting, atol(getenv("TARVIK_FAULT_SIZE"))) != 0)
            perror("fault shim: ftruncate");
        real_close(cutting);
    }
    return result;
}

extern "C" int close(int fd)
{
    bool unstruck = untrack(seeking_fd, fd) | untrack(failing_fd, fd);
    if (untrack(shrinking_fd, fd)) {
        real_close(cutting_fd.exchange(-1));
        unstruck = true;
    }
    untrack(failing_at_fd, fd);
    if (unstruck)
        struck = false;
    return real_close(fd);
}

// openat2 has no C library function: the tool calls it through syscall().
// The arguments are taken as six longs, as syscall() itself passes them on.
extern "C" long syscall(long number, ...)
{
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

// Whether this read of `fd`, of `count` bytes at `offset` (-1: where the
// file stands), is one that fails.
static bool read_fails(int fd, size_t count, off_t offset)
{
    if (is_tracked(failing_at_fd, fd)) {
        off_t from = offset >= 0 ? offset : lseek(fd, 0, SEEK_CUR);
        off_t at = atoll(getenv("TARVIK_FAULT_AT"));
        if (count == 0 || at < from || at >= from + static_cast<off_t>(count))
            return false;
    } else if (!untrack(failing_fd, fd)) {
        return false;
    }
    errno = EIO;
    return true;
}

static bool is_regular(int fd)
{
    struct stat info;
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// `count` capped at TARVIK_FAULT_READ_CAP for a regular file.
static size_t read_size(int fd, size_t count)
{
    const char *cap = getenv("TARVIK_FAULT_READ_CAP");
    if (cap == nullptr || !is_regular(fd))
        return count;
    size_t most = strtoul(cap, nullptr, 10);
    return count < most ? count : most;
}

// Waits before a read of `fd` that may wait for the disk, when asked to.
static void slow_disk(int fd)
{
    const char *delay = getenv("TARVIK_FAULT_READ_DELAY");
    if (delay != nullptr && is_regular(fd))
        usleep(static_cast<useconds_t>(atol(delay)));
}

extern "C" ssize_t read(int fd, void *buffer, size_t count)
{
    slow_disk(fd);
    return read_fails(fd, count, -1) ? -1 : real_read(fd, buffer, read_size(fd, count));
}

extern "C" ssize_t __read_chk(int fd, void *buffer, size_t count, size_t)
{
    return read(fd, buffer, count);
}

extern "C" ssize_t pread64(int fd, void *buffer, size_t count, off_t offset)
{
    slow_disk(fd);
    return read_fails(fd, count, offset) ? -1 : real_pread(fd, buffer, read_size(fd, count), offset);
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
    if ((flags & RWF_NOWAIT) != 0 && (uncached("reads") || (uncached("tails") && offset >= 0))) {
        errno = EAGAIN;
        return -1;
    }
    size_t length = 0;
    for (int part = 0; part < count; ++part)
        length += parts[part].iov_len;
    if (read_fails(fd, length, offset))
        return -1;
    // The tool reads into one buffer at a time.
    iovec capped = { parts[0].iov_base, read_size(fd, parts[0].iov_len) };
    return count == 1 ? real_preadv2(fd, &capped, 1, offset, flags)
                      : real_preadv2(fd, parts, count, offset, flags);
}

extern "C" ssize_t preadv2(int fd, const iovec *parts, int count, off_t offset, int flags)
{
    return preadv64v2(fd, parts, count, offset, flags);
}

// Whether the folder open as `fd` is the one named.
static bool is_listing_target(int fd)
{
    const char *name = getenv("TARVIK_FAULT_NAME");
    char link[64], path[PATH_MAX], bare[PATH_MAX];
    snprintf(link, sizeof link, "/proc/thread-self/fd/%d", fd); // in the caller's own table
    ssize_t length = readlink(link, path, sizeof path - 1);
    if (name == nullptr || !fault_is("readdir") || length < 0 || struck)
        return false;
    path[length] = '\0';
    return strcmp(last_component(path, bare), name) == 0;
}

extern "C" DIR *fdopendir(int fd)
{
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
    if (entry != nullptr && fault_is("unknown-kind"))
        entry->d_type = DT_UNKNOWN;
    if (entry != nullptr && stream == failing_stream && strcmp(entry->d_name, ".") != 0
        && strcmp(entry->d_name, "..") != 0)
        ++entries_given;
    return entry;
}

extern "C" dirent *readdir(DIR *stream)
{
    return read_entry(stream, real_readdir);
}

extern "C" dirent64 *readdir64(DIR *stream)
{
    return read_entry(stream, real_readdir64);
}

extern "C" int fstatat(int dir_fd, const char *path, struct stat *info, int flags)
{
    const char *name = getenv("TARVIK_FAULT_NAME");
    if (fault_is("unknown-kind") && name != nullptr && strcmp(path, name) == 0) {
        errno = EIO;
        return -1;
    }
    return real_fstatat(dir_fd, path, info, flags);
}

extern "C" int fstatat64(int dir_fd, const char *path, struct stat64 *info, int flags)
{
    return fstatat(dir_fd, path, reinterpret_cast<struct stat *>(info), flags);
}
