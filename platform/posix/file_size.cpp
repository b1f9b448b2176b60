/*
 * Sizes a search's match through the folder it holds open.
 */
#include <sys/stat.h>

#include "file_input.h"
#include "find_record.h"

long long found_file_size(const FindRecord *found)
{
    struct stat info;
    // With flags 0, a link gives its target's size.
    if (!found->searching || fstatat(found->directory_fd, found->name, &info, 0) != 0)
        return -1;
    return static_cast<long long>(info.st_size);
}
