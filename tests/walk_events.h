// A whole walk of a file (container_walk.h), its events as the lines of
// container_lines.h, for the walk's tests to compare with their tables.
#ifndef TARVIK_WALK_EVENTS_H
#define TARVIK_WALK_EVENTS_H

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "container_lines.h"
#include "container_walk.h"

// Walks one file from open to close and gives back its events as text, in the order the walk
// reports them. A walk stopped by a budget still ends normally, with TOO_BIG as its last line.
inline std::string event_line(const ContainerEvent &event)
{
    // The kind is passed on as it is, so both enumerations must give these four the same numbers.
    static_assert(int(CONTAINER_ENTRY) == LINE_ENTRY && int(CONTAINER_UNREADABLE) == LINE_UNREADABLE
                      && int(CONTAINER_TOO_DEEP) == LINE_TOO_DEEP
                      && int(CONTAINER_TOO_BIG) == LINE_TOO_BIG,
                  "events and lines share their kinds");
    return container_line(event.kind, event.mark, event.path_inside);
}

inline std::vector<std::string> walk_file(const std::string &path, const char *pattern,
                                          unsigned options,
                                          const WalkBudgets &budgets = DEFAULT_WALK_BUDGETS)
{
    std::vector<std::string> lines;
    int fd = open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0) << path;
    ContainerWalk walk;
    EXPECT_EQ(CONTAINER_OK, container_open(&walk, fd, path.c_str(), pattern, options, budgets));
    ContainerEvent event;
    int result;
    // The last result is kept past the loop, to tell the walk's end from an error.
    while ((result = container_next(&walk, &event)) == CONTAINER_OK)
        lines.push_back(event_line(event));
    EXPECT_EQ(CONTAINER_END, result) << path;
    container_close(&walk);
    close(fd);
    return lines;
}

#endif
