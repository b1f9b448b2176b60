// The plain disk that the tests of the image rows store in their images,
// and what the raw disk images' row lists of it: an image row that maps
// its image onto the disk rightly lists the same.
#ifndef TARVIK_STORED_DISK_H
#define TARVIK_STORED_DISK_H

#include <string>

#include "fat_bytes.h"
#include "row_driver.h"

enum { STORED_DISK_BYTES = 64 * 512 };

// A FAT12 volume of 64 sectors of 512 bytes (fat_bytes.h) holding PAC.COM
// over its sectors 3 to 22, each sector of a byte of its own after the
// jump ('A', 'B' ...; sector 7 zeros, which an image may keep as none):
// a listing shows where each part was read from.
inline std::string stored_disk()
{
    std::string pac;
    for (char fill = 'A'; pac.size() < 10000; ++fill)
        pac.append(512, pac.size() == 4 * 512 ? '\0' : fill);
    pac.resize(10000);
    pac[0] = '\xE9';
    return small_volume(512, "PAC     COM", pac);
}

inline std::string stored_disk_listing()
{
    return run_text(drive_row("disk.img", stored_disk()));
}

#endif
