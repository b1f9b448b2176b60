// Containers walked ahead by the read-ahead workers (-a): a worker opens a
// container that the search has listed and walks it, keeping its findings
// in a buffer of its own, until the walk ends or the buffer is full. The
// search thread then reports them in order and, where the worker stopped,
// walks on itself: no worker ever waits for the search, and each container
// in the window holds at most one buffer.
#ifndef TARVIK_CONTAINER_AHEAD_H
#define TARVIK_CONTAINER_AHEAD_H

struct ContainerAhead;

enum { CONTAINER_AHEAD_BUFFER = 64 * 1024 }; // bytes of findings a worker keeps

// Whether the searches return containers (list_containers_too was called).
bool lists_containers();

// Walks the container `name` of the folder `dir_fd` for the entries that
// `name_pattern` matches, as far as the buffer holds: the walk, or nullptr
// when no memory is left for it, or the walks ahead hold all the memory
// they may share (the search then walks it itself).
ContainerAhead *walk_ahead(int dir_fd, const char *name, const char *name_pattern);

// Releases a walk, reported or not. nullptr does nothing.
void drop_walk_ahead(ContainerAhead *walk);

#endif
