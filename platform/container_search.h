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

#include "system_limits.h"

struct FindRecord;

#if CONTAINERS_LOOKED_INTO
#include "container_walk.h"

// A finding is the walk's event (container_walk.h), handed on as the walk
// gave it: a worker that walks a container ahead keeps its events, and the
// search reports them, with no shape of their own between the two. Its
// kinds go by the names the core knows them by.
typedef ContainerEvent ContainerFinding;
typedef ContainerEventKind ContainerFindingKind;
inline constexpr ContainerFindingKind FINDING_ENTRY = CONTAINER_ENTRY;
inline constexpr ContainerFindingKind FINDING_UNREADABLE = CONTAINER_UNREADABLE;
inline constexpr ContainerFindingKind FINDING_TOO_DEEP = CONTAINER_TOO_DEEP;
inline constexpr ContainerFindingKind FINDING_TOO_BIG = CONTAINER_TOO_BIG;
inline constexpr ContainerFindingKind FINDING_PATH_TOO_LONG = CONTAINER_PATH_TOO_LONG;
#else
struct ContainerFinding; // none is made where no container is looked into
#endif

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
