/* The floor for looking inside archives: a one-thread libarchive program.
 * For each archive named on the command line: open it with every format
 * and filter libarchive has, and decode every entry whose name ends in
 * ".com" in any case whole, keeping its first byte and its last 256 bytes;
 * print the entries that start with 0xE9 and hold a marker text there.
 * Other entries are skipped as libarchive skips them. A fixed time zone
 * spares libarchive's mktime per entry a look at /etc/localtime, as tarvik
 * does.
 */
#define _GNU_SOURCE
#include <archive.h>
#include <archive_entry.h>
#include <stdio.h>
#include <string.h>
#include <stdlib.h>
#include <strings.h>
#include <time.h>

#include "floor_reads.h"

enum { BLOCK = 64 * 1024 };

static int holds_mark(const char *tail, size_t length)
{
    for (size_t i = 0; i < sizeof MARKS / sizeof MARKS[0]; ++i)
        if (memmem(tail, length, MARKS[i], strlen(MARKS[i])) != NULL)
            return 1;
    return 0;
}

/* Decodes the current entry whole: its first byte and its last WINDOW bytes. */
static int decode_entry(struct archive *archive, unsigned char *first, char *tail, size_t *kept)
{
    static unsigned char block[BLOCK];
    size_t total = 0;
    *kept = 0;
    for (;;) {
        la_ssize_t count = archive_read_data(archive, block, sizeof block);
        if (count < 0)
            return -1;
        if (count == 0)
            return total > 0 ? 0 : -1;
        if (total == 0)
            *first = block[0];
        total += (size_t)count;
        if ((size_t)count >= WINDOW) {
            memcpy(tail, block + count - WINDOW, WINDOW);
            *kept = WINDOW;
        } else {
            size_t keep = *kept + (size_t)count > WINDOW ? WINDOW - (size_t)count : *kept;
            memmove(tail, tail + *kept - keep, keep);
            memcpy(tail + keep, block, (size_t)count);
            *kept = keep + (size_t)count;
        }
    }
}

static void scan_archive(const char *path)
{
    struct archive *archive = archive_read_new();
    archive_read_support_filter_all(archive);
    archive_read_support_format_all(archive);
    if (archive_read_open_filename(archive, path, BLOCK) != ARCHIVE_OK) {
        archive_read_free(archive);
        return;
    }
    struct archive_entry *entry;
    while (archive_read_next_header(archive, &entry) == ARCHIVE_OK) {
        const char *name = archive_entry_pathname(entry);
        if (name == NULL || !is_com_name(name))
            continue;
        unsigned char first = 0;
        char tail[WINDOW];
        size_t kept;
        if (decode_entry(archive, &first, tail, &kept) == 0 && first == JUMP
            && holds_mark(tail, kept))
            printf("%s{%s}\n", path, name);
    }
    archive_read_free(archive);
}

int main(int argc, char **argv)
{
    setenv("TZ", "UTC0", 1);
    tzset();
    for (int i = 1; i < argc; ++i)
        scan_archive(argv[i]);
    return 0;
}
