#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_input.h"
#include "file_reads.h"
#include "find_record.h"
#include "nocase_lookup.h"

// A search's matches are judged by the search itself (found_mark); what it
// opens here is a container to look into, never read when a link to
// anything but a regular file has been put in its place.
int open_for_reading(const char *path, const FindRecord *found)
{
    if (found != nullptr && found->searching) {
        int fd = open_file_at(found->directory_fd, found->name, MAY_WAIT);
        return fd >= 0 ? fd : -1;
    }
    // O_NONBLOCK: a FIFO put in a file's place after the search must not hang us.
    return open_nocase(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

int read_bytes(int handle, unsigned char *buffer, int count)
{
    return read_file_start(handle, buffer, count, MAY_WAIT);
}

int read_tail(int handle, unsigned char *buffer, int window)
{
    return read_file_end(handle, buffer, window, MAY_WAIT);
}

void close_file(int handle)
{
    close(handle);
}

long long found_file_size(const FindRecord *found)
{
    struct stat info;
    if (!found->searching || fstatat(found->directory_fd, found->name, &info, 0) != 0)
        return -1;
    return static_cast<long long>(info.st_size);
}
