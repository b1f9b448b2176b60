#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "command_line.h"
#include "messages.h"
#include "pathtext.h"
#include "report_lines.h"
#include "run_state.h"
#include "system_limits.h"

static const char DEFAULT_PROG_NAME[] = "tarvik"; // DOS before 3.0 passes no program path

// Each row's text is its line of the usage after "  -": the letter first,
// so that the letter is written once and the line goes out in one piece.
struct OptionLetter {
    const char *usage_line;
    RunFlags clears;
    RunFlags sets;
};

// -c and -e clear each other, so the later one wins.
static const OptionLetter OPTION_LETTERS[] = {
    { "c  list compack-ed file(s)\n", OPT_EXE2COM, OPT_COMPACK },
    { "e  list exe2com-ed file(s)\n", OPT_COMPACK, OPT_EXE2COM },
    { "m  print like MS-DOS\n", 0, OPT_DOS_NAMES },
    { "p  search %PATH% directories\n", 0, OPT_SEARCH_PATH },
    { "s  search subdirectories too\n", 0, OPT_SUBDIRS },
    { "t  print names as stored\n", 0, OPT_STORED_NAMES },
    { "0  end each listed name with NUL\n", 0, OPT_NUL_END },
#if CONTAINERS_LOOKED_INTO
    { "a  look inside archives and disk images\n", 0, OPT_ARCHIVES },
#endif
};

static char path_copy[PATH_ENV_CAPACITY]; // entries from -p point into it

#if JSON_RECORDS
static const char JSON_OPTION[] = "--json";
static const char JSON_HELP[] = "  --json  print one JSON record per line\n";
#endif
#if PATHS_FROM_FILE
static const char PATH_FILE_OPTION[] = "--files0-from";
static const char PATH_FILE_HELP[] = "  --files0-from=F  read the paths, each ended by NUL, from F\n";
#endif
#if PROGRESS_LINE
static const char PROGRESS_OPTION[] = "--progress";
static const char PROGRESS_HELP[] = "  --progress  show a status line while standard error is a terminal\n";
#endif

void print_usage()
{
    fputs(prog_name, stdout);
    fputs(" : lists .COM files processed by compack or exe2com\nusage :", stdout);
    fputs(prog_name, stdout);
    fputs(" [-c|-e] [-m] [-p|PATH...]\n", stdout);
    for (const OptionLetter &option : OPTION_LETTERS) {
        fputs("  -", stdout);
        fputs(option.usage_line, stdout);
    }
#if JSON_RECORDS
    fputs(JSON_HELP, stdout);
#endif
#if PATHS_FROM_FILE
    fputs(PATH_FILE_HELP, stdout);
#endif
#if PROGRESS_LINE
    fputs(PROGRESS_HELP, stdout);
#endif
}

// The name part of the program's path, without its extension.
static void set_prog_name(const char *program_path)
{
    if (program_path == nullptr || *program_path == '\0') {
        strcpy(prog_name, DEFAULT_PROG_NAME);
        return;
    }
    char scratch[PATH_CAPACITY];
    size_t length = strlen(program_path);
    // A path too long for the buffer keeps its end, where the name is.
    const char *kept = length < sizeof scratch ? program_path
                                               : program_path + length - (sizeof scratch - 1);
    strcpy(scratch, kept);
    normalize_path(scratch);
    const char *slash = strrchr(scratch, '/');
    strncpy(prog_name, slash != nullptr ? slash + 1 : scratch, sizeof prog_name - 1);
    prog_name[sizeof prog_name - 1] = '\0';
    char *dot = strchr(prog_name, '.');
    if (dot != nullptr)
        *dot = '\0';
}

static void apply_option_group(const char *group)
{
    for (const char *p = group + 1; *p != '\0'; ++p) {
        char letter = ascii_lower(*p);
        const OptionLetter *found = nullptr;
        for (const OptionLetter &option : OPTION_LETTERS)
            if (option.usage_line[0] == letter)
                found = &option;
        if (found == nullptr) {
            print_usage();
            end_run(1);
        }
        run_flags = static_cast<RunFlags>((run_flags & ~found->clears) | found->sets);
    }
}

static void add_path_argument(const char *path)
{
    // "mamy" is how the tool has always spelt it; scripts may match the text.
    if (path_list.count == MAX_PATHS)
        end_run_with_error("  Too mamy files in command-line\n");
    path_list.entries[path_list.count++] = path;
}

// Copies PATH into path_copy. When the value is longer than the copy, the
// component that the cut would shorten is dropped rather than searched
// under a name that is not the one the user wrote.
static void copy_path_variable(const char *value)
{
    size_t length = strlen(value);
    if (length < sizeof path_copy) {
        strcpy(path_copy, value);
        return;
    }
    size_t kept = sizeof path_copy - 1;
    memcpy(path_copy, value, kept);
    if (value[kept] != ';') {
        while (kept > 0 && path_copy[kept - 1] != ';')
            --kept;
    }
    path_copy[kept] = '\0';
}

static void add_path_variable()
{
    const char *value = getenv("PATH");
    if (value == nullptr)
        end_run_with_error("  PATH isn't set.\n");
    copy_path_variable(value);
    char *entry = path_copy;
    while (*entry != '\0' && path_list.count < MAX_PATHS) {
        path_list.entries[path_list.count++] = entry;
        char *separator = strchr(entry, ';');
        if (separator == nullptr)
            break;
        *separator = '\0';
        entry = separator + 1;
    }
}

#if PATHS_FROM_FILE
// "--files0-from=F", or "--files0-from" with F as the next word: the index of
// the last word it takes, or 0 when `argv[i]` is another word.
static int take_path_file_option(int argc, char **argv, int i)
{
    size_t length = sizeof PATH_FILE_OPTION - 1;
    if (strncmp(argv[i], PATH_FILE_OPTION, length) != 0)
        return 0;
    if (argv[i][length] == '=') {
        path_file_name = argv[i] + length + 1;
    } else if (argv[i][length] == '\0' && i + 1 < argc) {
        path_file_name = argv[++i];
    } else {
        return 0;
    }
    return i;
}

// Opens the file of --files0-from, if it was given: a usage error beside
// path arguments or -p, which would say where else to search.
static void open_path_file()
{
    if (path_file_name == nullptr)
        return;
    if (path_list.count > 0 || (run_flags & OPT_SEARCH_PATH)) {
        print_usage();
        end_run(1);
    }
    path_file = strcmp(path_file_name, "-") == 0 ? stdin : fopen(path_file_name, "rb");
    if (path_file == nullptr)
        report_unreadable_path_file();
}

void report_unreadable_path_file()
{
    report_path(UNREADABLE_LIST_MESSAGE, path_file_name);
    end_run(2);
}
#endif

void parse_command_line(int argc, char **argv)
{
    set_prog_name(argc > 0 ? argv[0] : nullptr);
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--help") == 0) {
            print_usage();
            end_run(0);
        }
        if (strcmp(argv[i], "--version") == 0) {
            fputs("tarvik " TARVIK_VERSION "\n", stdout);
            end_run(0);
        }
#if JSON_RECORDS
        if (strcmp(argv[i], JSON_OPTION) == 0) {
            run_flags |= OPT_JSON;
            continue;
        }
#endif
#if PROGRESS_LINE
        if (strcmp(argv[i], PROGRESS_OPTION) == 0) {
            run_flags |= OPT_PROGRESS;
            continue;
        }
#endif
#if PATHS_FROM_FILE
        if (int last = take_path_file_option(argc, argv, i)) {
            i = last;
            continue;
        }
#endif
        if (argv[i][0] == '-')
            apply_option_group(argv[i]);
        else
            add_path_argument(argv[i]);
    }
    if ((run_flags & (OPT_COMPACK | OPT_EXE2COM)) == 0)
        run_flags |= OPT_FULL_LIST;
#if JSON_RECORDS
    // A record names each file as it is stored, whatever the listing's styles.
    if (run_flags & OPT_JSON)
        run_flags = static_cast<RunFlags>((run_flags | OPT_STORED_NAMES)
                                          & ~(OPT_DOS_NAMES | OPT_NUL_END));
#endif
#if PATHS_FROM_FILE
    open_path_file();
    if (path_file != nullptr)
        return;
#endif
    if (run_flags & OPT_SEARCH_PATH) {
        path_list.count = 0;
        add_path_variable();
    } else if (path_list.count == 0) {
        path_list.entries[path_list.count++] = "";
    }
    path_list.entries[path_list.count] = nullptr;
}
