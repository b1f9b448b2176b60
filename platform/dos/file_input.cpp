#include "dos_services.h"
#include "file_input.h"

enum { READ_ONLY_ACCESS = 0 };

// DOS opens any name whatever its case, so the search has nothing to add.
int open_for_reading(const char *path, const FindRecord *)
{
    int handle = -1;
    return dos_open(path, READ_ONLY_ACCESS, &handle) == 0 ? handle : -1;
}

int read_bytes(int handle, unsigned char *buffer, int count)
{
    DosWord done = 0;
    return dos_read(handle, buffer, static_cast<DosWord>(count), &done) == 0 ? done : -1;
}

// One seek back from the end, never a seek to the end first: after that, on
// a file that ends on a cluster boundary, DOSBox's FAT driver reads the
// cluster's first bytes. Before the start of a shorter file, DOS lets the
// seek pass and fails the read, and DOSBox stops at the end, where the read
// gives nothing: either way no whole window, so the file is read from 0.
int read_tail(int handle, unsigned char *buffer, int window)
{
    unsigned long position = 0;
    if (dos_seek(handle, DOS_SEEK_FROM_END, -window, &position) == 0
        && read_bytes(handle, buffer, window) == window)
        return window;
    if (dos_seek(handle, DOS_SEEK_FROM_START, 0, &position) != 0)
        return -1;
    int count = read_bytes(handle, buffer, window);
    // A whole window from the start means the tail itself could not be read.
    return count < window ? count : -1;
}

void close_file(int handle)
{
    dos_close(handle);
}
