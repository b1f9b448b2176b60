// The descriptors this process has open, for tests that check that a
// search leaves none behind.
#ifndef TARVIK_OPEN_DESCRIPTORS_H
#define TARVIK_OPEN_DESCRIPTORS_H

#include <dirent.h>

inline int open_descriptors()
{
    DIR *listing = opendir("/proc/self/fd");
    if (listing == nullptr)
        return -1;
    int count = -1; // the listing's own
    while (const dirent *entry = readdir(listing))
        count += entry->d_name[0] != '.';
    closedir(listing);
    return count;
}

#endif
