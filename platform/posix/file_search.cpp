#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_search.h"
#include "folder_ahead.h"
#include "folder_listing.h"
#include "name_match.h"
#include "nocase_lookup.h"
#include "pathtext.h"
#include "read_ahead.h"

// The folders of a walk kept open at once; those above are closed and opened
// again through ".." on the way back, so that depth costs no descriptors.
enum { OPEN_LEVELS_MAX = 32 };

// What a failed lookup tells the caller: FIND_NONE when the path is not
// there (or no longer the folder it was: a link or a file in its place), and
// that the folder could not be read for any other reason (no permission, no
// memory, no descriptor left, an I/O error), so that no failure passes for
// an empty folder.
static FindResult search_error(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return FIND_NONE;
    default:
        return FIND_DENIED;
    }
}

// The file that the attribute query found last by a lookup without regard
// to case, handed with its folder to the search of the same path, which
// the core starts next for a path that names a file (complete_pattern,
// then the search): taken, or dropped, by the next search of a plain name.
static FileFound found_by_attribute_query;

// Linux has no drives: a path that names one finds nothing, as DOS does for
// a drive that is not there.
static bool names_a_drive(const char *path)
{
    return strchr(path, ':') != nullptr;
}

static void close_directory(FindRecord *record)
{
    if (record->directory_stream != nullptr)
        closedir(record->directory_stream);
    else if (record->searching && !record->folder_lent)
        close(record->directory_fd);
    record->directory_stream = nullptr;
    record->searching = false;
}

// The first `length` bytes of `pattern`, its directory part, into
// `directory`; false when they cannot name a folder here.
static bool copy_directory_part(const char *pattern, size_t length,
                                char (&directory)[PATH_CAPACITY])
{
    if (names_a_drive(pattern) || length >= sizeof directory)
        return false;
    memcpy(directory, pattern, length);
    directory[length] = '\0';
    return true;
}

// The directory part of `pattern` into `directory`, as copy_directory_part.
static bool split_directory(const char *pattern, char (&directory)[PATH_CAPACITY])
{
    // Split where the report line will, so that a '/' that is the second byte
    // of a double-byte character never names a directory the line does not.
    return copy_directory_part(pattern, static_cast<size_t>(name_offset(pattern)), directory);
}

// The listing of the folder open as record->directory_fd: FIND_OK, or why not.
static FindResult open_listing(FindRecord *record)
{
    record->directory_stream = fdopendir(record->directory_fd);
    return record->directory_stream != nullptr ? FIND_OK : search_error(errno);
}

// Starts the listing of a search with wildcards and gives its first match.
static FindResult start_listing(FindRecord *record)
{
    FindResult status = open_listing(record);
    if (status != FIND_OK)
        return status;
    read_ahead_begin(record);
    return find_next(record);
}

// Takes `fd`, when it is one, as the searched folder: FIND_OK, or why not.
static FindResult take_folder(FindRecord *record, int fd)
{
    if (fd < 0)
        return search_error(errno);
    record->directory_fd = fd;
    record->searching = true;
    return FIND_OK;
}

// A name without wildcards is looked up, not searched for: a folder that
// may be entered but not listed still gives up a file named in it. A file
// the attribute query has just found by another spelling is taken as found.
static FindResult find_plain_name(const char *pattern, FindRecord *record)
{
    bool lent = false;
    FindResult status = take_folder(
        record, open_file_folder_nocase(pattern, record->name, &found_by_attribute_query, &lent));
    record->folder_lent = lent;
    return status;
}

FindResult find_first(const char *pattern, FindRecord *record)
{
    find_close(record);
    char directory[PATH_CAPACITY];
    if (!split_directory(pattern, directory))
        return FIND_NONE;
    record->name_pattern = pattern + strlen(directory);
    if (!has_wildcard(record->name_pattern))
        return find_plain_name(pattern, record);
    FindResult status = take_folder(record, open_folder_nocase(directory, O_RDONLY, nullptr));
    return status != FIND_OK ? status : start_listing(record);
}

FindResult find_next(FindRecord *record)
{
    if (record->listed_ahead != nullptr) {
        if (next_listed_ahead(record))
            return FIND_OK;
    } else if (record->read_ahead != nullptr) {
        while (read_ahead_wants_more(record)) {
            if (!list_next_match(record)) {
                read_ahead_listing_ended(record);
                break;
            }
            read_ahead_add(record);
        }
        if (read_ahead_take(record))
            return FIND_OK;
    } else if (record->directory_stream != nullptr && !record->listed && list_next_match(record)) {
        return FIND_OK;
    }
    // A listing that failed says so once, after the matches before it.
    FindResult status = record->listing_failed ? FIND_DENIED : FIND_NONE;
    record->listing_failed = false;
    if (record->in_tree)
        read_ahead_end(record); // the folder stays open for its subfolders
    else
        find_close(record);
    return status;
}

// Closes the descriptor of the shallowest folder of the walk above `record`
// once more than OPEN_LEVELS_MAX are open; its identity stays, to tell it
// again when it is opened through "..".
static void keep_descriptors_bounded(FindRecord *record)
{
    int open_levels = 0;
    for (FindRecord *level = record; level != nullptr && level->searching; level = level->parent) {
        struct stat info;
        if (++open_levels > OPEN_LEVELS_MAX && fstat(level->directory_fd, &info) == 0) {
            level->device = info.st_dev;
            level->inode = info.st_ino;
            drop_folders_ahead(level); // the workers may be listing through it
            close_directory(level);
            return;
        }
    }
}

// Opens again, through the folder `record` searched, the folder above it
// whose descriptor keep_descriptors_bounded closed, if ".." still is that
// folder; otherwise the one above is lost: its other subfolders cannot be
// reached safely.
static void reopen_parent(FindRecord *record)
{
    FindRecord *parent = record->parent;
    int fd = -1;
    if (record->searching)
        fd = openat(record->directory_fd, "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info;
    if (fd >= 0 && fstat(fd, &info) == 0 && info.st_dev == parent->device
        && info.st_ino == parent->inode) {
        take_folder(parent, fd);
        return;
    }
    if (fd >= 0)
        close(fd);
    parent->folder_lost = true;
}

// The folder of a walk that `pattern` searches, whose name part is the
// last `name_length` bytes, open with `flags` (O_RDONLY to list it): by its
// path at the top, below it relative to the folder above, never through a
// link.
static int open_walked_folder(const char *pattern, size_t name_length, const FindRecord *parent,
                              int flags)
{
    if (parent == nullptr) {
        char directory[PATH_CAPACITY];
        if (!copy_directory_part(pattern, strlen(pattern) - name_length, directory)) {
            errno = ENOENT;
            return -1;
        }
        return open_folder_nocase(directory, flags, nullptr);
    }
    if (!parent->searching) {
        errno = ENOENT;
        return -1;
    }
    return openat(parent->directory_fd, parent->name, flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

FindResult find_first_in_tree(const char *pattern, const char *name_part, FindRecord *parent,
                              FindRecord *record)
{
    find_close(record);
    record->in_tree = true;
    record->parent = parent;
    record->name_pattern = name_part;
    bool plain = !has_wildcard(name_part);
    int fd = open_walked_folder(pattern, strlen(name_part), parent, O_RDONLY);
    if (fd < 0 && errno == EACCES && plain) {
        // A folder that may be entered but not listed still gives up a file
        // named in it; that its subfolders cannot be listed is said after.
        fd = open_walked_folder(pattern, strlen(name_part), parent, O_PATH);
        record->listed = true;
        record->listing_failed = true;
    }
    FindResult status = take_folder(record, fd);
    if (status != FIND_OK)
        return status;
    keep_descriptors_bounded(record);
    if (!plain && take_listing_ahead(parent, record))
        return find_next(record);
    if (!plain)
        return start_listing(record);
    if (find_file_at_nocase(record->directory_fd, record->name_pattern, record->name,
                            BY_SPELLING) == 0)
        return FIND_OK;
    if (errno != ENOENT) { // a folder that may be listed but not searched is not entered
        status = search_error(errno);
        close_directory(record);
        return status;
    }
    if (record->listed)
        return find_next(record); // nothing to list: ends as the listing failed
    // No spelling of the name is there: the listing that the subfolders need
    // anyway gives the first entry equal to it but for case.
    status = open_listing(record);
    if (status != FIND_OK)
        return status;
    bool found = false, first_unknown = false;
    char first[NAME_CAPACITY];
    while (list_next_match(record)) {
        // Not a file listed for list_names_too's test alone (a container, with -a).
        if (!found && dos_name_matches(record->name_pattern, record->name)) {
            strcpy(first, record->name);
            first_unknown = record->kind_unknown;
            found = true;
        }
    }
    if (found) {
        strcpy(record->name, first);
        record->kind_unknown = first_unknown;
        return FIND_OK;
    }
    return find_next(record);
}

FindResult find_first_folder(const char *, FindRecord *record)
{
    if (!record->in_tree || !record->searching)
        return FIND_NONE;
    if (!record->listed) { // a plain name found by its spelling: nothing listed yet
        FindResult status = open_listing(record);
        if (status != FIND_OK)
            return status;
        record->name_pattern = nullptr;
        list_next_match(record);
    }
    record->next_subfolder = 0;
    record->subfolders_given = 0;
    queue_subfolders(record);
    return find_next_folder(record);
}

FindResult find_next_folder(FindRecord *record)
{
    if (record->folder_lost)
        return FIND_DENIED;
    if (record->next_subfolder < record->subfolders_length) {
        const char *name = record->subfolders + record->next_subfolder;
        strcpy(record->name, name);
        record->next_subfolder += strlen(name) + 1;
        ++record->subfolders_given;
        return FIND_OK;
    }
    FindResult status = record->listing_failed ? FIND_DENIED : FIND_NONE;
    record->listing_failed = false;
    return status;
}

void find_close(FindRecord *record)
{
    read_ahead_end(record);
    drop_folders_ahead(record);
    FindRecord *parent = record->parent;
    if (parent != nullptr && !parent->searching && !parent->folder_lost)
        reopen_parent(record);
    close_directory(record);
    free(record->subfolders);
    *record = {};
}

void copy_stored_directory(const char *pattern, char *directory)
{
    char typed[PATH_CAPACITY];
    if (!split_directory(pattern, typed)) {
        directory[0] = '\0';
        return;
    }
    int fd = open_folder_nocase(typed, O_PATH, directory);
    if (fd >= 0)
        close(fd);
    else
        strcpy(directory, typed);
}

FindResult find_stored_path(const char *path, FindRecord *record, bool *is_folder)
{
    find_close(record);
    struct stat info;
    if (stat(path, &info) != 0)
        return search_error(errno);
    *is_folder = S_ISDIR(info.st_mode);
    const char *slash = strrchr(path, '/');
    const char *name = slash != nullptr ? slash + 1 : path;
    char folder[PATH_CAPACITY] = ".";
    if (*is_folder) {
        strcpy(folder, path);
        name = ".";
    } else if (!S_ISREG(info.st_mode)) {
        return FIND_NONE; // a device or a FIFO is no file to test, as in a search
    } else if (name != path) {
        memcpy(folder, path, static_cast<size_t>(name - path));
        folder[name - path] = '\0';
    }
    FindResult status = take_folder(record, open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (status == FIND_OK)
        strcpy(record->name, name);
    return status;
}

FindResult get_file_attributes(const char *path, unsigned short *attributes)
{
    if (names_a_drive(path))
        return FIND_NONE;
    // Names held of the path's folder answer before the path as typed is
    // tried: they know whether that spelling is there.
    struct stat info;
    if (stat_from_held_names(path, &info, &found_by_attribute_query) != 0 && stat(path, &info) != 0
        && ((errno != ENOENT && errno != ENOTDIR)
            || stat_nocase(path, &info, &found_by_attribute_query) != 0))
        return search_error(errno);
    *attributes = S_ISDIR(info.st_mode) ? ATTR_DIRECTORY : 0;
    return FIND_OK;
}
