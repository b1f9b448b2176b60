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

bool is_shown_dos_name(const char *name)
{
    return name[0] != '.' && name_offset(name) == 0;
}

FileKind ordinary_file_kind(int folder_fd, const char *name, unsigned char type)
{
    if (!is_shown_dos_name(name))
        return NOT_ORDINARY;
    if (type == DT_REG)
        return ORDINARY_FILE;
    if (type != DT_LNK && type != DT_UNKNOWN)
        return NOT_ORDINARY;
    struct stat info;
    if (fstatat(folder_fd, name, &info, 0) == 0)
        return S_ISREG(info.st_mode) ? ORDINARY_FILE : NOT_ORDINARY;
    // A link that leads nowhere, or round in a loop, is no file.
    return is_miss(errno) || errno == ELOOP || errno == ENAMETOOLONG ? NOT_ORDINARY : KIND_UNKNOWN;
}

static bool may_be_folder(unsigned char type)
{
    return type == DT_DIR || type == DT_LNK || type == DT_UNKNOWN;
}

// The kinds of entry a lookup takes; with both, a folder comes first.
enum { FOLDER_KIND = 1, FILE_KIND = 2 };

// The kind among `kinds` of the entry `text` of the folder `folder_fd`:
// FOLDER_KIND (when that is the only kind asked for, the folder is opened
// with `flags` as *fd, in the same call), FILE_KIND for an ordinary file,
// 0 when it is not there or of neither kind, -1 with errno set when it
// cannot be told. `type` is readdir's d_type for a listed entry,
// DT_UNKNOWN for a spelling.
static int kind_of_entry(int folder_fd, const char *text, unsigned char type, int kinds, int flags,
                         int *fd)
{
    if (kinds == FOLDER_KIND) {
        if (!may_be_folder(type))
            return 0;
        *fd = openat(folder_fd, text, flags);
        if (*fd >= 0)
            return FOLDER_KIND;
        return is_miss(errno) ? 0 : -1;
    }
    if (type == DT_UNKNOWN || type == DT_LNK) {
        struct stat info;
        if (fstatat(folder_fd, text, &info, 0) != 0)
            return is_miss(errno) ? 0 : -1;
        type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR)
        return kinds & FOLDER_KIND;
    return type == DT_REG && is_shown_dos_name(text) ? kinds & FILE_KIND : 0;
}

// One candidate of a lookup: a folder ends it (its kind is returned); the
// first file is kept in `stored` and ends it only when no folder is asked
// for. 0 to go on; -1 with errno set when the candidate cannot be told.
static int consider(int folder_fd, const char *text, unsigned char type, int kinds, int flags,
                    int *fd, char *stored, bool *file_kept)
{
    int kind = kind_of_entry(folder_fd, text, type, kinds, flags, fd);
    if (kind < 0)
        return -1;
    if (kind == FOLDER_KIND) {
        strcpy(stored, text);
        return FOLDER_KIND;
    }
    if (kind == FILE_KIND && !*file_kept) {
        strcpy(stored, text);
        *file_kept = true;
        if (!(kinds & FOLDER_KIND))
            return FILE_KIND;
    }
    return 0;
}

// The one case-blind lookup: the entry `name` of the folder `folder_fd` of
// a kind in `kinds`, by its spellings, then (BY_LISTING_TOO) among the
// folder's entries equal to it but for case, each time a folder before a
// file. The kind found, with the stored name in `stored` and a folder open
// with `flags` as *fd when only a folder is asked for; 0 with errno ENOENT
// when there is none; -1 with errno set when the folder cannot be searched
// or read.
static int find_entry_nocase(int folder_fd, const char *name, int kinds, int flags,
                             LookupReach reach, char *stored, int *fd)
{
    flags |= O_DIRECTORY | O_CLOEXEC;
    bool file_kept = false;
    if (is_entry_name(name)) {
        char text[NAME_CAPACITY];
        for (int attempt = 0; attempt < SPELLING_COUNT; ++attempt) {
            int found = spelling(name, attempt, text)
                ? consider(folder_fd, text, DT_UNKNOWN, kinds, flags, fd, stored, &file_kept)
                : 0;
            if (found != 0)
                return found;
        }
        if (file_kept)
            return FILE_KIND;
        if (reach == BY_LISTING_TOO && hold_folder_names(folder_fd) != 0)
            return -1;
        for (int entry = reach == BY_LISTING_TOO ? first_entry_nocase(name) : -1; entry >= 0;
             entry = next_entry_nocase(name, entry)) {
            int found = consider(folder_fd, entry_name(entry), entry_type(entry), kinds, flags, fd,
                                 stored, &file_kept);
            if (found != 0)
                return found;
        }
        if (file_kept)
            return FILE_KIND;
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
    if (find_entry_nocase(folder_fd, name, FILE_KIND, 0, reach, stored, nullptr) > 0)
        return 0;
    // DOS reads "NAME." as NAME with an empty extension: a stored name
    // without the dot is the file too, once none holds it.
    size_t length = strlen(name);
    if (errno != ENOENT || length == 0 || name[length - 1] != '.' || length >= NAME_CAPACITY)
        return -1;
    char bare[NAME_CAPACITY];
    memcpy(bare, name, length - 1);
    bare[length - 1] = '\0';
    return find_entry_nocase(folder_fd, bare, FILE_KIND, 0, reach, stored, nullptr) > 0 ? 0 : -1;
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

// A cache of the spellings of the folders found last by another spelling
// than the one typed (by a walk or by stat_nocase), so that the lookups that
// follow for the same directory part (the attribute query and the search of
// one path, or paths that alternate between a few folders) open it by the
// spelling found, without trying the spellings again. It holds text only,
// no descriptor: a folder renamed since is simply looked up again.
enum { FOLDER_SPELLINGS = 4 };
static struct {
    char typed[PATH_CAPACITY];  // a directory part as it was looked up
    char stored[PATH_CAPACITY]; // as it is spelled on disk
} folder_spellings[FOLDER_SPELLINGS];
static int next_folder_spelling; // the one to replace next

static void remember_folder_spelling(const char *typed, const char *stored)
{
    if (strlen(typed) + 1 >= PATH_CAPACITY || strlen(stored) + 1 >= PATH_CAPACITY)
        return;
    auto &found = folder_spellings[next_folder_spelling];
    next_folder_spelling = (next_folder_spelling + 1) % FOLDER_SPELLINGS;
    strcpy(found.typed, typed);
    strcpy(found.stored, stored);
}

// The stored spelling remembered for the directory part `typed`, or nullptr.
static const char *found_spelling(const char *typed)
{
    for (const auto &found : folder_spellings) {
        if (found.typed[0] != '\0' && strcmp(found.typed, typed) == 0)
            return found.stored;
    }
    return nullptr;
}

// Closes the folder `found` holds, if any: it holds none then.
static void forget_file_found(FileFound *found)
{
    if (found->folder_fd >= 0)
        close_folder(found->folder_fd);
    found->folder_fd = -1;
    found->typed[0] = '\0';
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
    if (const char *spelled = found_spelling(directory)) {
        fd = open(spelled, flags);
        if (fd >= 0) {
            if (stored != nullptr)
                strcpy(stored, spelled);
            return fd;
        }
    }
    char found[PATH_CAPACITY];
    fd = walk_folder_nocase(directory, flags, found);
    if (fd >= 0) {
        remember_folder_spelling(directory, found);
        if (stored != nullptr)
            strcpy(stored, found);
    }
    return fd;
}

int stat_nocase(const char *path, struct stat *info, FileFound *found_file)
{
    size_t directory_length = static_cast<size_t>(name_offset(path));
    const char *name = path + directory_length;
    char directory[PATH_CAPACITY];
    if (*name == '\0' || strlen(path) + 1 >= PATH_CAPACITY) {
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
    char found[NAME_CAPACITY];
    int status = -1;
    int kind = find_entry_nocase(folder_fd, name, FOLDER_KIND | FILE_KIND, O_PATH, BY_LISTING_TOO,
                                 found, nullptr);
    if (kind > 0)
        status = fstatat(folder_fd, found, info, 0);
    // A folder named without its separator is searched with one next; a
    // file is searched for by the same path.
    if (status == 0 && kind == FOLDER_KIND && strlen(stored) + strlen(found) + 1 < sizeof stored) {
        char typed[PATH_CAPACITY];
        strcat(strcpy(typed, path), "/");
        remember_folder_spelling(typed, strcat(strcat(stored, found), "/"));
    } else if (status == 0 && kind == FILE_KIND && found_file != nullptr) {
        forget_file_found(found_file);
        strcpy(found_file->typed, path);
        strcpy(found_file->name, found);
        found_file->folder_fd = folder_fd;
        return status;
    }
    close_folder(folder_fd);
    return status;
}

// The folder of the file `path` that `found` holds, taken from it, when
// that file is still there: its stored name into `stored_name`; -1 when
// there is none, `found` then left as it was.
static int take_file_found(const char *path, FileFound *found, char *stored_name)
{
    if (found->folder_fd < 0 || strcmp(found->typed, path) != 0)
        return -1;
    int fd = found->folder_fd;
    found->folder_fd = -1;
    struct stat info;
    if (fstatat(fd, found->name, &info, 0) == 0 && S_ISREG(info.st_mode)) {
        strcpy(stored_name, found->name);
        return fd;
    }
    close_folder(fd);
    return -1;
}

int open_file_folder_nocase(const char *path, char *stored_name, FileFound *found)
{
    size_t directory_length = static_cast<size_t>(name_offset(path));
    const char *name = path + directory_length;
    char directory[PATH_CAPACITY];
    if (strlen(path) >= sizeof directory) {
        errno = ENAMETOOLONG;
        return -1;
    }
    if (found != nullptr) {
        int fd = take_file_found(path, found, stored_name);
        forget_file_found(found);
        if (fd >= 0)
            return fd;
    }
    memcpy(directory, path, directory_length);
    directory[directory_length] = '\0';
    int fd = open_folder_nocase(directory, O_PATH, nullptr);
    if (fd >= 0 && find_file_at_nocase(fd, name, stored_name, BY_LISTING_TOO) != 0) {
        close_folder(fd);
        return -1;
    }
    return fd;
}

int open_nocase(const char *path, int flags)
{
    int fd = open(path, flags);
    if (fd >= 0 || !is_miss(errno))
        return fd;
    if (path[name_offset(path)] == '\0')
        return open_folder_nocase(path, flags, nullptr);
    char stored[NAME_CAPACITY];
    int folder_fd = open_file_folder_nocase(path, stored, nullptr);
    if (folder_fd < 0)
        return -1;
    fd = openat(folder_fd, stored, flags);
    close_folder(folder_fd);
    return fd;
}
