#include <stdio.h>
#include <string.h>

#include "console.h"
#include "container_search.h"
#include "file_input.h"
#include "file_mark.h"
#include "find_record.h"
#include "json_records.h"
#include "listing_text.h"
#include "messages.h"
#include "pathtext.h"
#include "progress_line.h"
#include "report_lines.h"
#include "run_state.h"

#define MARK_LABEL(mark, label, json_name) label,
static const char *const MARK_LABELS[] = { MARK_NAME_ROWS(MARK_LABEL) };
static_assert(sizeof MARK_LABELS / sizeof MARK_LABELS[0] == MARK_BOTH + 1,
              "one label for each mark, indexed by StubMark");

// `path`, whose first `directory_length` bytes are a directory part, as the
// listing prints it. The directory part and the name are texts of their own,
// each with its own double-byte rule where UTF-8 is told apart: a UTF-8
// folder may hold a Shift-JIS name. (The names a walk adds to a directory
// part come styled already, each on its own: see search_tree.)
static void style_as_listed(char *path, size_t directory_length)
{
    char *name = path + directory_length;
    char first = *name;
    *name = '\0';
    style_text(path);
    *name = first;
    style_text(name);
}

// Names on disk are masked unless -0 ends each one with NUL: then programs
// read the lines, and open the names as stored.
static void mask_disk_name(char *text)
{
    if (NAMES_HOLD_CONTROLS && !(run_flags & OPT_NUL_END))
        mask_controls(text);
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

// A message's words, as a record gives them: without the spaces that lead
// them and what ends them (": " or ".\n"), into `words`.
static const char *message_words(const char *message, char *words)
{
    while (*message == ' ')
        ++message;
    size_t length = 0;
    while (message[length] != ':' && message[length] != '.')
        ++length;
    memcpy(words, message, length);
    words[length] = '\0';
    return words;
}

enum { MESSAGE_WORDS_CAPACITY = 32 };

// With --json: the record of the file or container `path`, with the paths
// inside it of `level_count` levels (none for a file on disk), and either
// the `message` about it or, when that is nullptr, the mark of the entry or
// file that was tested and its size.
static void write_record(const char *path, const char *const *levels, int level_count,
                         const char *message, StubMark mark, long long size)
{
    char words[MESSAGE_WORDS_CAPACITY];
    JsonRecord record = { *path != '\0' ? path : ".", levels, level_count, mark, size,
                          message != nullptr ? message_words(message, words) : nullptr };
    if (SHOWS_PROGRESS)
        erase_progress_before_listing();
    write_json_record(record);
    end_run_if_output_failed();
}

static bool is_selected(StubMark mark)
{
    if (run_flags & OPT_COMPACK)
        return (mark & MARK_COMPACK) != 0;
    if (run_flags & OPT_EXE2COM)
        return mark == MARK_EXE2COM;
    return true;
}

// Writes the line of a file or an entry whose test gave `mark`, once `line`
// holds its name as listed, the part that is padded starting at
// `name_start`: the message for one that cannot be opened, otherwise the
// line the options select, counted.
static void write_report_line(char *line, size_t name_start, StubMark mark)
{
    if (mark == MARK_UNREADABLE) {
        pad_to_label_column(line, name_start);
        strcat(line, UNREADABLE_MESSAGE);
        put_message(line);
        return;
    }
    if (run_flags & OPT_FULL_LIST) {
        pad_to_label_column(line, name_start);
        strcat(line, MARK_LABELS[mark]);
    }
    if (is_selected(mark)) {
        if (SHOWS_PROGRESS)
            erase_progress_before_listing();
        fputs(line, stdout);
        fputc(run_flags & OPT_NUL_END ? '\0' : '\n', stdout);
        end_run_if_output_failed();
        ++match_count;
    }
}

void report_file(const char *directory, const FindRecord *found)
{
    char line[REPORT_LINE_CAPACITY];
    size_t directory_length = strlen(directory);
    strcpy(line, directory);
    strcpy(line + directory_length, found->name);

    StubMark mark = classify_file(line, found);
    if (SHOWS_PROGRESS)
        progress_file_tested(directory);
    if (mark == MARK_NONE)
        return;
    if (writes_json()) {
        if (mark == MARK_UNREADABLE) {
            write_record(line, nullptr, 0, UNREADABLE_MESSAGE, mark, -1);
        } else if (is_selected(mark)) {
            write_record(line, nullptr, 0, nullptr, mark, found_file_size(found));
            ++match_count;
        }
        return;
    }
    style_as_listed(line, directory_length);
    mask_disk_name(line);
    write_report_line(line, directory_length, mark);
}

void report_path(const char *message, const char *entry)
{
    if (writes_json()) {
        write_record(entry, nullptr, 0, message, MARK_NONE, -1);
        return;
    }
    put_message(message);
    put_masked(*entry != '\0' ? entry : ".");
    put_message("\n");
}

#if PATHS_FROM_FILE
void begin_path_in_pieces(const char *message)
{
    if (writes_json())
        begin_json_error_record();
    else
        put_message(message);
}

size_t report_path_piece(const char *piece, size_t length, bool last)
{
    if (writes_json())
        return write_json_text(piece, length, last);
    put_masked(piece);
    return length;
}

void end_path_in_pieces(const char *message)
{
    char words[MESSAGE_WORDS_CAPACITY];
    if (writes_json())
        end_json_error_record(message_words(message, words));
    else
        put_message("\n");
}
#endif

#if CONTAINERS_LOOKED_INTO
// Left out where nothing calls it, so that the lines of files on disk keep
// their helpers to themselves: the DOS build folds those into report_file.

// A report line with a path inside a container, in braces.
enum { CONTAINER_LINE_CAPACITY = REPORT_LINE_CAPACITY + CONTAINER_PATH_INSIDE_CAPACITY + 2 };

// A path inside a container as the listing prints it, whatever the options:
// its control bytes, and the ':', '{' and '}' of the names in it, which
// would read as nesting, as '?'; only the ':' between its levels stays, and
// the one after a volume's drive letter. A '/' inside one name would read
// as a folder: '?' too.
static void mask_entry_path(char *path_inside, const ContainerFinding &finding)
{
    size_t length = strlen(mask_controls_and_nesting(path_inside));
    for (size_t at = 0; at < length; ++at)
        if (is_slash_in_name(finding.name_slashes, at))
            path_inside[at] = '?';
    for (int level = 0; level < finding.level_count; ++level) {
        unsigned start = finding.level_starts[level];
        if (level > 0 && start - 1u < length)
            path_inside[start - 1] = ':';
        if ((finding.drive_named_levels >> level & 1) && start + 1u < length)
            path_inside[start + 1] = ':';
    }
}

// The container `name` of the folder `directory` as the listing names it,
// into `line`: with the path inside it that `finding` gives in braces, unless
// that is empty. Each text is styled on its own: the names inside a container
// keep the bytes of its own code page.
static void build_container_line(char *line, const char *directory, const char *name,
                                 const ContainerFinding &finding)
{
    size_t directory_length = strlen(directory);
    strcpy(line, directory);
    strcpy(line + directory_length, name);
    style_as_listed(line, directory_length);
    mask_disk_name(line);
    if (finding.path_inside[0] == '\0')
        return;
    char *brace = line + strlen(line);
    *brace = '{';
    char *path_inside = strcpy(brace + 1, finding.path_inside);
    style_text(path_inside);
    mask_entry_path(path_inside, finding);
    strcat(brace, "}");
}

// The levels of the path inside that `finding` gives, for a record: each
// its own text in `levels_text`, none for the container searched itself.
static int split_levels(const ContainerFinding &finding, char *levels_text, const char **levels)
{
    if (finding.path_inside[0] == '\0')
        return 0;
    strcpy(levels_text, finding.path_inside);
    for (int level = 0; level < finding.level_count; ++level) {
        unsigned start = finding.level_starts[level];
        if (start > 0)
            levels_text[start - 1] = '\0'; // the ':' before it
        levels[level] = levels_text + start;
    }
    return finding.level_count;
}

// The message that a finding of `kind` other than an entry's tells.
static const char *finding_message(ContainerFindingKind kind)
{
    return kind == FINDING_TOO_DEEP        ? TOO_DEEP_MESSAGE
         : kind == FINDING_TOO_BIG         ? TOO_BIG_MESSAGE
         : kind == FINDING_PATH_TOO_LONG   ? TOO_LONG_MESSAGE
                                           : UNREADABLE_CONTAINER_MESSAGE;
}

static void report_finding(const char *directory, const char *name,
                           const ContainerFinding &finding)
{
    char line[CONTAINER_LINE_CAPACITY];
    if (writes_json()) {
        strcat(strcpy(line, directory), name);
        const char *message = finding.kind != FINDING_ENTRY       ? finding_message(finding.kind)
                            : finding.mark == MARK_UNREADABLE    ? UNREADABLE_MESSAGE
                                                                 : nullptr;
        if (message != nullptr || is_selected(finding.mark)) {
            char levels_text[CONTAINER_PATH_INSIDE_CAPACITY];
            const char *levels[CONTAINER_DEPTH_MAX];
            int level_count = split_levels(finding, levels_text, levels);
            write_record(line, levels, level_count, message, finding.mark, finding.size);
            match_count += message == nullptr;
        }
        return;
    }
    build_container_line(line, directory, name, finding);
    if (finding.kind == FINDING_ENTRY)
        write_report_line(line, strlen(directory), finding.mark);
    else
        report_path(finding_message(finding.kind), line);
}

void report_container(const char *directory, const FindRecord *found,
                      const char *name_pattern)
{
    char path[REPORT_LINE_CAPACITY];
    strcat(strcpy(path, directory), found->name);
    ContainerFinding finding;
    if (SHOWS_PROGRESS)
        progress_container_opened(directory);
    ContainerFindResult status = container_find_first(path, found, name_pattern, &finding);
    for (; status == CONTAINER_FIND_OK; status = container_find_next(&finding)) {
        console_poll_break();
        if (SHOWS_PROGRESS)
            progress_step(directory);
        report_finding(directory, found->name, finding);
    }
    container_find_close();
    if (status == CONTAINER_FIND_NO_MEMORY)
        end_run_with_error(NO_MEMORY_MESSAGE);
}
#endif
