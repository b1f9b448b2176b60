#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "folder_names.h"
#include "nocase_lookup.h"
#include "pathtext.h"
#include "system_limits.h"

enum { SPELLING_COUNT = 3 }; // as typed, lower case, upper case

// The spelling of `name` to try in place `attempt`; false when it is the
// same as an earlier one.
static bool spelling(const char *name, int attempt, char (&text)[NAME_CAPACITY])
{
    strcpy(text, name);
    if (attempt == 0)
        return true;
    char lower[NAME_CAPACITY];
    strcpy(lower, name);
    normalize_path(lower);
    if (attempt == 1) {
        strcpy(text, lower);
        return strcmp(lower, name) != 0;
    }
    dos_style_path(text);
    return strcmp(text, name) != 0 && strcmp(text, lower) != 0;
}

// A name that holds a '/' (the second byte of a double-byte character) is
// no entry of a folder, and handed to the system it would name a path.
static bool is_entry_name(const char *name)
{
    return strlen(name) < NAME_CAPACITY && strchr(name, '/') == nullptr;
}

// errno values that mean "not this one, try the next".
static bool is_miss(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

bool could_be_dos_name(const char *name)
{
    return name_offset(name) == 0;
}

bool is_ordinary_file(int folder_fd, const char *name, unsigned char type)
{
    if (name[0] == '.' || !could_be_dos_name(name))
        return false;
    if (type == DT_REG)
        return true;
    if (type != DT_LNK && type != DT_UNKNOWN)
        return false;
    struct stat info;
    return fstatat(folder_fd, name, &info, 0) == 0 && S_ISREG(info.st_mode);
}

static bool may_be_folder(unsigned char type)
{
    return type == DT_DIR || type == DT_LNK || type == DT_UNKNOWN;
}

int open_folder_at_nocase(int parent_fd, const char *name, int flags, char *stored,
                          LookupReach reach)
{
    flags |= O_DIRECTORY | O_CLOEXEC;
    if (!is_entry_name(name)) {
        errno = ENOENT;
        return -1;
    }
    char text[NAME_CAPACITY];
    for (int attempt = 0; attempt < SPELLING_COUNT; ++attempt) {
        if (!spelling(name, attempt, text))
            continue;
        int fd = openat(parent_fd, text, flags);
        if (fd >= 0) {
            strcpy(stored, text);
            return fd;
        }
        if (!is_miss(errno))
            return -1;
    }
    errno = ENOENT;
    if (reach == BY_SPELLING || hold_folder_names(parent_fd) != 0)
        return -1;
    for (int entry = first_entry_nocase(name); entry >= 0; entry = next_entry_nocase(name, entry)) {
        if (!may_be_folder(entry_type(entry)))
            continue;
        int fd = openat(parent_fd, entry_name(entry), flags);
        if (fd >= 0) {
            strcpy(stored, entry_name(entry));
            return fd;
        }
        if (!is_miss(errno))
            return -1;
    }
    errno = ENOENT;
    return -1;
}

int find_file_at_nocase(int folder_fd, const char *name, char *stored, LookupReach reach)
{
    errno = ENOENT;
    if (name[0] == '.' || !is_entry_name(name))
        return -1;
    char text[NAME_CAPACITY];
    for (int attempt = 0; attempt < SPELLING_COUNT; ++attempt) {
        if (!spelling(name, attempt, text))
            continue;
        struct stat info;
        if (fstatat(folder_fd, text, &info, 0) == 0) {
            if (S_ISREG(info.st_mode) && is_ordinary_file(folder_fd, text, DT_REG)) {
                strcpy(stored, text);
                return 0;
            }
        } else if (!is_miss(errno)) {
            return -1;
        }
    }
    errno = ENOENT;
    if (reach == BY_SPELLING || hold_folder_names(folder_fd) != 0)
        return -1;
    for (int entry = first_entry_nocase(name); entry >= 0; entry = next_entry_nocase(name, entry)) {
        if (is_ordinary_file(folder_fd, entry_name(entry), entry_type(entry))) {
            strcpy(stored, entry_name(entry));
            return 0;
        }
    }
    errno = ENOENT;
    return -1;
}

// Closes a folder that a lookup opened, keeping errno; the current folder,
// which a relative walk uses as it is, stays open.
static void close_folder(int fd)
{
    int saved_errno = errno;
    if (fd != AT_FDCWD)
        close(fd);
    errno = saved_errno;
}

// The walk, component by component, for a directory part that does not
// open as it is spelled.
static int walk_folder_nocase(const char *directory, int flags, char *stored)
{
    const int pass_through = O_PATH | O_DIRECTORY | O_CLOEXEC;
    int fd = *directory == '/' ? open("/", pass_through) : AT_FDCWD;
    size_t stored_length = 0;
    const char *component = directory;
    while (fd >= 0 || fd == AT_FDCWD) {
        while (*component == '/') {
            if (stored != nullptr)
                stored[stored_length++] = '/';
            ++component;
        }
        size_t length = strcspn(component, "/");
        if (length == 0)
            break;
        char name[NAME_CAPACITY];
        if (length >= sizeof name) {
            close_folder(fd);
            errno = ENAMETOOLONG;
            return -1;
        }
        memcpy(name, component, length);
        name[length] = '\0';
        component += length;
        bool last = component[strspn(component, "/")] == '\0';
        char found[NAME_CAPACITY];
        int next = open_folder_at_nocase(fd, name, last ? flags : pass_through, found,
                                         BY_LISTING_TOO);
        close_folder(fd);
        fd = next;
        if (fd >= 0 && stored != nullptr) {
            strcpy(stored + stored_length, found);
            stored_length += strlen(found);
        }
    }
    if (fd == AT_FDCWD) { // no component: the current folder itself is gone
        errno = ENOENT;
        return -1;
    }
    if (stored != nullptr && fd >= 0)
        stored[stored_length] = '\0';
    return fd;
}

int open_folder_nocase(const char *directory, int flags, char *stored)
{
    flags |= O_DIRECTORY | O_CLOEXEC;
    int fd = open(*directory != '\0' ? directory : ".", flags);
    if (fd >= 0) {
        if (stored != nullptr)
            strcpy(stored, directory);
        return fd;
    }
    if (!is_miss(errno))
        return -1;
    return walk_folder_nocase(directory, flags, stored);
}

int open_nocase(const char *path, int flags)
{
    int fd = open(path, flags);
    if (fd >= 0 || !is_miss(errno))
        return fd;

    size_t directory_length = static_cast<size_t>(name_offset(path));
    char directory[PATH_CAPACITY];
    if (directory_length >= sizeof directory) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(directory, path, directory_length);
    directory[directory_length] = '\0';
    const char *name = path + directory_length;
    if (*name == '\0')
        return open_folder_nocase(directory, flags, nullptr);

    int folder_fd = directory_length == 0 ? AT_FDCWD
                                          : open_folder_nocase(directory, O_PATH, nullptr);
    if (folder_fd < 0 && folder_fd != AT_FDCWD)
        return -1;
    char stored[NAME_CAPACITY];
    fd = find_file_at_nocase(folder_fd, name, stored, BY_LISTING_TOO) == 0
        ? openat(folder_fd, stored, flags)
        : -1;
    close_folder(folder_fd);
    return fd;
}
