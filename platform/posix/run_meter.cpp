#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include "run_meter.h"

enum { UNTOLD_COLUMNS = 80 };

int error_terminal_columns()
{
    if (!isatty(STDERR_FILENO))
        return 0;
    winsize size = {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
        return UNTOLD_COLUMNS;
    return size.ws_col;
}

long long clock_milliseconds()
{
    // The coarse clock is read from memory the kernel shares (the vDSO),
    // whatever the machine's clock source.
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The kernel counts, for the whole process, the bytes its read calls
// returned ("rchar"): the workers' and the readers module's as well as the
// search's, with no count of ours on any thread. Kept open once it is
// found, and read again from its start.
static int io_counts = -2; // -2 before the first look, -1 when there is none

long long process_bytes_read()
{
    if (io_counts == -2)
        io_counts = open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    if (io_counts < 0)
        return -1;
    char text[512];
    ssize_t length = pread(io_counts, text, sizeof text - 1, 0);
    if (length <= 0)
        return -1;
    text[length] = '\0';
    const char *field = strstr(text, "rchar: ");
    return field != nullptr ? strtoll(field + sizeof "rchar: " - 1, nullptr, 10) : -1;
}
