/*
 * Turns an open descriptor back into its file's folder through the /proc/self/fd link, then opens
 * a sibling file there by its bare name.
 */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "parent_file.h"

bool file_folder(int fd, char (&folder)[PATH_MAX])
{
    char fd_path[32];
    snprintf(fd_path, sizeof fd_path, "/proc/self/fd/%d", fd);
    // readlink adds no NUL, so one byte is kept for it.
    ssize_t length = readlink(fd_path, folder, sizeof folder - 1);
    if (length <= 0)
        return false;
    folder[length] = '\0';
    char *slash = strrchr(folder, '/');
    if (slash == nullptr)
        return false;
    *slash = '\0';
    return true;
}

int open_parent_file(int child_fd, const char *name)
{
    // "..\base\a.vhd" gives "a.vhd"; a name ending in a separator leaves nothing and is refused.
    const char *last = name;
    for (const char *at = name; *at != '\0'; ++at)
        if (*at == '/' || *at == '\\')
            last = at + 1;
    char folder[PATH_MAX];
    char path[PATH_MAX];
    if (*last == '\0' || strcmp(last, ".") == 0 || strcmp(last, "..") == 0
        || !file_folder(child_fd, folder))
        return -1;
    int length = snprintf(path, sizeof path, "%s/%s", folder, last);
    // A path cut to fit could name another file.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path)
        return -1;
    // Not blocking: a FIFO opened so does not wait, and is then refused.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat status;
    // Checking the descriptor, not the path, tests the very file that was opened.
    if (fd >= 0 && (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))) {
        close(fd);
        fd = -1;
    }
    return fd;
}
