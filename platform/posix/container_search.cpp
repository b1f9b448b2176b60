#include <stdlib.h>
#include <time.h>

#include "container_ahead.h"
#include "container_search.h"
#include "file_input.h"
#include "find_record.h"
#include "format_table.h"
#include "listed_names.h"
#include "name_match.h"

static ContainerAhead *reported; // the walk being reported, or nullptr

const char *why_no_readers()
{
    return container_readers_problem();
}

// The suffixes are the format table's rows'.
bool is_container_name(const char *name)
{
    return format_of_name(name) != nullptr;
}

ContainerSetup list_containers_too(bool long_names)
{
    if (container_readers_problem() != nullptr)
        return CONTAINERS_NO_READERS;
    // libarchive turns each entry's time into a calendar time with mktime,
    // which takes the C library's time zone lock and, with TZ unset, looks
    // at /etc/localtime every time: the workers queued on it. The tool shows
    // no times, so a fixed zone costs nothing.
    setenv("TZ", "UTC0", 1);
    tzset();
    begin_container_walks(long_names ? CONTAINER_LONG_NAMES : 0);
    list_names_too(is_container_name);
    return container_prepare() ? CONTAINERS_READY : CONTAINERS_NO_MEMORY; // before any worker walks
}

bool matches_name_part(const FindRecord *found)
{
    return !lists_containers() || dos_name_matches(found->name_pattern, found->name);
}

ContainerFindResult container_find_first(const char *path, const FindRecord *found,
                                         const char *name_pattern, ContainerFinding *finding)
{
    container_find_close();
    reported = found->walk_begun_ahead;
    if (reported == nullptr)
        reported = walk_by_search(open_for_reading(path, found), found->name, name_pattern);
    return container_find_next(finding);
}

ContainerFindResult container_find_next(ContainerFinding *finding)
{
    return reported != nullptr ? next_finding(reported, finding) : CONTAINER_FIND_END;
}

void container_find_close()
{
    // A walk begun ahead is the read-ahead's to release.
    if (reported != nullptr)
        stop_walk(reported);
    reported = nullptr;
}
