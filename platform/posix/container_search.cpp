#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "container_search.h"
#include "container_walk.h"
#include "find_record.h"
#include "nocase_lookup.h"

static_assert(int(CONTAINER_PATH_CAPACITY) == int(CONTAINER_INNER_CAPACITY),
              "a finding holds any inner path the walk gives");

static ContainerWalk walk; // the container searched now
static int walk_fd = -1;   // its file, while open
static bool walk_open;

static void copy_event(const ContainerEvent &event, ContainerFinding *finding)
{
    static const ContainerFindingKind KINDS[] = { FINDING_ENTRY, FINDING_UNREADABLE,
                                                  FINDING_TOO_DEEP };
    finding->kind = KINDS[event.kind];
    finding->mark = event.mark;
    strcpy(finding->inner, event.inner);
}

// The very file the search found, by its stored name in the search's open
// folder, or by its path when the search keeps no folder open.
static int open_container_file(const char *path, const FindRecord *found)
{
    // O_NONBLOCK: a FIFO put in a file's place after the search must not hang us.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    if (found->searching)
        return openat(found->directory_fd, found->name, flags);
    return open_nocase(path, flags);
}

int container_find_first(const char *path, const FindRecord *found, const char *name_pattern,
                         bool long_names, ContainerFinding *finding)
{
    container_find_close();
    walk_fd = open_container_file(path, found);
    if (walk_fd < 0) {
        finding->kind = FINDING_UNREADABLE;
        finding->mark = MARK_NONE;
        finding->inner[0] = '\0';
        return 0;
    }
    unsigned options = long_names ? CONTAINER_LONG_NAMES : 0;
    if (container_open(&walk, walk_fd, found->name, name_pattern, options) != CONTAINER_OK)
        return CONTAINER_FIND_NO_MEMORY;
    walk_open = true;
    return container_find_next(finding);
}

int container_find_next(ContainerFinding *finding)
{
    if (!walk_open)
        return CONTAINER_FIND_END;
    ContainerEvent event;
    int result = container_next(&walk, &event);
    if (result == CONTAINER_NO_MEMORY)
        return CONTAINER_FIND_NO_MEMORY;
    if (result == CONTAINER_END)
        return CONTAINER_FIND_END;
    copy_event(event, finding);
    return 0;
}

void container_find_close()
{
    if (walk_open)
        container_close(&walk);
    walk_open = false;
    if (walk_fd >= 0)
        close(walk_fd);
    walk_fd = -1;
}
