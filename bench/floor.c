/* The floor for the benchmark: only the I/O that any correct tool must do.
 * For each folder given (or "."): list it; for each regular file whose name
 * ends in ".com" in any case, open it and read one byte; when that byte is
 * 0xE9, read the last 256 bytes too; close it. Prints the files whose last
 * 256 bytes hold a marker text.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

enum { WINDOW = 256, JUMP = 0xE9 };

static const char *const MARKS[] = { "!too short memories", "!too short$broken$ memories" };

static int is_com_name(const char *name)
{
    size_t length = strlen(name);
    return name[0] != '.' && length > 4 && strcasecmp(name + length - 4, ".com") == 0;
}

static int is_regular(int dir_fd, const struct dirent *entry)
{
    struct stat info;
    if (entry->d_type == DT_REG)
        return 1;
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
        return 0;
    return fstatat(dir_fd, entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
}

static int is_marked(int fd)
{
    unsigned char tail[WINDOW];
    off_t length = lseek(fd, 0, SEEK_END);
    ssize_t n = length < 0 ? -1 : pread(fd, tail, WINDOW, length > WINDOW ? length - WINDOW : 0);
    for (size_t i = 0; n > 0 && i < sizeof MARKS / sizeof MARKS[0]; ++i)
        if (memmem(tail, (size_t)n, MARKS[i], strlen(MARKS[i])) != NULL)
            return 1;
    return 0;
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
}

int main(int argc, char **argv)
{
    if (argc < 2)
        scan_folder(".");
    for (int i = 1; i < argc; ++i)
        scan_folder(argv[i]);
    return fflush(stdout) == 0 ? 0 : 2;
}
