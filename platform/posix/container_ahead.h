// Containers walked ahead by the read-ahead workers (-a): a worker opens a
// container that the search has listed and walks it, keeping its findings
// in a buffer of its own, until the walk ends or the buffer is full. The
// search thread then reports them in order and, where the worker stopped,
// walks on itself: no worker ever waits for the search, and each container
// in the window holds at most one buffer. A container no worker walked the
// search thread walks from the start, by the same steps.
#ifndef TARVIK_CONTAINER_AHEAD_H
#define TARVIK_CONTAINER_AHEAD_H

#include "container_search.h"

struct ContainerAhead;

enum { CONTAINER_AHEAD_BUFFER = 64 * 1024 }; // bytes of findings a worker keeps

// From now on the searches return containers (list_containers_too), and
// every walk opens them with container_open's `options`.
void begin_container_walks(unsigned options);

// Whether the searches return containers.
bool lists_containers();

// Walks the container `name` of the folder `dir_fd` for the entries that
// `name_pattern` matches, as far as the buffer holds: the walk, or nullptr
// when no memory is left for it, or the walks ahead hold all the memory
// they may share (the search then walks it itself).
ContainerAhead *walk_ahead(int dir_fd, const char *name, const char *name_pattern);

// Releases a walk, reported or not. nullptr does nothing.
void drop_walk_ahead(ContainerAhead *walk);

// Starts the search thread's own walk of the container open as `fd` (-1:
// one that could not be opened, which is told as unreadable), named `name`:
// one at a time, until the next.
ContainerAhead *walk_by_search(int fd, const char *name, const char *name_pattern);

// The walk's next finding: those a worker kept first, then the walk's own.
ContainerFindResult next_finding(ContainerAhead *walk, ContainerFinding *finding);

// Ends the walk where it stands, releasing what it holds open; its findings
// kept stay until it is dropped or started again.
void stop_walk(ContainerAhead *walk);

#endif
