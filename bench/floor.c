/* The floor for the benchmark: only the I/O that any correct tool must do.
 * For each folder given (or "."): list it; for each regular file whose name
 * ends in ".com" in any case, open it and read one byte; when that byte is
 * 0xE9, read the last 256 bytes too; close it. Prints the files whose last
 * 256 bytes hold a marker text. With -r first, each folder's subfolders
 * follow its files, depth first (no hidden ones, no links to folders).
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "floor_reads.h"

static void scan_folder(const char *folder);

static int recursive;

static void scan_subfolders(const char *folder)
{
    DIR *stream = opendir(folder);
    if (stream == NULL)
        return;
    const struct dirent *entry;
    while ((entry = readdir(stream)) != NULL) {
        if (entry->d_type != DT_DIR || entry->d_name[0] == '.')
            continue;
        char path[PATH_MAX];
        if (snprintf(path, sizeof path, "%s/%s", folder, entry->d_name) < (int)sizeof path)
            scan_folder(path);
    }
    closedir(stream);
}

static void scan_folder(const char *folder)
{
    DIR *stream = opendir(folder);
    if (stream == NULL)
        return;
    int dir_fd = dirfd(stream);
    const struct dirent *entry;
    while ((entry = readdir(stream)) != NULL) {
        if (!is_com_name(entry->d_name) || !is_regular(dir_fd, entry))
            continue;
        int fd = openat(dir_fd, entry->d_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        unsigned char first = 0;
        if (fd < 0)
            continue;
        if (read(fd, &first, 1) == 1 && first == JUMP && is_marked(fd))
            printf("%s/%s\n", folder, entry->d_name);
        close(fd);
    }
    closedir(stream);
    if (recursive)
        scan_subfolders(folder);
}

int main(int argc, char **argv)
{
    int first = 1;
    if (argc > 1 && strcmp(argv[1], "-r") == 0) {
        recursive = 1;
        first = 2;
    }
    if (argc <= first)
        scan_folder(".");
    for (int i = first; i < argc; ++i)
        scan_folder(argv[i]);
    return fflush(stdout) == 0 ? 0 : 2;
}
