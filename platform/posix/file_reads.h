// The opens and reads of the files under test on Linux, either waiting for
// the disk or taking only what the caches hold, so that a search can tell a
// file it may read at once from one that would keep it waiting.
#ifndef TARVIK_FILE_READS_H
#define TARVIK_FILE_READS_H

enum Waiting {
    MAY_WAIT,       // the plain calls
    FROM_CACHE_ONLY // refused (-1, errno EAGAIN) where the disk would be read
};

// Opens `name` in the folder `dir_fd` for reading: a descriptor, or -1.
// FROM_CACHE_ONLY refuses when the lookup would read the disk; a system
// that cannot tell opens all the same.
int open_file_at(int dir_fd, const char *name, Waiting waiting);

// Reads up to `count` bytes from the current position: the number read (0
// at the end of the file), or -1. FROM_CACHE_ONLY refuses when not all of
// them are in the page cache (their reading has begun then); a file system
// that cannot tell reads them waiting.
int read_file_start(int fd, unsigned char *buffer, int count, Waiting waiting);

// Reads the last `window` bytes of the file, or all of it when it is
// shorter: the number read, or -1; refused as read_file_start is.
int read_file_end(int fd, unsigned char *buffer, int window, Waiting waiting);

// Whether `result`, the answer of one of the calls above, is a refusal.
bool was_refused(int result, Waiting waiting);

#endif
