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

// One case-blind lookup of an entry of a folder, and how far it has come.
struct Lookup {
    int folder_fd;
    int kinds;              // FOLDER_KIND, FILE_KIND or both
    int flags;              // open(2) flags of a folder found when it is the only kind asked for
    LookupReach reach;
    bool held_names_only;   // answered from the folder's names held alone, with no system
                            // call; FILE_KIND among the kinds
    char *stored;           // the entry found, as stored (NAME_CAPACITY bytes)
    int *fd;                // the folder found, opened, when it is the only kind asked for
    bool file_kept = false; // a file is in `stored`
    bool listing_read = false; // past the spellings: the folder's entries are considered
    bool found_listed = false; // `stored` came from the listing, no spelling being there
};

// The entry named exactly `text` among the names held, its d_type into
// *type: false when there is none.
static bool held_entry_type(const char *text, unsigned char *type)
{
    for (int entry = first_entry_nocase(text); entry >= 0; entry = next_entry_nocase(text, entry)) {
        if (strcmp(entry_name(entry), text) == 0) {
            *type = entry_type(entry);
            return true;
        }
    }
    return false;
}

// The kind among the lookup's kinds of its folder's entry `text`:
// FOLDER_KIND (when that is the only kind asked for, the folder is opened
// as *lookup.fd, in the same call), FILE_KIND for an ordinary file, 0 when
// it is not there or of neither kind, -1 with errno set when it cannot be
// told (from held names alone: a link, or an entry the listing gave no kind).
// `type` is readdir's d_type for a listed entry, DT_UNKNOWN for a spelling.
static int kind_of_entry(const Lookup &lookup, const char *text, unsigned char type)
{
    if (lookup.held_names_only && (type == DT_UNKNOWN || type == DT_LNK)) {
        errno = EAGAIN;
        return -1;
    }
    if (lookup.kinds == FOLDER_KIND) {
        if (!may_be_folder(type))
            return 0;
        *lookup.fd = openat(lookup.folder_fd, text, lookup.flags | O_DIRECTORY | O_CLOEXEC);
        if (*lookup.fd >= 0)
            return FOLDER_KIND;
        return is_miss(errno) ? 0 : -1;
    }
    if (type == DT_UNKNOWN || type == DT_LNK) {
        struct stat info;
        if (fstatat(lookup.folder_fd, text, &info, 0) != 0)
            return is_miss(errno) ? 0 : -1;
        type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR)
        return lookup.kinds & FOLDER_KIND;
    return type == DT_REG && is_shown_dos_name(text) ? lookup.kinds & FILE_KIND : 0;
}

// One candidate of a lookup: a folder ends it (its kind is returned); the
// first file is kept in `stored` and ends it only when no folder is asked
// for. 0 to go on; -1 with errno set when the candidate cannot be told.
static int consider(Lookup *lookup, const char *text, unsigned char type)
{
    int kind = kind_of_entry(*lookup, text, type);
    if (kind < 0)
        return -1;
    if (kind == FOLDER_KIND || (kind == FILE_KIND && !lookup->file_kept)) {
        strcpy(lookup->stored, text);
        lookup->found_listed = lookup->listing_read;
    }
    if (kind == FOLDER_KIND)
        return FOLDER_KIND;
    if (kind == FILE_KIND && !lookup->file_kept) {
        lookup->file_kept = true;
        if (!(lookup->kinds & FOLDER_KIND))
            return FILE_KIND;
    }
    return 0;
}

// The one case-blind lookup: the entry `name` of the lookup's folder of a
// kind it asks for, by its spellings, then (BY_LISTING_TOO) among the
// folder's entries equal to it but for case, each time a folder before a
// file. The kind found, with the stored name and the folder opened as the
// lookup says; 0 with errno ENOENT when there is none; -1 with errno set
// when the folder cannot be searched or read, or the names held cannot tell.
static int find_entry_nocase(Lookup *lookup, const char *name)
{
    if (is_entry_name(name)) {
        char text[NAME_CAPACITY];
        for (int attempt = 0; attempt < SPELLING_COUNT; ++attempt) {
            unsigned char type = DT_UNKNOWN;
            if (!spelling(name, attempt, text)
                || (lookup->held_names_only && !held_entry_type(text, &type)))
                continue;
            int found = consider(lookup, text, type);
            if (found != 0)
                return found;
        }
        if (lookup->file_kept)
            return FILE_KIND;
        if (lookup->reach == BY_LISTING_TOO && !lookup->held_names_only
            && hold_folder_names(lookup->folder_fd) != 0)
            return -1;
        lookup->listing_read = true;
        for (int entry = lookup->reach == BY_LISTING_TOO ? first_entry_nocase(name) : -1;
             entry >= 0; entry = next_entry_nocase(name, entry)) {
            int found = consider(lookup, entry_name(entry), entry_type(entry));
            if (found != 0)
                return found;
        }
        if (lookup->file_kept)
            return FILE_KIND;
    }
    errno = ENOENT;
    return 0;
}

int open_folder_at_nocase(int parent_fd, const char *name, int flags, char *stored,
                          LookupReach reach)
{
    int fd = -1;
    Lookup lookup = { parent_fd, FOLDER_KIND, flags, reach, false, stored, &fd };
    if (find_entry_nocase(&lookup, name) <= 0)
        return -1;
    return fd;
}

int find_file_at_nocase(int folder_fd, const char *name, char *stored, LookupReach reach)
{
    errno = ENOENT;
    if (name[0] == '.') // hidden: never an ordinary file, so no listing is read for it
        return -1;
    Lookup lookup = { folder_fd, FILE_KIND, 0, reach, false, stored, nullptr };
    if (find_entry_nocase(&lookup, name) > 0)
        return 0;
    // DOS reads "NAME." as NAME with an empty extension: a stored name
    // without the dot is the file too, once none holds it.
    size_t length = strlen(name);
    if (errno != ENOENT || length == 0 || name[length - 1] != '.' || length >= NAME_CAPACITY)
        return -1;
    char bare[NAME_CAPACITY];
    memcpy(bare, name, length - 1);
    bare[length - 1] = '\0';
    Lookup bare_lookup = { folder_fd, FILE_KIND, 0, reach, false, stored, nullptr };
    return find_entry_nocase(&bare_lookup, bare) > 0 ? 0 : -1;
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
    found->names = 0;
    found->typed[0] = '\0';
}

// The folders in which stat_nocase found a name in the listing, no spelling
// of it being there, kept open with that reading of their names, so that the
// paths that follow in them (thousands typed in lower case, alternating
// between a few folders) are answered from those names by
// stat_from_held_names with one stat each. A file system that finds a
// spelling whatever the case of the stored name (FAT, a folder that folds
// case) never gets to the listing for a name that is there, so none of its
// folders is kept: their names would give the stored spelling where the
// system gives the typed one.
enum { FOLDERS_KEPT = 4 };
struct FolderKept {
    char typed[PATH_CAPACITY];  // a directory part as it was looked up
    char stored[PATH_CAPACITY]; // as it is spelled on disk
    int fd;                     // the folder (O_PATH), when names is not 0
    HeldNames names;            // the reading of its names (folder_names.h)
};
static FolderKept folders_kept[FOLDERS_KEPT];
static int next_folder_kept; // the one to replace next

// The folder kept for the directory part `typed`, or nullptr.
static FolderKept *kept_folder(const char *typed)
{
    for (FolderKept &folder : folders_kept) {
        if (folder.names != 0 && strcmp(folder.typed, typed) == 0)
            return &folder;
    }
    return nullptr;
}

// Keeps the folder open as `fd`, the directory part `typed` spelled
// `stored` on disk, with the names held last (its own), in place of what
// was kept for `typed` or of the folder kept longest ago: those names.
static HeldNames keep_folder(const char *typed, const char *stored, int fd)
{
    FolderKept *folder = kept_folder(typed);
    if (folder == nullptr) {
        folder = &folders_kept[next_folder_kept];
        next_folder_kept = (next_folder_kept + 1) % FOLDERS_KEPT;
    }
    if (folder->names != 0)
        close_folder(folder->fd);
    strcpy(folder->typed, typed);
    strcpy(folder->stored, stored);
    folder->fd = fd;
    folder->names = held_names_in_use();
    return folder->names;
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

// What stat_nocase or stat_from_held_names found, of `kind`, as `found` in
// the folder `folder_fd` (the directory part of `path`, spelled `stored`),
// kept for the lookups that follow, the folder then taken, unless `names`
// (when not 0) found it in a folder kept: a folder named without its
// separator is searched with one next, a file (into `found_file`) by the
// same path.
static void note_found(const char *path, const char *stored, const char *found, int kind,
                       int folder_fd, HeldNames names, FileFound *found_file)
{
    if (kind == FOLDER_KIND && strlen(stored) + strlen(found) + 1 < PATH_CAPACITY) {
        char typed[PATH_CAPACITY];
        char spelled[PATH_CAPACITY];
        strcat(strcpy(typed, path), "/");
        remember_folder_spelling(typed, strcat(strcat(strcpy(spelled, stored), found), "/"));
    } else if (kind == FILE_KIND && found_file != nullptr) {
        forget_file_found(found_file);
        strcpy(found_file->typed, path);
        strcpy(found_file->name, found);
        found_file->folder_fd = names == 0 ? folder_fd : -1;
        found_file->names = names;
        return;
    }
    if (names == 0)
        close_folder(folder_fd);
}

// The directory part of `path`, its name part at `*name`: false when the
// path is too long to look up or names a folder.
static bool split_file_path(const char *path, char (&directory)[PATH_CAPACITY], const char **name)
{
    size_t directory_length = static_cast<size_t>(name_offset(path));
    *name = path + directory_length;
    if (**name == '\0' || strlen(path) + 1 >= PATH_CAPACITY)
        return false;
    memcpy(directory, path, directory_length);
    directory[directory_length] = '\0';
    return true;
}

int stat_nocase(const char *path, struct stat *info, FileFound *found_file)
{
    char directory[PATH_CAPACITY];
    const char *name;
    if (!split_file_path(path, directory, &name)) {
        int fd = open_folder_nocase(path, O_PATH, nullptr);
        if (fd < 0)
            return -1;
        int status = fstat(fd, info);
        close(fd);
        return status;
    }
    char stored[PATH_CAPACITY];
    int folder_fd = open_folder_nocase(directory, O_PATH, stored);
    if (folder_fd < 0)
        return -1;
    char found[NAME_CAPACITY];
    Lookup lookup = { folder_fd, FOLDER_KIND | FILE_KIND, O_PATH, BY_LISTING_TOO, false, found,
                      nullptr };
    int kind = find_entry_nocase(&lookup, name);
    int status = kind > 0 ? fstatat(folder_fd, found, info, 0) : -1;
    if (status != 0) {
        close_folder(folder_fd);
        return status;
    }
    HeldNames names = lookup.found_listed ? keep_folder(directory, stored, folder_fd) : 0;
    note_found(path, stored, found, kind, folder_fd, names, found_file);
    return 0;
}

int stat_from_held_names(const char *path, struct stat *info, FileFound *found_file)
{
    char directory[PATH_CAPACITY];
    const char *name;
    if (!split_file_path(path, directory, &name))
        return -1;
    const FolderKept *folder = kept_folder(directory);
    if (folder == nullptr || !use_held_names(folder->names))
        return -1;
    char found[NAME_CAPACITY];
    Lookup lookup = { folder->fd, FOLDER_KIND | FILE_KIND, O_PATH, BY_LISTING_TOO, true, found,
                      nullptr };
    int kind = find_entry_nocase(&lookup, name);
    if (kind <= 0 || fstatat(folder->fd, found, info, 0) != 0
        || !(kind == FOLDER_KIND ? S_ISDIR(info->st_mode) : S_ISREG(info->st_mode)))
        return -1;
    note_found(path, folder->stored, found, kind, folder->fd, folder->names, found_file);
    return 0;
}

// The folder of the file `path` (whose directory part is `directory`) that
// `found` holds, taken from it, with its stored name into `stored_name`;
// *lent when a folder kept is lent. -1 when it holds another path, or names
// held of a folder no longer kept with them.
static int take_file_found(const char *path, const char *directory, FileFound *found,
                           char *stored_name, bool *lent)
{
    if (found->typed[0] == '\0' || strcmp(found->typed, path) != 0)
        return -1;
    int fd = found->folder_fd;
    found->folder_fd = -1;
    *lent = found->names != 0;
    if (*lent) {
        const FolderKept *folder = kept_folder(directory);
        fd = folder != nullptr && folder->names == found->names ? folder->fd : -1;
    }
    if (fd >= 0)
        strcpy(stored_name, found->name);
    return fd;
}

int open_file_folder_nocase(const char *path, char *stored_name, FileFound *found, bool *lent)
{
    *lent = false;
    size_t directory_length = static_cast<size_t>(name_offset(path));
    const char *name = path + directory_length;
    char directory[PATH_CAPACITY];
    if (strlen(path) >= sizeof directory) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(directory, path, directory_length);
    directory[directory_length] = '\0';
    if (found != nullptr) {
        int fd = take_file_found(path, directory, found, stored_name, lent);
        forget_file_found(found);
        if (fd >= 0)
            return fd;
        *lent = false;
    }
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
    bool lent;
    int folder_fd = open_file_folder_nocase(path, stored, nullptr, &lent);
    if (folder_fd < 0)
        return -1;
    fd = openat(folder_fd, stored, flags);
    if (!lent)
        close_folder(folder_fd);
    return fd;
}
