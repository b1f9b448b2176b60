/* The floor for file paths given one by one: open each path directly, read
 * one byte and, when that byte is 0xE9, the last 256 bytes; close it. Prints
 * the files whose last 256 bytes hold a marker text. Each path is opened as
 * given: the floor knows the stored names.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "floor_reads.h"

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        int fd = open(argv[i], O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        unsigned char first = 0;
        if (fd < 0)
            continue;
        if (read(fd, &first, 1) == 1 && first == JUMP && is_marked(fd))
            printf("%s\n", argv[i]);
        close(fd);
    }
    return fflush(stdout) == 0 ? 0 : 2;
}
