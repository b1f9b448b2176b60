#include <stdio.h>
#include <string.h>

#include "console.h"
#include "file_search.h"
#include "pathtext.h"
#include "run_state.h"
#include "scan.h"
#include "stub_mark.h"

static const char COM_FILES[] = "*.com";
static const char *const MARK_LABELS[] = {
    "", "(compack-ed)", "(exe2com-ed)", "(exe2com-ed and compack-ed)",
};
static const char UNREADABLE_MESSAGE[] = "can't be opened.\n";
static const char TOO_LONG_MESSAGE[] = "  Path too long: ";
static const char UNREADABLE_DIRECTORY_MESSAGE[] = "  Directory can't be read: ";

enum {
    TAIL_MAX = sizeof "(exe2com-ed and compack-ed)" - 1 + 1, // longest label and "\n"
    // Directory part, name, padding and the longest tail all fit.
    REPORT_LINE_CAPACITY = PATH_CAPACITY + NAME_CAPACITY + LABEL_COLUMN + TAIL_MAX,
    COUNT_LINE_CAPACITY = 128
};

static bool has_wildcard(const char *pattern)
{
    return strpbrk(pattern, "*?") != nullptr;
}

static bool names_directory(const char *pattern)
{
    unsigned short attributes = 0;
    return get_file_attributes(pattern, &attributes) == 0 && (attributes & ATTR_DIRECTORY);
}

void complete_pattern(char *pattern)
{
    size_t length = strlen(pattern);
    if (length == 0
        || (length == 2 && pattern[0] >= 'a' && pattern[0] <= 'z' && pattern[1] == ':')
        || pattern[length - 1] == '/')
        strcat(pattern, COM_FILES);
    else if (!has_wildcard(pattern) && names_directory(pattern))
        strcat(pattern, "/*.com");
}

// Spaces after the name up to the label column.
static void pad_to_label_column(char *line)
{
    size_t column = static_cast<size_t>(name_offset(line)) + LABEL_COLUMN;
    size_t length = strlen(line);
    while (length < column)
        line[length++] = ' ';
    line[length] = '\0';
}

static bool is_selected(StubMark mark)
{
    if (run_flags & OPT_COMPACK)
        return (mark & MARK_COMPACK) != 0;
    if (run_flags & OPT_EXE2COM)
        return mark == MARK_EXE2COM;
    return true;
}

void report_file(const char *pattern, const FindRecord *found)
{
    char line[REPORT_LINE_CAPACITY];
    size_t directory_length = static_cast<size_t>(name_offset(pattern));
    memcpy(line, pattern, directory_length);
    strcpy(line + directory_length, found->name);
    normalize_path(line);

    StubMark mark = classify_file(line, found);
    if (mark == MARK_NONE)
        return;
    if (run_flags & OPT_DOS_NAMES)
        dos_style_path(line);

    if (mark == MARK_UNREADABLE) {
        pad_to_label_column(line);
        strcat(line, UNREADABLE_MESSAGE);
        fputs(line, stderr);
        return;
    }
    if (run_flags & OPT_FULL_LIST) {
        pad_to_label_column(line);
        strcat(line, MARK_LABELS[mark]);
    }
    strcat(line, "\n");
    if (is_selected(mark)) {
        fputs(line, stdout);
        ++match_count;
    }
}

// A whole-line message about a search path, on standard error.
static void report_path(const char *message, const char *entry)
{
    fputs(message, stderr);
    fputs(entry, stderr);
    fputs("\n", stderr);
}

void scan_path_list()
{
    FindRecord record = {};
    char pattern[PATH_CAPACITY];
    for (int i = 0; i < path_list.count; ++i) {
        const char *entry = path_list.entries[i];
        if (strlen(entry) > PATTERN_MAX) {
            report_path(TOO_LONG_MESSAGE, entry);
            continue;
        }
        strcpy(pattern, entry);
        normalize_path(pattern);
        complete_pattern(pattern);
        int status = find_first(pattern, &record);
        if (status == DOS_ACCESS_DENIED)
            report_path(UNREADABLE_DIRECTORY_MESSAGE, entry);
        for (; status == 0; status = find_next(&record)) {
            console_poll_break();
            report_file(pattern, &record);
        }
    }
}

// `value` in decimal at the end of `text`.
static void append_decimal(char *text, unsigned long value)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    char *end = text + strlen(text);
    while (count > 0)
        *end++ = digits[--count];
    *end = '\0';
}

void write_count_line()
{
    char text[COUNT_LINE_CAPACITY] = "\nThere ";
    if (match_count == 0) {
        strcat(text, "are no");
    } else if (match_count == 1) {
        strcat(text, "is 1");
    } else {
        strcat(text, "are ");
        append_decimal(text, static_cast<unsigned long>(match_count));
    }
    strcat(text, " (compack-ed or/and exe2com-ed) files");
    if (match_count == 1)
        text[strlen(text) - 1] = '\0';
    strcat(text, ".\n");
    fputs(text, stderr);
}
