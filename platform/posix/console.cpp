#include <stdio.h>
#include <unistd.h>

#include "console.h"

static char output_buffer[512]; // the size DOS uses for a redirected stdout

void console_setup_streams()
{
    if (isatty(STDOUT_FILENO))
        setvbuf(stdout, nullptr, _IONBF, 0);
    else
        setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    setvbuf(stderr, nullptr, _IONBF, 0);
}

void console_poll_break()
{
    // Ctrl-C reaches us as SIGINT, whose default action already ends the run.
}
