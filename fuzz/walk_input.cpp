#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "container_walk.h"
#include "fuzz_check.h"
#include "walk_input.h"

void walk_input(const uint8_t *data, size_t size, const char *const *names, size_t name_count)
{
    if (size == 0)
        return;
    int fd = memfd_create("container", 0);
    if (fd < 0 || write(fd, data + 1, size - 1) != static_cast<ssize_t>(size - 1))
        abort();
    ContainerWalk walk;
    unsigned options = (data[0] & 0x80) != 0 ? CONTAINER_LONG_NAMES : 0;
    check(container_open(&walk, fd, names[data[0] % name_count], "*.*", options) == CONTAINER_OK,
          "open");
    ContainerEvent event;
    int result;
    while ((result = container_next(&walk, &event)) == CONTAINER_OK) {
        check(memchr(event.path_inside, '\0', sizeof event.path_inside) != nullptr, "inner ends");
        // A level named from a drive letter is one of the event's, and starts "X:".
        check(event.drive_named_levels >> event.level_count == 0, "drive levels");
        for (int level = 0; level < event.level_count; ++level)
            if (event.drive_named_levels >> level & 1)
                check(event.path_inside[event.level_starts[level] + 1] == ':', "drive letter");
        if (event.kind == CONTAINER_ENTRY)
            check(event.mark == MARK_UNREADABLE
                      || (event.mark >= MARK_COMPACK && event.mark <= MARK_BOTH),
                  "entry mark");
        else
            check(event.kind == CONTAINER_UNREADABLE || event.kind == CONTAINER_TOO_DEEP
                      || event.kind == CONTAINER_TOO_BIG || event.kind == CONTAINER_PATH_TOO_LONG,
                  "kind");
    }
    check(result == CONTAINER_END, "end");
    container_close(&walk);
    close(fd);
}
