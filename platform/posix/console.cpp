#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console.h"

static char output_buffer[512]; // the size DOS uses for a redirected stdout
static bool streams_merged;

static bool same_file(int a, int b)
{
    struct stat a_info, b_info;
    return fstat(a, &a_info) == 0 && fstat(b, &b_info) == 0 && a_info.st_dev == b_info.st_dev
        && a_info.st_ino == b_info.st_ino;
}

void console_setup_streams()
{
    streams_merged = same_file(STDOUT_FILENO, STDERR_FILENO);
    if (isatty(STDOUT_FILENO))
        setvbuf(stdout, nullptr, _IONBF, 0);
    else
        setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    setvbuf(stderr, nullptr, _IONBF, 0);
}

bool console_streams_merged()
{
    return streams_merged;
}

void console_poll_break()
{
    // Ctrl-C reaches us as SIGINT, whose default action already ends the run.
}
