#include <stdio.h>
#include <string.h>

#include "command_line.h"
#include "container_search.h"
#include "folder_walk.h"
#include "listing_text.h"
#include "messages.h"
#include "path_list.h"
#include "report_lines.h"
#include "run_state.h"

#if PATHS_FROM_FILE
enum { PIECE_GOES_ON = 1 }; // read_piece's answer besides NUL and EOF

// Reads path_file up to the next NUL, its end, or as much as `piece`
// (PATH_CAPACITY bytes) holds after the `kept` bytes it starts with: the
// piece's length into *length, and what ended it. A file that cannot be
// read ends the run.
static int read_piece(char *piece, size_t kept, size_t *length)
{
    size_t count = kept;
    int c;
    while ((c = getc(path_file)) != EOF && c != '\0') {
        if (count == PATH_CAPACITY - 1) {
            ungetc(c, path_file);
            c = PIECE_GOES_ON;
            break;
        }
        piece[count++] = static_cast<char>(c);
    }
    if (ferror(path_file))
        report_unreadable_path_file();
    piece[count] = '\0';
    *length = count;
    return c;
}

// Names the path too long for any buffer whose first piece, of `length`
// bytes, `path` holds, whole in its message, piece by piece as it is read
// on: what ended its last piece.
static int report_too_long(char *path, size_t length)
{
    int end = PIECE_GOES_ON;
    begin_path_in_pieces(TOO_LONG_MESSAGE);
    for (;;) {
        size_t taken = report_path_piece(path, length, end != PIECE_GOES_ON);
        if (end != PIECE_GOES_ON)
            break;
        size_t kept = length - taken;
        memmove(path, path + taken, kept);
        end = read_piece(path, kept, &length);
    }
    end_path_in_pieces(TOO_LONG_MESSAGE);
    return end;
}

// Searches each path of path_file in order: every one ended by NUL, the
// last one also by the end of the file; an empty one is none.
static void scan_path_file()
{
    char path[PATH_CAPACITY];
    int end;
    do {
        size_t length;
        end = read_piece(path, 0, &length);
        if (end == PIECE_GOES_ON) {
            end = report_too_long(path, length);
        } else if (length > 0) {
            scan_stored_path(path);
        }
    } while (end != EOF);
}
#endif

// -a: containers are listed and looked into from now on, or the run ends
// saying why they cannot be, before anything is listed.
static void look_into_containers()
{
    ContainerSetup listed = list_containers_too((run_flags & OPT_STORED_NAMES) != 0);
    if (listed == CONTAINERS_NO_MEMORY)
        end_run_with_error(NO_MEMORY_MESSAGE);
    if (listed == CONTAINERS_NO_READERS) {
        enum { WHY_MAX = 512 };
        char message[sizeof NO_READERS_MESSAGE + WHY_MAX + 1];
        const char *why = why_no_readers();
        size_t length = strlen(why);
        if (length > WHY_MAX)
            length = WHY_MAX;
        memcpy(strcpy(message, NO_READERS_MESSAGE) + sizeof NO_READERS_MESSAGE - 1, why, length);
        strcpy(message + sizeof NO_READERS_MESSAGE - 1 + length, "\n");
        end_run_with_error(message);
    }
}

void scan_path_list()
{
    if (CONTAINERS_LOOKED_INTO && (run_flags & OPT_ARCHIVES))
        look_into_containers();
#if PATHS_FROM_FILE
    if (path_file != nullptr) {
        scan_path_file();
        return;
    }
#endif
    for (int i = 0; i < path_list.count; ++i)
        scan_entry(path_list.entries[i]);
}
