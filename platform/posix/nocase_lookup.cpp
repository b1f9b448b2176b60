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

// The kinds of entry a lookup takes; with both, a folder comes first.
enum { FOLDER_KIND = 1, FILE_KIND = 2 };

// Whether `text` in the folder `folder_fd` is an entry of `kind`: 1 when it
// is (a folder is then open with `flags` as *fd), 0 when it is not there
// or of another kind, -1 with errno set when it cannot be told. `type` is
// readdir's d_type for a listed entry, DT_UNKNOWN for a spelling.
static int check_entry(int folder_fd, const char *text, unsigned char type, int kind, int flags,
                       int *fd)
{
    if (kind == FOLDER_KIND) {
        if (!may_be_folder(type))
            return 0;
        *fd = openat(folder_fd, text, flags);
        if (*fd >= 0)
            return 1;
    } else if (type != DT_UNKNOWN) {
        return is_ordinary_file(folder_fd, text, type);
    } else {
        struct stat info;
        if (fstatat(folder_fd, text, &info, 0) == 0)
            return S_ISREG(info.st_mode) && is_ordinary_file(folder_fd, text, DT_REG);
    }
    return is_miss(errno) ? 0 : -1;
}

// The one case-blind lookup: the entry `name` of the folder `folder_fd` of
// a kind in `kinds`, by its spellings, then (BY_LISTING_TOO) among the
// folder's entries equal to it but for case, each time a folder before a
// file. The kind found, with the stored name in `stored` and a folder open
// with `flags` as *fd; 0 with errno ENOENT when there is none; -1 with errno
// set when the folder cannot be searched or read.
static int find_entry_nocase(int folder_fd, const char *name, int kinds, int flags,
                             LookupReach reach, char *stored, int *fd)
{
    flags |= O_DIRECTORY | O_CLOEXEC;
    if (is_entry_name(name)) {
        char text[NAME_CAPACITY];
        for (int kind = FOLDER_KIND; kind <= FILE_KIND; ++kind) {
            for (int attempt = 0; (kinds & kind) && attempt < SPELLING_COUNT; ++attempt) {
                if (!spelling(name, attempt, text))
                    continue;
                int result = check_entry(folder_fd, text, DT_UNKNOWN, kind, flags, fd);
                if (result < 0)
                    return -1;
                if (result > 0) {
                    strcpy(stored, text);
                    return kind;
                }
            }
        }
        if (reach == BY_LISTING_TOO && hold_folder_names(folder_fd) != 0)
            return -1;
        for (int kind = FOLDER_KIND; reach == BY_LISTING_TOO && kind <= FILE_KIND; ++kind) {
            for (int entry = first_entry_nocase(name); (kinds & kind) && entry >= 0;
                 entry = next_entry_nocase(name, entry)) {
                int result = check_entry(folder_fd, entry_name(entry), entry_type(entry), kind,
                                         flags, fd);
                if (result < 0)
                    return -1;
                if (result > 0) {
                    strcpy(stored, entry_name(entry));
                    return kind;
                }
            }
        }
    }
    errno = ENOENT;
    return 0;
}

int open_folder_at_nocase(int parent_fd, const char *name, int flags, char *stored,
                          LookupReach reach)
{
    int fd = -1;
    if (find_entry_nocase(parent_fd, name, FOLDER_KIND, flags, reach, stored, &fd) <= 0)
        return -1;
    return fd;
}

int find_file_at_nocase(int folder_fd, const char *name, char *stored, LookupReach reach)
{
    errno = ENOENT;
    if (name[0] == '.') // hidden: never an ordinary file, so no listing is read for it
        return -1;
    return find_entry_nocase(folder_fd, name, FILE_KIND, 0, reach, stored, nullptr) > 0 ? 0 : -1;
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

// The folder stat_nocase found last by another spelling than the one typed,
// so that the search of the same path that usually follows (a directory
// named on the command line) opens it without trying the spellings again.
static struct {
    char typed[PATH_CAPACITY];  // the path as stat_nocase was given it
    char stored[PATH_CAPACITY]; // as it is spelled on disk
} found_folder;

// The length of found_folder.typed when `directory` names that path with
// separators after it, otherwise 0.
static size_t found_folder_length(const char *directory)
{
    size_t length = strlen(found_folder.typed);
    if (length == 0 || strncmp(directory, found_folder.typed, length) != 0)
        return 0;
    return directory[length + strspn(directory + length, "/")] == '\0' ? length : 0;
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
    size_t typed_length = found_folder_length(directory);
    if (typed_length != 0) {
        fd = open(found_folder.stored, flags);
        if (fd >= 0) {
            if (stored != nullptr)
                strcat(strcpy(stored, found_folder.stored), directory + typed_length);
            return fd;
        }
    }
    return walk_folder_nocase(directory, flags, stored);
}

int stat_nocase(const char *path, struct stat *info)
{
    size_t directory_length = static_cast<size_t>(name_offset(path));
    const char *name = path + directory_length;
    char directory[PATH_CAPACITY];
    if (*name == '\0' || directory_length >= sizeof directory || strlen(path) >= PATH_CAPACITY) {
        int fd = open_folder_nocase(path, O_PATH, nullptr);
        if (fd < 0)
            return -1;
        int status = fstat(fd, info);
        close(fd);
        return status;
    }
    memcpy(directory, path, directory_length);
    directory[directory_length] = '\0';
    char stored[PATH_CAPACITY];
    int folder_fd = open_folder_nocase(directory, O_PATH, stored);
    if (folder_fd < 0)
        return -1;
    // The folder itself may be the part spelled otherwise: the name as typed
    // then means whatever it names.
    int status = fstatat(folder_fd, name, info, 0);
    if (status != 0 && is_miss(errno)) {
        char found[NAME_CAPACITY];
        int fd = -1;
        int kind = find_entry_nocase(folder_fd, name, FOLDER_KIND | FILE_KIND, O_PATH,
                                     BY_LISTING_TOO, found, &fd);
        if (kind == FOLDER_KIND) {
            status = fstat(fd, info);
            close(fd);
            if (strlen(stored) + strlen(found) < sizeof found_folder.stored) {
                strcpy(found_folder.typed, path);
                strcat(strcpy(found_folder.stored, stored), found);
            }
        } else if (kind == FILE_KIND) {
            status = fstatat(folder_fd, found, info, 0);
        }
    }
    close_folder(folder_fd);
    return status;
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
