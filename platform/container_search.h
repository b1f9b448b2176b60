// Looking inside the archives and disk images that a search finds (-a),
// where the system can: CONTAINERS_LOOKED_INTO (system_limits.h). Where it
// cannot, the core makes none of these calls (each stands under that
// constant and compiles away), and the system defines none of them.
//
// One container is searched at a time, by the same steps as a folder:
//
//     status = container_find_first(path, found, "*.com", &finding);
//     for (; status == CONTAINER_FIND_OK; status = container_find_next(&finding)) ...;
//     container_find_close();
#ifndef TARVIK_CONTAINER_SEARCH_H
#define TARVIK_CONTAINER_SEARCH_H

#include "stub_mark.h"
#include "system_limits.h"

struct FindRecord;

enum ContainerFindingKind {
    FINDING_ENTRY,      // `path_inside` was tested: `mark` says what it is (never MARK_NONE;
                        // MARK_UNREADABLE when the entry cannot be decoded)
    FINDING_UNREADABLE, // the container `path_inside` ("" for the one searched) is damaged,
                        // truncated, not of its kind or too big; what came before it stands
    FINDING_TOO_DEEP,   // the container `path_inside` lies too deep to be opened
    FINDING_TOO_BIG,    // the container searched took more work than it may, and its
                        // search ends; what came before it stands
    FINDING_PATH_TOO_LONG // an entry's path is too long to be told: `path_inside` has as much
                          // of it as fits
};

// The path inside the container searched: each level's path as stored there
// (bytes, '/' between folders), the levels joined by ':'. Where each level's
// path starts is told apart, since a stored name may hold a ':' of its own.
struct ContainerFinding {
    ContainerFindingKind kind;
    StubMark mark;
    long long size;      // FINDING_ENTRY with a mark: the entry's size in bytes; else -1
    int level_count;     // the first level starts at 0
    unsigned short level_starts[CONTAINER_LEVELS_MAX];
    unsigned char drive_named_levels; // bit k: level k's path starts with the drive letter
                                      // of a disk's volume and its ':' ("C:/DOS/ZAP.COM")
    char path_inside[CONTAINER_PATH_CAPACITY];
};

// container_find_first's and container_find_next's results.
enum ContainerFindResult {
    CONTAINER_FIND_OK = 0,        // `finding` holds the next finding
    CONTAINER_FIND_END = 1,       // nothing more in the container
    CONTAINER_FIND_NO_MEMORY = -1 // the run cannot go on
};

// From now on every search that lists a folder also returns the containers
// in it, whatever their names: files whose names say they may be one. Their
// searches name the files of FAT images by their long names if `long_names`.
// CONTAINERS_READY, or why containers cannot be looked into:
enum ContainerSetup {
    CONTAINERS_READY = 0,
    CONTAINERS_NO_MEMORY = -1,
    CONTAINERS_NO_READERS = -2 // the archive readers' module: why_no_readers() says why
};
ContainerSetup list_containers_too(bool long_names);

// Why the archive readers cannot be had, after CONTAINERS_NO_READERS.
const char *why_no_readers();

// Whether the file that the search in `found` has just returned matches the
// search's own name, rather than being returned as a container only.
bool matches_name_part(const FindRecord *found);

// Names that say a file may be a container: archives and disk images by
// their suffixes, and .exe files, which may hold a self-extracting archive.
bool is_container_name(const char *name);

// Starts the search of the container `path` that the search `found` has
// just returned, for the entries whose names match `name_pattern` (which
// must outlive the search) and the containers inside it. CONTAINER_FIND_OK
// with the first finding, CONTAINER_FIND_END or CONTAINER_FIND_NO_MEMORY. A
// container that cannot be opened is one that cannot be read.
ContainerFindResult container_find_first(const char *path, const FindRecord *found,
                                         const char *name_pattern, ContainerFinding *finding);

// The next finding, in the order the containers keep their entries:
// CONTAINER_FIND_OK, CONTAINER_FIND_END or CONTAINER_FIND_NO_MEMORY.
ContainerFindResult container_find_next(ContainerFinding *finding);

// Ends the search of the container, finished or not.
void container_find_close();

#endif
