// The container walk on arbitrary bytes, held in memory (a memfd): the first
// byte picks the name the container goes by, so each reader gets its turn;
// the rest is the container. Every event must be whole and the walk must end.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "container_walk.h"
#include "fuzz_check.h"

static const char *const NAMES[] = { "f.zip", "f.lzh", "f.img", "f.exe", "f.tgz", "f.7z",
                                     "f.iso", "f.rar", "f.cab", "f.com.gz", "f.hdi", "f.nhd",
                                     "f.d88", "f.imd" };
enum { NAME_COUNT = sizeof NAMES / sizeof NAMES[0] };

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    int fd = memfd_create("container", 0);
    if (fd < 0 || write(fd, data + 1, size - 1) != static_cast<ssize_t>(size - 1))
        abort();
    ContainerWalk walk;
    unsigned options = (data[0] & 0x80) != 0 ? CONTAINER_LONG_NAMES : 0;
    check(container_open(&walk, fd, NAMES[data[0] % NAME_COUNT], "*.*", options) == CONTAINER_OK,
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
            check(event.kind == CONTAINER_UNREADABLE || event.kind == CONTAINER_TOO_DEEP, "kind");
    }
    check(result == CONTAINER_END, "end");
    container_close(&walk);
    close(fd);
    return 0;
}
