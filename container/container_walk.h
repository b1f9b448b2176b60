// Looks inside archives and disk images (Linux only): walks one top-level
// container, and the containers inside it, entry by entry, and tests each
// entry whose own name matches the search's name part as a .COM file is
// tested. An iterator of plain events, so a worker thread can run a whole
// walk and queue its events for the search thread to print in order:
//
//     container_open(&walk, fd, "arcade.zip", "*.com", 0);
//     while (container_next(&walk, &event) == CONTAINER_OK) ...;
//     container_close(&walk);
//
// The top-level file is read in place through `fd` (pread: its offset is
// left alone, and it is not closed), a small one whole with one read at the
// open (byte_source.h); containers inside containers are held
// in memory, within CONTAINER_HELD_MAX bytes for the whole walk. The walk
// keeps to the budgets below (WalkBudgets), which a test may lower.
#ifndef TARVIK_CONTAINER_WALK_H
#define TARVIK_CONTAINER_WALK_H

#include <locale.h>
#include <stddef.h>
#include <stdint.h>

#include "byte_source.h"
#include "name_slashes.h"
#include "stub_mark.h"
#include "walk_budgets.h"

// container_open's options.
enum { CONTAINER_LONG_NAMES = 0x01 }; // FAT images: files named by their VFAT long names
                                      // (still chosen by their 8.3 names)

// container_open's and container_next's results.
enum ContainerResult {
    CONTAINER_OK = 0,
    CONTAINER_END = 1,        // no more events
    CONTAINER_NO_MEMORY = -1  // the walk cannot go on; close it
};

enum ContainerEventKind {
    CONTAINER_ENTRY,      // the entry was tested: `mark` says what it is (never MARK_NONE)
    CONTAINER_UNREADABLE, // the container ("" = the top one) is damaged, truncated, not of
                          // its kind or too big to hold; what came before it stands
    CONTAINER_TOO_DEEP,   // the container lies deeper than CONTAINER_DEPTH_MAX levels
    CONTAINER_TOO_BIG,    // the top container (path "") took more work than it may: the
                          // walk ends; what came before it stands
    CONTAINER_PATH_TOO_LONG // the entry's path is longer than an event holds: the path
                            // has as much of it as fits, and the walk goes on
};

// One event, complete in itself, of the entry or container at
// `path_inside`, its path inside the top-level container: each level's path
// as stored there (bytes, '/' between folders), the levels joined by ':'
// ("games/arc.zip:pac.com"). Where each level's path starts is told apart,
// since a stored name may hold a ':' of its own, and so is each '/' that
// lies inside one name.
struct ContainerEvent {
    ContainerEventKind kind;
    StubMark mark; // ENTRY: MARK_UNREADABLE when the entry cannot be decoded
                   // (encrypted, unknown method, damaged, over CONTAINER_DECODE_MAX)
    long long size; // ENTRY with a mark: the entry's size in bytes; otherwise -1
    int level_count; // levels in the path: the first starts at 0
    unsigned short level_starts[CONTAINER_DEPTH_MAX];
    unsigned char drive_named_levels; // bit k: level k's path starts with the drive letter
                                      // of a disk's volume and its ':' ("C:/DOS/ZAP.COM")
    char path_inside[CONTAINER_PATH_INSIDE_CAPACITY];
    unsigned char name_slashes[NAME_SLASHES_BYTES]; // of path_inside (name_slashes.h)
};

struct ContainerLevel; // one open container, private to the walk

struct ContainerWalk {
    WalkBudgets budgets;
    ContainerLevel *levels[CONTAINER_DEPTH_MAX]; // levels[depth - 1] is being read
    int depth;
    const char *name_pattern;
    unsigned options;
    size_t held_bytes;              // nested containers' bytes held now
    uint64_t work_done;             // of the top container's work, so far
    uint64_t work_limit;
    uint64_t filled_memory;         // what the top container's decoders fill, as known once it
                                    // is open (a 7z's row tells its folders' as it opens)
    char path_inside[CONTAINER_PATH_INSIDE_CAPACITY]; // of the entry being looked at
    unsigned char name_slashes[NAME_SLASHES_BYTES];   // of path_inside
    unsigned drive_named_levels;    // of its levels, as events tell them
    bool has_pending;               // one event waits behind the one just returned
    ContainerEvent pending;
};

// Why the archive readers cannot be had (readers.h), or nullptr when they can.
const char *container_readers_problem();

// Sets up what every walk shares: true, or false when no memory is left for
// it. The first container_open does it too; call it before walks run on
// several threads at once.
bool container_prepare();

// The most that the decoders and libraries reading `file` (the top-level
// file's source) fill, as its headers declare it (decoder_memory.h): what a
// walk of it takes besides the nested containers it holds, known before any
// of its rows opens it (libvmdk allocates its tables there). 0 when they
// declare more than `budgets` allow: the walk then opens nothing.
uint64_t container_filled_memory(const ByteSource *file, const WalkBudgets &budgets);

// Starts a walk of the file open as `fd`, named `container_name` (its last
// name component decides its kind), within `budgets`. Entries are tested
// when their own last name component (a FAT file's 8.3 name, whatever
// names it) matches `name_pattern` by DOS rules; `name_pattern` must
// outlive the walk. CONTAINER_OK, or CONTAINER_NO_MEMORY (nothing to
// close). A container that cannot be read shows as the first event.
ContainerResult container_open(ContainerWalk *walk, int fd, const char *container_name,
                               const char *name_pattern, unsigned options,
                               const WalkBudgets &budgets = DEFAULT_WALK_BUDGETS);

// container_open over `file`, the source that source_open_file opened on
// the top-level file with the result `measured`: the walk takes it over (a
// small file read whole once serves both container_filled_memory and the
// walk), and closes it with itself or at once when it opens nothing.
ContainerResult container_open_source(ContainerWalk *walk, ByteSource *file, int measured,
                                      const char *container_name, const char *name_pattern,
                                      unsigned options, const WalkBudgets &budgets);

// The next event, in the order each container keeps its entries, a nested
// container's events at its place: CONTAINER_OK with `event` filled,
// CONTAINER_END, or CONTAINER_NO_MEMORY.
ContainerResult container_next(ContainerWalk *walk, ContainerEvent *event);

// Releases what the walk holds; `fd` stays open.
void container_close(ContainerWalk *walk);

#endif
