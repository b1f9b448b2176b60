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
    char drive = ascii_lower(pattern[0]);
    if (length == 0
        || (length == 2 && drive >= 'a' && drive <= 'z' && pattern[1] == ':')
        || pattern[length - 1] == '/')
        strcat(pattern, COM_FILES);
    else if (!has_wildcard(pattern) && names_directory(pattern))
        strcat(pattern, "/*.com");
}

// Spaces after the name, which starts at `name_start`, up to the label
// column; at least one, so that a long name never runs into its label.
static void pad_to_label_column(char *line, size_t name_start)
{
    size_t column = name_start + LABEL_COLUMN;
    size_t length = strlen(line);
    do
        line[length++] = ' ';
    while (length < column);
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

static char *convert(char *text, bool dos_style)
{
    return dos_style ? dos_style_path(text) : normalize_path(text);
}

// Converts `line`, made of the directory part of `pattern` and a stored
// name, to the tool's form or, with `dos_style`, to the form DOS prints.
// Where UTF-8 is judged text by text, the two parts are separate texts, each
// with its own double-byte rule (a UTF-8 folder may hold a Shift-JIS name):
// the directory part converts as part of the pattern it comes from. Under
// the fixed rule the line converts the same whole.
static void convert_line(char *line, const char *pattern, size_t directory_length, bool dos_style)
{
    if (!UTF8_PATHS) {
        convert(line, dos_style);
        return;
    }
    char directory[PATH_CAPACITY];
    strcpy(directory, pattern);
    memcpy(line, convert(directory, dos_style), directory_length);
    convert(line + directory_length, dos_style);
}

void report_file(const char *pattern, const char *found_name)
{
    char line[REPORT_LINE_CAPACITY];
    size_t directory_length = static_cast<size_t>(name_offset(pattern));
    memcpy(line, pattern, directory_length);
    strcpy(line + directory_length, found_name);
    convert_line(line, pattern, directory_length, false);

    StubMark mark = classify_file(line);
    if (mark == MARK_NONE)
        return;
    if (run_flags & OPT_DOS_NAMES)
        convert_line(line, pattern, directory_length, true);

    if (mark == MARK_UNREADABLE) {
        pad_to_label_column(line, directory_length);
        strcat(line, UNREADABLE_MESSAGE);
        put_message(line);
        return;
    }
    if (run_flags & OPT_FULL_LIST) {
        pad_to_label_column(line, directory_length);
        strcat(line, MARK_LABELS[mark]);
    }
    if (is_selected(mark)) {
        fputs(line, stdout);
        fputc(run_flags & OPT_NUL_END ? '\0' : '\n', stdout);
        ++match_count;
    }
}

// A whole-line message about a search path, on standard error; the current
// directory, an empty entry, is shown as '.'.
static void report_path(const char *message, const char *entry)
{
    put_message(message);
    put_message(*entry != '\0' ? entry : ".");
    put_message("\n");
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
            report_file(pattern, record.name);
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
    put_message(text);
}
