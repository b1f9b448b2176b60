// The opens and reads of the files under test on Linux, either waiting for
// the disk or taking only what the caches hold, so that a search can tell a
// file it may read at once from one that would keep it waiting.
#ifndef TARVIK_FILE_READS_H
#define TARVIK_FILE_READS_H

enum Waiting {
    MAY_WAIT,       // the plain calls
    FROM_CACHE_ONLY // refused (-1, errno EAGAIN) where the disk would be read
};

enum {
    NOT_A_FILE = -2 // open_file_at: the name is no regular file at the open (a device, a
                    // folder or a FIFO reached through a link put in its place)
};

// Opens `name` in the folder `dir_fd` for reading: a descriptor, NOT_A_FILE,
// or -1 with errno set. FROM_CACHE_ONLY refuses when the lookup would read
// the disk; a system that cannot tell opens all the same. The open follows
// no link, so that a listed file swapped for one cannot lead to a device;
// a name that is a link is opened through it and taken only when it leads
// to a regular file (a second open and an fstat, for links alone).
int open_file_at(int dir_fd, const char *name, Waiting waiting);

// Reads `count` bytes from the current position, fewer only at the end of
// the file (a short read is neither): the number read, or -1.
// FROM_CACHE_ONLY refuses when not all of them are in the page cache (their
// reading has begun then); a file system that cannot tell reads them
// waiting, and is remembered (by its device) so that its files are not
// asked again.
int read_file_start(int fd, unsigned char *buffer, int count, Waiting waiting);

// Reads the last `window` bytes of the file, or all of it when it is
// shorter, whatever size each read returns: the number read, or -1; refused
// as read_file_start is.
int read_file_end(int fd, unsigned char *buffer, int window, Waiting waiting);

// Whether `result`, the answer of one of the calls above, is a refusal.
bool was_refused(int result, Waiting waiting);

// The Waiting for reads of files in the folder `dir_fd` that should take
// only what the caches hold: FROM_CACHE_ONLY, or MAY_WAIT where its file
// system cannot tell (tmpfs, which holds every file in memory anyway).
// `*devices_seen` is the caller's count of such file systems when it last
// asked (0 at first), with *reads its answer then; the folder is looked at
// (an fstat) only when another has been found since.
void update_cached_reads(int dir_fd, int *devices_seen, Waiting *reads);

#endif
