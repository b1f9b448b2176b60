#include <stdio.h>
#include <string.h>

#include "console.h"
#include "listing_text.h"
#include "pathtext.h"
#include "progress_line.h"
#include "run_meter.h"
#include "run_state.h"

enum {
    DRAW_INTERVAL_MS = 250, // at most four lines a second
    // Files are many and cheap: the clock is read at every 32nd. Folders,
    // containers and their findings each cost far more than a reading.
    FILES_PER_CLOCK_READ = 32,
    LINE_CAPACITY = 512, // columns of the line at most
    STATS_CAPACITY = 160
};
static const char ELLIPSIS[] = "...";    // where the folder's start is cut
static const char ERASE_TO_END[] = "\x1b[K";
static const char ERASE_LINE[] = "\r\x1b[K";

bool progress_line_on;

// Written and read by the search thread alone: every call comes from the
// walk (folder_walk, report_lines), never from a worker, and the bytes read
// are the kernel's count of the whole process, which no thread of ours keeps.
static long long files_tested;
static long long containers_opened;
static long long started_ms;     // when the search began
static long long drawn_ms;       // when the line was last drawn (at first: the start)
static long long bytes_at_start; // what the process had read by then (start-up's own)
static bool line_shown;          // the line is on the terminal now

void start_progress_line()
{
    if (error_terminal_columns() == 0)
        return;
    progress_line_on = true;
    started_ms = drawn_ms = clock_milliseconds();
    bytes_at_start = process_bytes_read();
}

// `bytes` in the largest binary unit that leaves it at least 1.
static void format_size(char *text, size_t capacity, double bytes)
{
    static const char *const UNITS[] = { "B", "KiB", "MiB", "GiB", "TiB", "PiB" };
    size_t unit = 0;
    for (; bytes >= 1024 && unit + 1 < sizeof UNITS / sizeof UNITS[0]; ++unit)
        bytes /= 1024;
    snprintf(text, capacity, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, UNITS[unit]);
}

static const char *plural(long long count)
{
    return count == 1 ? "" : "s";
}

// The counts, at `now`: "12 files, 3 containers, 1.5 MiB read, 2.0 MiB/s",
// the containers only with -a, the bytes only where the system counts them.
static void format_counts(char *text, long long now)
{
    size_t length = static_cast<size_t>(
        snprintf(text, STATS_CAPACITY, "%lld file%s", files_tested, plural(files_tested)));
    if (run_flags & OPT_ARCHIVES)
        length += static_cast<size_t>(snprintf(text + length, STATS_CAPACITY - length,
                                               ", %lld container%s", containers_opened,
                                               plural(containers_opened)));
    long long bytes = process_bytes_read();
    if (bytes < 0 || bytes_at_start < 0)
        return;
    bytes -= bytes_at_start;
    char size[32], rate[32];
    format_size(size, sizeof size, static_cast<double>(bytes));
    format_size(rate, sizeof rate, bytes * 1000.0 / static_cast<double>(now - started_ms));
    snprintf(text + length, STATS_CAPACITY - length, ", %s read, %s/s", size, rate);
}

// Where the tail of the `length` bytes of `text` that takes at most `room`
// of them begins: at the start of a character, so that none is cut in two.
static size_t tail_start(const char *text, size_t length, size_t room)
{
    bool lead_bytes = has_lead_bytes(text);
    size_t at = 0;
    while (length - at > room) {
        at += static_cast<size_t>(char_length(text + at, text + length, lead_bytes));
        // Valid UTF-8: the bytes that go on a character go with it.
        while (!lead_bytes && at < length && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
    }
    return at;
}

// Draws the line at `now`, for the folder `directory`, within the terminal's
// width less one column: a terminal may move to the next line once the
// last column is written. Every byte takes one column at most, so a line
// of that many bytes fits; the folder is named as the listing names it,
// masked as a message is, and loses its start when there is no room.
static void draw_line(const char *directory, long long now)
{
    size_t columns = static_cast<size_t>(error_terminal_columns());
    if (columns == 0)
        return;
    size_t room = (columns < size_t{ LINE_CAPACITY } ? columns : size_t{ LINE_CAPACITY }) - 1;
    char counts[STATS_CAPACITY];
    format_counts(counts, now);
    char folder[PATH_CAPACITY];
    strcpy(folder, *directory != '\0' ? directory : ".");
    style_text(folder);
    mask_controls(folder);

    char line[1 + LINE_CAPACITY + sizeof ERASE_TO_END];
    char *end = line;
    *end++ = '\r';
    size_t length = strlen(counts) < room ? strlen(counts) : room;
    end = static_cast<char *>(memcpy(end, counts, length)) + length;
    room -= length;
    // The folder after two spaces, where the ellipsis and a byte of it fit.
    if (room >= 2 + (sizeof ELLIPSIS - 1) + 1) {
        end = static_cast<char *>(memcpy(end, "  ", 2)) + 2;
        room -= 2;
        size_t folder_length = strlen(folder);
        size_t start = 0;
        if (folder_length > room) {
            end = static_cast<char *>(memcpy(end, ELLIPSIS, sizeof ELLIPSIS - 1))
                + sizeof ELLIPSIS - 1;
            start = tail_start(folder, folder_length, room - (sizeof ELLIPSIS - 1));
        }
        end = static_cast<char *>(memcpy(end, folder + start, folder_length - start))
            + folder_length - start;
    }
    strcpy(end, ERASE_TO_END);
    fputs(line, stderr);
    line_shown = true;
}

static void draw_when_due(const char *directory)
{
    long long now = clock_milliseconds();
    if (now - drawn_ms < DRAW_INTERVAL_MS)
        return;
    drawn_ms = now;
    draw_line(directory, now);
}

void progress_file_tested(const char *directory)
{
    if (++files_tested % FILES_PER_CLOCK_READ == 0)
        draw_when_due(directory);
}

void progress_container_opened(const char *directory)
{
    ++containers_opened;
    draw_when_due(directory);
}

void progress_step(const char *directory)
{
    draw_when_due(directory);
}

void erase_progress_line()
{
    if (!line_shown)
        return;
    fputs(ERASE_LINE, stderr);
    line_shown = false;
}

void erase_progress_before_listing()
{
    if (console_streams_merged())
        erase_progress_line();
}
