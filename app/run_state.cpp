#include <stdio.h>
#include <stdlib.h>

#include "console.h"
#include "progress_line.h"
#include "run_state.h"

RunFlags run_flags;
PathList path_list;
char prog_name[PROG_NAME_CAPACITY];
long match_count;
#if PATHS_FROM_FILE
FILE *path_file;
const char *path_file_name;
#endif

void put_message(const char *text)
{
    if (SHOWS_PROGRESS)
        erase_progress_line();
    if (console_streams_merged())
        fflush(stdout);
    fputs(text, stderr);
}

void end_run(int status)
{
#if PATHS_FROM_FILE
    if (path_file != nullptr && path_file != stdin)
        fclose(path_file);
    path_file = nullptr;
#endif
    if (fflush(stdout) != 0 || ferror(stdout)) {
        put_message("  Can't write to standard output.\n");
        status = 2;
    }
    exit(status);
}

void end_run_with_error(const char *message)
{
    put_message(message);
    end_run(2);
}
