#include <string.h>

#include "console.h"
#include "container_search.h"
#include "file_search.h"
#include "folder_walk.h"
#include "listing_text.h"
#include "messages.h"
#include "pathtext.h"
#include "progress_line.h"
#include "report_lines.h"
#include "run_state.h"

static const char COM_FILES[] = "*.com";

static bool names_directory(const char *pattern)
{
    unsigned short attributes = 0;
    return get_file_attributes(pattern, &attributes) == FIND_OK && (attributes & ATTR_DIRECTORY);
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

// A search of one path list entry: its pattern and the name part searched
// in every folder.
struct Walk {
    const char *entry;   // as typed: messages about the top name it so
    const char *pattern; // the completed pattern
    const char *name_part;
#if PATHS_FROM_FILE
    FindRecord *above_top = nullptr; // what a path read as stored leaves open above the
                                     // top folder (find_stored_path), or nullptr
#endif
};

// Whether `parent` is the search above the top folder of `walk`: none, but
// for a path read as stored.
static bool is_top(const FindRecord *parent, const Walk &walk)
{
#if PATHS_FROM_FILE
    return parent == walk.above_top;
#else
    (void)walk;
    return parent == nullptr;
#endif
}

// The file that the search `found` has just returned from the folder
// `directory`: tested when its name matches the walk's name part, then, with
// -a, looked into when it may be a container. One named on its own is
// searched for .COM files; otherwise the name part is looked for inside.
static void report_found(const char *directory, const FindRecord *found, const Walk &walk)
{
    bool inside = CONTAINERS_LOOKED_INTO && (run_flags & OPT_ARCHIVES);
    if (!inside || matches_name_part(found))
        report_file(directory, found);
    if (inside && is_container_name(found->name))
        report_container(directory, found,
                         has_wildcard(walk.name_part) ? walk.name_part : COM_FILES);
}

// A message about the subfolder `name` of the folder `directory` of a walk
// (or, with an empty name, about `directory` itself, which then ends in the
// walk's separator), as the listing prints paths.
static void report_folder(const char *message, const char *directory, const char *name)
{
    char path[REPORT_LINE_CAPACITY];
    strcat(strcpy(path, directory), name);
    if (*name == '\0')
        path[strlen(path) - 1] = '\0';
    style_text(path);
    report_path(message, path);
}

// The message for a search that ended in `status` without reading its
// whole folder, if any, about the folder `directory` of `walk`: the top as
// typed. This is where the core learns that a folder could not be searched.
static void report_unsearched(FindResult status, const Walk &walk, const char *directory, bool top)
{
    // FIND_TOO_DEEP, DOS only: a folder past its path limit.
    const char *message = status == FIND_TOO_DEEP ? TOO_LONG_MESSAGE
                        : status == FIND_DENIED   ? UNREADABLE_DIRECTORY_MESSAGE
                                                  : nullptr;
    if (message == nullptr)
        return;
    if (top)
        report_path(message, walk.entry);
    else
        report_folder(message, directory, "");
}

// Searches the folder `directory` (PATH_CAPACITY bytes, restored on
// return) for the walk's files and reports them; with -s then every folder
// below it, depth first in folder order: a folder's own files before its
// subfolders, as DOS's DIR /S lists them. `parent` is the search of the
// folder above, nullptr at the top. One find record stands open for each
// level, so memory follows the depth, not the size of the tree.
static void search_tree(char *directory, FindRecord *parent, const Walk &walk)
{
    FindRecord record = {};
    size_t length = strlen(directory);
    bool walking = run_flags & OPT_SUBDIRS;
    bool top = is_top(parent, walk);
    if (SHOWS_PROGRESS)
        progress_step(directory);
    FindResult status;
    if (walking || (PATHS_FROM_FILE && parent != nullptr)) {
        strcpy(directory + length, walk.name_part); // fits: checked before
        status = find_first_in_tree(directory, walk.name_part, parent, &record);
        directory[length] = '\0';
    } else {
        status = find_first(walk.pattern, &record);
    }
    for (; status == FIND_OK; status = find_next(&record)) {
        console_poll_break();
        report_found(directory, &record, walk);
    }
    report_unsearched(status, walk, directory, top);
    if (status == FIND_TOO_DEEP) {
        find_close(&record);
        return;
    }
    for (status = walking ? find_first_folder(directory, &record) : FIND_NONE; status == FIND_OK;
         status = find_next_folder(&record)) {
        console_poll_break();
        size_t folder_length = length + strlen(record.name) + 1; // with its separator
        if (folder_length + strlen(walk.name_part) >= PATH_CAPACITY) {
            report_folder(TOO_LONG_MESSAGE, directory, record.name);
            continue;
        }
        // Each name found is a text of its own, styled as the listing prints
        // it, and the separator after it is one whatever byte ends the name
        // (a Latin-1 "caf\xe9"). The listing's styling of the whole
        // directory part then leaves it as it is, and DOS finds the folder
        // by it all the same.
        char *name = strcpy(directory + length, record.name);
        style_text(name);
        strcat(name, run_flags & OPT_DOS_NAMES ? "\\" : "/");
        search_tree(directory, &record, walk);
        directory[length] = '\0';
    }
    report_unsearched(status, walk, directory, top);
    find_close(&record);
}

void scan_entry(const char *entry)
{
    if (strlen(entry) > PATTERN_MAX) {
        report_path(TOO_LONG_MESSAGE, entry);
        return;
    }
    char pattern[PATH_CAPACITY];
    char directory[PATH_CAPACITY];
    strcpy(pattern, entry);
    slash_separators(pattern);
    complete_pattern(pattern);
    size_t name_start = static_cast<size_t>(name_offset(pattern));
    // -t prints the whole path as stored: below the entry every name is.
    if (run_flags & OPT_STORED_NAMES) {
        copy_stored_directory(pattern, directory);
    } else {
        memcpy(directory, pattern, name_start);
        directory[name_start] = '\0';
    }
    Walk walk = { entry, pattern, pattern + name_start };
    search_tree(directory, nullptr, walk);
}

#if PATHS_FROM_FILE
void scan_stored_path(const char *path)
{
    size_t length = strlen(path);
    if (length > PATTERN_MAX) {
        report_path(TOO_LONG_MESSAGE, path);
        return;
    }
    FindRecord held = {};
    bool is_folder = false;
    FindResult status = find_stored_path(path, &held, &is_folder);
    char directory[PATH_CAPACITY];
    strcpy(directory, path);
    Walk walk = { path, path, COM_FILES, &held };
    if (status == FIND_OK && is_folder) {
        if (directory[length - 1] != '/')
            strcpy(directory + length, "/");
        char pattern[PATH_CAPACITY];
        walk.pattern = strcat(strcpy(pattern, directory), COM_FILES);
        search_tree(directory, &held, walk);
    } else if (status == FIND_OK) {
        directory[length - strlen(held.name)] = '\0';
        // Tested whatever its name, as a file named on the command line is.
        report_file(directory, &held);
        if (CONTAINERS_LOOKED_INTO && (run_flags & OPT_ARCHIVES) && is_container_name(held.name))
            report_container(directory, &held, COM_FILES);
    } else {
        report_unsearched(status, walk, "", true);
    }
    find_close(&held);
}
#endif
