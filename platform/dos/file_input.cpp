#include "dos_services.h"
#include "file_input.h"

enum { READ_ONLY_ACCESS = 0 };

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

int read_tail(int handle, unsigned char *buffer, int window)
{
    unsigned long length = 0;
    unsigned long position = 0;
    if (dos_seek(handle, DOS_SEEK_FROM_END, 0, &length) != 0)
        return -1;
    long start = length > static_cast<unsigned long>(window) ? static_cast<long>(length - window) : 0;
    if (dos_seek(handle, DOS_SEEK_FROM_START, start, &position) != 0)
        return -1;
    return read_bytes(handle, buffer, window);
}

void close_file(int handle)
{
    dos_close(handle);
}
