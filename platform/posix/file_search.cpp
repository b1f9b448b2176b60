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

static int dos_error_from_errno(int error)
{
    switch (error) {
    case ENOENT:
        return DOS_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
        return DOS_ACCESS_DENIED;
    default:
        return DOS_PATH_NOT_FOUND;
    }
}

// Linux has no drives: a path that names one finds nothing, as DOS does for
// a drive that is not there.
static bool names_a_drive(const char *path)
{
    return strchr(path, ':') != nullptr;
}

// Regular files and links to them; directories, devices, FIFOs, sockets and
// dangling links are not ordinary files to DOS. A name that begins with '.'
// is hidden.
static bool is_ordinary_file(int dir_fd, const dirent *entry)
{
    if (entry->d_name[0] == '.')
        return false;
    if (entry->d_type == DT_REG)
        return true;
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
        return false;
    struct stat info;
    return fstatat(dir_fd, entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
}

static void end_search(FindRecord *record)
{
    read_ahead_end(record);
    if (record->directory_stream != nullptr)
        closedir(record->directory_stream);
    record->directory_stream = nullptr;
    forget_match();
}

int find_first(const char *pattern, FindRecord *record)
{
    end_search(record);
    if (names_a_drive(pattern))
        return DOS_PATH_NOT_FOUND;

    // Split where the report line will, so that a '/' that is the second byte
    // of a double-byte character never names a directory the line does not.
    size_t directory_length = static_cast<size_t>(name_offset(pattern));
    if (strlen(pattern) >= sizeof record->directory)
        return DOS_PATH_NOT_FOUND;
    memcpy(record->directory, pattern, directory_length);
    record->directory[directory_length] = '\0';
    strcpy(record->name_pattern, pattern + directory_length);

    int dir_fd = open_directory_nocase(record->directory);
    if (dir_fd < 0) {
        if (errno == EACCES)
            return DOS_ACCESS_DENIED;
        return DOS_PATH_NOT_FOUND;
    }
    record->directory_stream = fdopendir(dir_fd);
    if (record->directory_stream == nullptr) {
        close(dir_fd);
        return DOS_PATH_NOT_FOUND;
    }
    // A name without wildcards finds one file, or a few: nothing to gain.
    if (strpbrk(record->name_pattern, "*?") != nullptr)
        read_ahead_begin(record);
    return find_next(record);
}

// The next match in directory order into record->name: true, or false at
// the end of the listing.
static bool list_next_match(FindRecord *record)
{
    int dir_fd = dirfd(record->directory_stream);
    while (const dirent *entry = readdir(record->directory_stream)) {
        if (!dos_name_matches(record->name_pattern, entry->d_name)
            || !is_ordinary_file(dir_fd, entry))
            continue;
        strcpy(record->name, entry->d_name);
        return true;
    }
    return false;
}

int find_next(FindRecord *record)
{
    if (record->directory_stream == nullptr)
        return DOS_NO_MORE_FILES;
    if (reads_ahead(record)) {
        while (read_ahead_wants_more()) {
            if (!list_next_match(record)) {
                read_ahead_listing_ended();
                break;
            }
            read_ahead_add(record);
        }
        if (read_ahead_take(record))
            return 0;
    } else if (list_next_match(record)) {
        remember_match(dirfd(record->directory_stream), record->directory, record->name);
        return 0;
    }
    end_search(record);
    return DOS_NO_MORE_FILES;
}

int get_file_attributes(const char *path, unsigned short *attributes)
{
    if (names_a_drive(path))
        return DOS_PATH_NOT_FOUND;
    int fd = open_nocase(path, O_PATH | O_CLOEXEC);
    if (fd < 0)
        return dos_error_from_errno(errno);
    struct stat info;
    int status = fstat(fd, &info);
    int error = errno;
    close(fd);
    if (status != 0)
        return dos_error_from_errno(error);
    *attributes = S_ISDIR(info.st_mode) ? ATTR_DIRECTORY : 0;
    return 0;
}
