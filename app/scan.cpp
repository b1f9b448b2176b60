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
static_assert(sizeof MARK_LABELS / sizeof MARK_LABELS[0] == MARK_BOTH + 1,
              "one label for each mark, indexed by StubMark");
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

// A drive letter in either case: the pattern keeps the case that was typed.
static bool is_bare_drive(const char *pattern)
{
    char letter = ascii_lower(pattern[0]);
    return letter >= 'a' && letter <= 'z' && pattern[1] == ':' && pattern[2] == '\0';
}

void complete_pattern(char *pattern)
{
    size_t length = strlen(pattern);
    if (length == 0 || is_bare_drive(pattern) || pattern[length - 1] == '/')
        strcat(pattern, COM_FILES);
    else if (!has_wildcard(pattern) && names_directory(pattern))
        strcat(pattern, "/*.com");
}

// Lower case unless -t keeps names as stored, then DOS's form with -m.
static void style_text(char *text)
{
    if (!(run_flags & OPT_STORED_NAMES))
        normalize_path(text);
    if (run_flags & OPT_DOS_NAMES)
        dos_style_path(text);
}

// `path`, whose first `directory_length` bytes are a directory part, as the
// listing prints it. The directory part and the name are texts of their own,
// each with its own double-byte rule where UTF-8 is told apart: a UTF-8
// folder may hold a Shift-JIS name.
static void style_as_listed(char *path, size_t directory_length)
{
    char *name = path + directory_length;
    char first = *name;
    *name = '\0';
    style_text(path);
    *name = first;
    style_text(name);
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

void report_file(const char *directory, const FindRecord *found)
{
    char line[REPORT_LINE_CAPACITY];
    size_t directory_length = strlen(directory);
    strcpy(line, directory);
    strcpy(line + directory_length, found->name);

    StubMark mark = classify_file(line, found);
    if (mark == MARK_NONE)
        return;
    style_as_listed(line, directory_length);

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

// A message about the folder `name` in `directory` (or, with an empty name,
// the folder that `directory` itself names), as the listing prints paths.
static void report_folder(const char *message, const char *directory, const char *name)
{
    char path[REPORT_LINE_CAPACITY];
    strcpy(path, directory);
    strcat(path, name);
    size_t length = strlen(path);
    if (length > 1 && path[length - 1] == '/')
        path[length - 1] = '\0';
    style_as_listed(path, strlen(directory));
    report_path(message, path);
}

// Reports every file that `pattern` finds. The search's status: 0 when it
// found anything, DOS_ACCESS_DENIED when its folder could not be read.
static int search_files(const char *pattern)
{
    FindRecord record = {};
    int status = find_first(pattern, &record);
    if (status != 0)
        return status;
    char directory[PATH_CAPACITY];
    if (run_flags & OPT_STORED_NAMES) {
        copy_stored_directory(pattern, directory);
    } else {
        size_t length = static_cast<size_t>(name_offset(pattern));
        memcpy(directory, pattern, length);
        directory[length] = '\0';
    }
    for (; status == 0; status = find_next(&record)) {
        console_poll_break();
        report_file(directory, &record);
    }
    return 0;
}

// Searches every subfolder of the directory part in `path`, depth first in
// folder order, for `name_part`: a folder's own files before its subfolders,
// as DOS's DIR /S lists them. `path` (PATH_CAPACITY bytes) is restored on
// return. One find record stands open for each level, so memory follows the
// depth, not the size of the tree.
static void search_subfolders(char *path, const char *name_part)
{
    FindRecord folders = {};
    size_t length = strlen(path);
    int status = find_first_folder(path, &folders);
    if (status == DOS_ACCESS_DENIED)
        report_folder(UNREADABLE_DIRECTORY_MESSAGE, path, "");
    for (; status == 0; status = find_next_folder(&folders)) {
        console_poll_break();
        size_t folder_length = length + strlen(folders.name) + 1; // with its '/'
        if (folder_length + strlen(name_part) >= PATH_CAPACITY) {
            report_folder(TOO_LONG_MESSAGE, path, folders.name);
            continue;
        }
        strcat(path, folders.name);
        strcat(path, "/");
        strcat(path, name_part);
        int files_status = search_files(path);
        path[folder_length] = '\0';
        if (files_status == DOS_ACCESS_DENIED)
            report_folder(UNREADABLE_DIRECTORY_MESSAGE, path, "");
        else if (files_status == DOS_PATH_TOO_LONG) // DOS only: past its path limit
            report_folder(TOO_LONG_MESSAGE, path, "");
        else
            search_subfolders(path, name_part);
        path[length] = '\0';
    }
}

void scan_path_list()
{
    char pattern[PATH_CAPACITY];
    char name_part[PATH_CAPACITY];
    for (int i = 0; i < path_list.count; ++i) {
        const char *entry = path_list.entries[i];
        if (strlen(entry) > PATTERN_MAX) {
            report_path(TOO_LONG_MESSAGE, entry);
            continue;
        }
        strcpy(pattern, entry);
        slash_separators(pattern);
        complete_pattern(pattern);
        if (search_files(pattern) == DOS_ACCESS_DENIED) {
            report_path(UNREADABLE_DIRECTORY_MESSAGE, entry);
        } else if (run_flags & OPT_SUBDIRS) {
            // Below the entry every name is as stored: each subfolder then
            // opens at the first try, and -t prints the whole path as stored.
            strcpy(name_part, pattern + name_offset(pattern));
            copy_stored_directory(pattern, pattern);
            search_subfolders(pattern, name_part);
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
    // The sentence has one text; a single file takes the singular by losing the 's'.
    if (match_count == 1)
        text[strlen(text) - 1] = '\0';
    strcat(text, ".\n");
    put_message(text);
}
