#include <stdio.h>
#include <string.h>

#include "command_line.h"
#include "console.h"
#include "container_search.h"
#include "file_input.h"
#include "file_mark.h"
#include "file_search.h"
#include "json_records.h"
#include "pathtext.h"
#include "run_state.h"
#include "scan.h"

static const char COM_FILES[] = "*.com";
static const char *const MARK_LABELS[] = {
    "", "(compack-ed)", "(exe2com-ed)", "(exe2com-ed and compack-ed)",
};
static_assert(sizeof MARK_LABELS / sizeof MARK_LABELS[0] == MARK_BOTH + 1,
              "one label for each mark, indexed by StubMark");
static const char UNREADABLE_MESSAGE[] = "can't be opened.\n";
static const char TOO_LONG_MESSAGE[] = "  Path too long: ";
static const char UNREADABLE_DIRECTORY_MESSAGE[] = "  Directory can't be read: ";
static const char UNREADABLE_CONTAINER_MESSAGE[] = "  Archive can't be read: ";
static const char TOO_DEEP_MESSAGE[] = "  Archive nested too deep: ";
static const char TOO_BIG_MESSAGE[] = "  Archive too big to search: ";
static const char NO_MEMORY_MESSAGE[] = "  Memory allocation error\n";
static const char NO_READERS_MESSAGE[] = "  Can't load the archive readers: ";

enum {
    TAIL_MAX = sizeof "(exe2com-ed and compack-ed)" - 1 + 1, // longest label and "\n"
    // Directory part, name, padding and the longest tail all fit.
    REPORT_LINE_CAPACITY = PATH_CAPACITY + NAME_CAPACITY + LABEL_COLUMN + TAIL_MAX,
    // The same with a path inside a container, in braces.
    CONTAINER_LINE_CAPACITY = REPORT_LINE_CAPACITY + CONTAINER_PATH_CAPACITY + 2,
    COUNT_LINE_CAPACITY = 128
};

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

// A byte that would move a terminal's cursor or end a line.
static bool is_control(unsigned char byte)
{
    return byte < 0x20 || byte == 0x7F;
}

// Each control byte of `text` as '?', as ls shows names on a terminal:
// one printed line is always one file or one entry.
static void mask_controls(char *text)
{
    for (; *text != '\0'; ++text)
        if (is_control(static_cast<unsigned char>(*text)))
            *text = '?';
}

// Names on disk are masked unless -0 ends each one with NUL: then programs
// read the lines, and open the names as stored.
static void mask_disk_name(char *text)
{
    if (NAMES_HOLD_CONTROLS && !(run_flags & OPT_NUL_END))
        mask_controls(text);
}

// `text` on standard error, its control bytes as '?', in pieces of any length.
static void put_masked(const char *text)
{
    if (!NAMES_HOLD_CONTROLS) {
        put_message(text);
        return;
    }
    char piece[128];
    for (size_t length = strlen(text); length > 0;) {
        size_t count = length < sizeof piece - 1 ? length : sizeof piece - 1;
        memcpy(piece, text, count);
        piece[count] = '\0';
        mask_controls(piece);
        put_message(piece);
        text += count;
        length -= count;
    }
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

static bool writes_json()
{
    return JSON_RECORDS && (run_flags & OPT_JSON);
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

// With --json: the record of the file or container `path`, with the path
// inside it that `inside` gives (nullptr for none), and either the
// `message` about it or, when that is nullptr, the mark of the entry or
// file that was tested and its size.
static void write_record(const char *path, const ContainerFinding *inside, const char *message,
                         StubMark mark, long long size)
{
    char levels_text[CONTAINER_PATH_CAPACITY];
    const char *levels[CONTAINER_LEVELS_MAX];
    int level_count = 0;
    if (inside != nullptr && inside->path_inside[0] != '\0') {
        strcpy(levels_text, inside->path_inside);
        for (; level_count < inside->level_count; ++level_count) {
            unsigned start = inside->level_starts[level_count];
            if (start > 0)
                levels_text[start - 1] = '\0'; // the ':' before it
            levels[level_count] = levels_text + start;
        }
    }
    char words[MESSAGE_WORDS_CAPACITY];
    JsonRecord record = { *path != '\0' ? path : ".", levels, level_count, mark, size,
                          message != nullptr ? message_words(message, words) : nullptr };
    write_json_record(record);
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
        fputs(line, stdout);
        fputc(run_flags & OPT_NUL_END ? '\0' : '\n', stdout);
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
    if (mark == MARK_NONE)
        return;
    if (writes_json()) {
        if (mark == MARK_UNREADABLE) {
            write_record(line, nullptr, UNREADABLE_MESSAGE, mark, -1);
        } else if (is_selected(mark)) {
            write_record(line, nullptr, nullptr, mark, found_file_size(found));
            ++match_count;
        }
        return;
    }
    style_as_listed(line, directory_length);
    mask_disk_name(line);
    write_report_line(line, directory_length, mark);
}

// A whole-line message about a search path, on standard error; the current
// directory, an empty entry, is shown as '.'.
static void report_path(const char *message, const char *entry)
{
    if (writes_json()) {
        write_record(entry, nullptr, message, MARK_NONE, -1);
        return;
    }
    put_message(message);
    put_masked(*entry != '\0' ? entry : ".");
    put_message("\n");
}

// A path inside a container as the listing prints it, whatever the options:
// its control bytes, and the ':', '{' and '}' of the names in it, which
// would read as nesting, as '?'; only the ':' between its levels stays, and
// the one after a volume's drive letter.
static void mask_entry_path(char *path_inside, const ContainerFinding &finding)
{
    size_t length = 0;
    for (; path_inside[length] != '\0'; ++length) {
        unsigned char byte = static_cast<unsigned char>(path_inside[length]);
        if (is_control(byte) || byte == ':' || byte == '{' || byte == '}')
            path_inside[length] = '?';
    }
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
            write_record(line, &finding, message, finding.mark, finding.size);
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

// Looks inside the container that the search `found` has just returned
// from the folder `directory`, for the entries that `name_pattern` matches.
static void report_container(const char *directory, const FindRecord *found,
                             const char *name_pattern)
{
    char path[REPORT_LINE_CAPACITY];
    strcat(strcpy(path, directory), found->name);
    ContainerFinding finding;
    int status = container_find_first(path, found, name_pattern, &finding);
    for (; status == 0; status = container_find_next(&finding)) {
        console_poll_break();
        report_finding(directory, found->name, finding);
    }
    container_find_close();
    if (status == CONTAINER_FIND_NO_MEMORY)
        end_run_with_error(NO_MEMORY_MESSAGE);
}

// A search of one path list entry: its pattern and the name part searched
// in every folder.
struct Walk {
    const char *entry;   // as typed: messages about the top name it so
    const char *pattern; // the completed pattern
    const char *name_part;
};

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
static void report_unsearched(int status, const Walk &walk, const char *directory, bool top)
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
    int status;
    if (walking) {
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
    report_unsearched(status, walk, directory, parent == nullptr);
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
    report_unsearched(status, walk, directory, parent == nullptr);
    find_close(&record);
}

// Searches one path list entry, or reports it too long to be searched.
static void scan_entry(const char *entry)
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
enum { PIECE_GOES_ON = 1 }; // read_piece's answer besides NUL and EOF

// Reads path_file up to the next NUL, its end, or as much as `piece`
// (PATH_CAPACITY bytes) holds: the piece's length into *length, and what
// ended it. A file that cannot be read ends the run.
static int read_piece(char *piece, size_t *length)
{
    size_t count = 0;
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

// Searches each path of path_file in order: every one ended by NUL, the
// last one also by the end of the file; an empty one is none. A path too
// long for any buffer is named whole in its message, piece by piece.
static void scan_path_file()
{
    char path[PATH_CAPACITY];
    int end;
    do {
        size_t length;
        end = read_piece(path, &length);
        if (end == PIECE_GOES_ON) {
            put_message(TOO_LONG_MESSAGE);
            do {
                put_masked(path);
                end = read_piece(path, &length);
            } while (end == PIECE_GOES_ON);
            put_masked(path);
            put_message("\n");
        } else if (length > 0) {
            scan_entry(path);
        }
    } while (end != EOF);
}
#endif

// -a: containers are listed and looked into from now on, or the run ends
// saying why they cannot be, before anything is listed.
static void look_into_containers()
{
    int listed = list_containers_too((run_flags & OPT_STORED_NAMES) != 0);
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
    if (writes_json()) {
        write_json_count(match_count);
        return;
    }
    char text[COUNT_LINE_CAPACITY];
    strcpy(text, "\nThere ");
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
