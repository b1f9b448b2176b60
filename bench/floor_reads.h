/* What every floor program does to one folder entry and one open file. */
#ifndef FLOOR_READS_H
#define FLOOR_READS_H

#include <dirent.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

enum { WINDOW = 256, JUMP = 0xE9 };

static const char *const MARKS[] = { "!too short memories", "!too short$broken$ memories" };

static inline int is_com_name(const char *name)
{
    size_t length = strlen(name);
    return name[0] != '.' && length > 4 && strcasecmp(name + length - 4, ".com") == 0;
}

static inline int is_regular(int dir_fd, const struct dirent *entry)
{
    struct stat info;
    if (entry->d_type == DT_REG)
        return 1;
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
        return 0;
    return fstatat(dir_fd, entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
}

/* Whether the last 256 bytes of the open file hold a marker text. */
static inline int is_marked(int fd)
{
    unsigned char tail[WINDOW];
    off_t length = lseek(fd, 0, SEEK_END);
    ssize_t n = length < 0 ? -1 : pread(fd, tail, WINDOW, length > WINDOW ? length - WINDOW : 0);
    for (size_t i = 0; n > 0 && i < sizeof MARKS / sizeof MARKS[0]; ++i)
        if (memmem(tail, (size_t)n, MARKS[i], strlen(MARKS[i])) != NULL)
            return 1;
    return 0;
}

#endif
