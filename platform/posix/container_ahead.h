// Containers walked ahead by the read-ahead workers (-a): a worker opens a
// container that the search has listed and walks it, keeping its findings
// in a buffer of its own, until the walk ends or the buffer is full. The
// search thread then reports them in order and, where the worker stopped,
// walks on itself: no worker ever waits for the search, and each container
// in the window holds at most one buffer. A container no worker walked the
// search thread walks from the start, by the same steps.
#ifndef TARVIK_CONTAINER_AHEAD_H
#define TARVIK_CONTAINER_AHEAD_H

#include <stdint.h>

#include "container_search.h"

struct ContainerAhead;

enum { CONTAINER_AHEAD_BUFFER = 64 * 1024 }; // bytes of findings a worker keeps

// The memory the walks ahead may take together, beside the search thread's
// own walk (a decoder of at most DECODER_MEMORY_MAX and CONTAINER_HELD_MAX
// of nested containers) and the rest of the tool, so that a run stays
// within 512 MiB however many CPUs walk. Each walk ahead counts the most
// of its dictionaries that its container's decoders fill and the nested
// bytes it may hold. One that would take the total past this waits while
// other walks ahead run (they end, or stop for the search, soon); when
// none runs, it is left to the search thread, so that no worker waits for
// memory that only the search can give back.
static const uint64_t AHEAD_MEMORY_MAX = 224ull << 20;

// The bounds of the searches' walks: each walk's, and the memory that the
// walks ahead share.
struct SearchBudgets {
    WalkBudgets walk;
    uint64_t ahead_memory_max;
};
static const SearchBudgets DEFAULT_SEARCH_BUDGETS = { DEFAULT_WALK_BUDGETS, AHEAD_MEMORY_MAX };

// The budgets of every walk from now on, ahead or not, until called again
// (DEFAULT_SEARCH_BUDGETS before the first call): for a test to lower them,
// while no search runs.
void set_search_budgets(const SearchBudgets &budgets);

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

// walk_ahead of the container already open as `fd` (-1: one that could not
// be opened), which the walk takes over and closes.
ContainerAhead *walk_ahead_open(int fd, const char *name, const char *name_pattern);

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
