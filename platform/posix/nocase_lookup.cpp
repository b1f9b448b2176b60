#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "find_record.h"
#include "name_match.h"
#include "nocase_lookup.h"
#include "pathtext.h"

static struct {
    int dir_fd;                  // -1 when no search is under way
    const char *directory;       // the search's directory part
    const char *stored_name;     // its latest match
} last_match = { -1, nullptr, nullptr };

void remember_match(int dir_fd, const char *directory, const char *stored_name)
{
    last_match.dir_fd = dir_fd;
    last_match.directory = directory;
    last_match.stored_name = stored_name;
}

void forget_match()
{
    last_match.dir_fd = -1;
}

// Copies into `stored` the first entry of `dir_fd` equal to `name` but for
// case. 0, or -1 with errno ENOENT when there is none.
static int find_nocase(int dir_fd, const char *name, char (&stored)[NAME_CAPACITY])
{
    int scan_fd = dir_fd == AT_FDCWD ? open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : dup(dir_fd);
    DIR *stream = scan_fd < 0 ? nullptr : fdopendir(scan_fd);
    if (stream == nullptr) {
        if (scan_fd >= 0)
            close(scan_fd);
        return -1;
    }
    rewinddir(stream); // the duplicate shares its position with dir_fd
    int result = -1;
    errno = ENOENT;
    while (const dirent *entry = readdir(stream)) {
        if (names_equal_nocase(entry->d_name, name) && strlen(entry->d_name) < sizeof stored) {
            strcpy(stored, entry->d_name);
            result = 0;
            break;
        }
    }
    closedir(stream);
    if (result != 0)
        errno = ENOENT;
    return result;
}

// openat() by the exact name, else by the name in upper case, else by the
// name as stored in another case. The upper-case guess spares the scan of
// the whole directory for names stored the DOS way: without it, a run over
// many such folders would read their parent once for each of them.
static int open_at_nocase(int dir_fd, const char *name, int flags)
{
    int fd = openat(dir_fd, name, flags);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    char stored[NAME_CAPACITY];
    if (strlen(name) >= sizeof stored)
        return -1;
    strcpy(stored, name);
    fd = openat(dir_fd, dos_style_path(stored), flags);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    if (find_nocase(dir_fd, name, stored) != 0)
        return -1;
    return openat(dir_fd, stored, flags);
}

// Closes a directory that a lookup opened, keeping errno; the current
// directory, which a lookup uses as it is, stays open.
static void close_directory(int fd)
{
    int saved_errno = errno;
    if (fd != AT_FDCWD)
        close(fd);
    errno = saved_errno;
}

int open_directory_nocase(const char *directory)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    int fd = open(*directory != '\0' ? directory : ".", flags);
    if (fd >= 0 || errno != ENOENT)
        return fd;

    // A relative walk starts at AT_FDCWD: opening "." costs two calls more
    // for each folder that a run is given.
    fd = *directory == '/' ? open("/", flags) : AT_FDCWD;
    const char *component = directory;
    while (fd >= 0 || fd == AT_FDCWD) {
        while (*component == '/')
            ++component;
        size_t length = strcspn(component, "/");
        if (length == 0)
            break;
        char name[NAME_CAPACITY];
        if (length >= sizeof name) {
            close_directory(fd);
            errno = ENAMETOOLONG;
            return -1;
        }
        memcpy(name, component, length);
        name[length] = '\0';
        int next = open_at_nocase(fd, name, flags);
        close_directory(fd);
        fd = next;
        component += length;
    }
    if (fd == AT_FDCWD) { // no component: the current directory itself is gone
        errno = ENOENT;
        return -1;
    }
    return fd;
}

int open_nocase(const char *path, int flags)
{
    const char *slash = strrchr(path, '/');
    size_t directory_length = slash != nullptr ? static_cast<size_t>(slash - path) + 1 : 0;
    const char *name = path + directory_length;

    if (last_match.dir_fd >= 0 && strlen(last_match.directory) == directory_length
        && memcmp(last_match.directory, path, directory_length) == 0
        && names_equal_nocase(last_match.stored_name, name))
        return openat(last_match.dir_fd, last_match.stored_name, flags);

    int fd = open(path, flags);
    if (fd >= 0 || errno != ENOENT)
        return fd;

    char directory[PATH_CAPACITY];
    if (directory_length >= sizeof directory) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(directory, path, directory_length);
    directory[directory_length] = '\0';
    int dir_fd = directory_length == 0 ? AT_FDCWD : open_directory_nocase(directory);
    if (dir_fd < 0 && dir_fd != AT_FDCWD)
        return -1;
    fd = *name != '\0' ? open_at_nocase(dir_fd, name, flags) : openat(dir_fd, ".", flags);
    close_directory(dir_fd);
    return fd;
}
