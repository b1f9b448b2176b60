#include <stdio.h>
#include <stdlib.h>

#include "run_state.h"

RunFlags run_flags;
PathList path_list;
char prog_name[PROG_NAME_CAPACITY];
long match_count;

void end_run(int status)
{
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fputs("  Can't write to standard output.\n", stderr);
        status = 2;
    }
    exit(status);
}

void end_run_with_error(const char *message)
{
    fputs(message, stderr);
    end_run(2);
}
