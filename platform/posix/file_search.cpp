#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_search.h"
#include "name_match.h"
#include "nocase_lookup.h"
#include "pathtext.h"
#include "read_ahead.h"

// DOS error codes, so that callers see the same answers on both systems.
enum {
    DOS_FILE_NOT_FOUND = 2,
    DOS_PATH_NOT_FOUND = 3,
    DOS_NO_MORE_FILES = 18
};

// What a failed lookup tells the caller: `otherwise` when the path is not
// there, and that the folder could not be read for any other reason (no
// permission, no memory, no descriptor left, an I/O error), so that no
// failure passes for an empty folder.
static int search_error(int error, int otherwise)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return otherwise;
    default:
        return DOS_ACCESS_DENIED;
    }
}

// Linux has no drives: a path that names one finds nothing, as DOS does for
// a drive that is not there.
static bool names_a_drive(const char *path)
{
    return strchr(path, ':') != nullptr;
}

// A folder that a search of subfolders enters: never a hidden one, '.' or
// '..', and never a link, so that no folder is reached twice.
static bool is_enterable_folder(int folder_fd, const char *name, unsigned char type)
{
    if (name[0] == '.' || !could_be_dos_name(name))
        return false;
    if (type == DT_DIR)
        return true;
    if (type != DT_UNKNOWN)
        return false;
    struct stat info;
    return fstatat(folder_fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

static void end_search(FindRecord *record)
{
    read_ahead_end(record);
    if (record->directory_stream != nullptr)
        closedir(record->directory_stream);
    else if (record->searching)
        close(record->directory_fd);
    record->directory_stream = nullptr;
    record->searching = false;
}

// The directory part of `pattern` into `directory`; false when it cannot
// name a folder here.
static bool split_directory(const char *pattern, char (&directory)[PATH_CAPACITY])
{
    // Split where the report line will, so that a '/' that is the second byte
    // of a double-byte character never names a directory the line does not.
    size_t length = static_cast<size_t>(name_offset(pattern));
    if (names_a_drive(pattern) || length >= sizeof directory)
        return false;
    memcpy(directory, pattern, length);
    directory[length] = '\0';
    return true;
}

// Starts the listing of the folder `directory` for find_next.
static int start_listing(const char *directory, FindRecord *record)
{
    int fd = open_folder_nocase(directory, O_RDONLY, nullptr);
    if (fd < 0)
        return search_error(errno, DOS_PATH_NOT_FOUND);
    record->directory_stream = fdopendir(fd);
    if (record->directory_stream == nullptr) {
        int error = errno;
        close(fd);
        return search_error(error, DOS_PATH_NOT_FOUND);
    }
    record->directory_fd = fd;
    record->searching = true;
    // A name without wildcards finds one file: nothing to gain. Nor do the
    // folders of a search of subfolders, which are not read.
    if (!record->listing_folders)
        read_ahead_begin(record);
    return find_next(record);
}

// A name without wildcards is looked up, not searched for: a folder that
// may be entered but not listed still gives up a file named in it.
static int find_plain_name(const char *directory, FindRecord *record)
{
    int fd = open_folder_nocase(directory, O_PATH, nullptr);
    if (fd < 0)
        return search_error(errno, DOS_PATH_NOT_FOUND);
    if (find_file_at_nocase(fd, record->name_pattern, record->name, BY_LISTING_TOO) != 0) {
        int error = errno;
        close(fd);
        return search_error(error, DOS_FILE_NOT_FOUND);
    }
    record->directory_fd = fd;
    record->searching = true;
    return 0;
}

int find_first(const char *pattern, FindRecord *record)
{
    end_search(record);
    record->listing_folders = false;
    char directory[PATH_CAPACITY];
    if (!split_directory(pattern, directory))
        return DOS_PATH_NOT_FOUND;
    const char *name_part = pattern + strlen(directory);
    record->name_pattern = name_part;
    if (strpbrk(name_part, "*?") == nullptr)
        return find_plain_name(directory, record);
    return start_listing(directory, record);
}

// The next match in directory order into record->name: true, or false at
// the end of the listing.
static bool list_next_match(FindRecord *record)
{
    while (const dirent *entry = readdir(record->directory_stream)) {
        bool found = record->listing_folders
            ? is_enterable_folder(record->directory_fd, entry->d_name, entry->d_type)
            : dos_name_matches(record->name_pattern, entry->d_name)
                && is_ordinary_file(record->directory_fd, entry->d_name, entry->d_type);
        if (found) {
            strcpy(record->name, entry->d_name);
            return true;
        }
    }
    return false;
}

int find_next(FindRecord *record)
{
    if (record->directory_stream == nullptr) { // a plain name has one match
        end_search(record);
        return DOS_NO_MORE_FILES;
    }
    if (record->read_ahead != nullptr) {
        while (read_ahead_wants_more(record)) {
            if (!list_next_match(record)) {
                read_ahead_listing_ended(record);
                break;
            }
            read_ahead_add(record);
        }
        if (read_ahead_take(record))
            return 0;
    } else if (list_next_match(record)) {
        return 0;
    }
    end_search(record);
    return DOS_NO_MORE_FILES;
}

int find_first_folder(const char *directory, FindRecord *record)
{
    end_search(record);
    record->listing_folders = true;
    if (names_a_drive(directory))
        return DOS_PATH_NOT_FOUND;
    return start_listing(directory, record);
}

int find_next_folder(FindRecord *record)
{
    return find_next(record);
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

// stat(2) of `path` found without regard to case: the spelling as typed,
// of any kind; then its lower- and upper-case spellings, a folder among them
// before a file, so that "games" beside a folder "Games" is no file of that
// name; and only when none exists, the folder's first entry, in folder
// order, that differs only in case, again a folder before a file.
static int stat_nocase(const char *path, struct stat *info)
{
    char directory[PATH_CAPACITY];
    if (!split_directory(path, directory)) {
        errno = ENOENT;
        return -1;
    }
    const char *name = path + strlen(directory);
    int folder_fd = open_folder_nocase(*name != '\0' ? directory : path, O_PATH, nullptr);
    if (folder_fd < 0)
        return -1;
    int status = *name != '\0' ? fstatat(folder_fd, name, info, 0) : fstat(folder_fd, info);
    const LookupReach reaches[] = { BY_SPELLING, BY_LISTING_TOO };
    for (LookupReach reach : reaches) {
        if (status == 0 || (errno != ENOENT && errno != ENOTDIR))
            break;
        char stored[NAME_CAPACITY];
        int fd = open_folder_at_nocase(folder_fd, name, O_PATH, stored, reach);
        if (fd >= 0) {
            status = fstat(fd, info);
            close(fd);
        } else if (errno == ENOENT && find_file_at_nocase(folder_fd, name, stored, reach) == 0) {
            status = fstatat(folder_fd, stored, info, 0);
        }
    }
    int error = errno;
    close(folder_fd);
    errno = error;
    return status;
}

int get_file_attributes(const char *path, unsigned short *attributes)
{
    if (names_a_drive(path))
        return DOS_PATH_NOT_FOUND;
    struct stat info;
    if (stat(path, &info) != 0
        && ((errno != ENOENT && errno != ENOTDIR) || stat_nocase(path, &info) != 0))
        return search_error(errno, DOS_FILE_NOT_FOUND);
    *attributes = S_ISDIR(info.st_mode) ? ATTR_DIRECTORY : 0;
    return 0;
}
