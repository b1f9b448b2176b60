// Any argument vector, with or without PATH, ends the tool's own run with
// status 0, 1 or 2 and never crashes. The run works in a small folder of its
// own; paths that could leave it are parsed but not searched, and so is a
// long list, whose search would only cost time.
#include <fcntl.h>
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console.h"
#include "run.h"
#include "run_state.h"

enum { WORDS_MAX = 2048, SEARCHED_PATHS_MAX = 16 };

static jmp_buf run_end;     // where exit() returns to during a run
static bool in_run;         // exit() belongs to the tool, not to libFuzzer
static int run_status;
static char folder[] = "/tmp/tarvik-fuzz-XXXXXX";

extern "C" [[noreturn]] void __real_exit(int status);
// scan_path_list itself, under the name the wrapped link gives it.
void real_scan_path_list() asm("__real__Z14scan_path_listv");

extern "C" [[noreturn]] void __wrap_exit(int status)
{
    if (!in_run)
        __real_exit(status);
    run_status = status;
    longjmp(run_end, 1);
}

static void write_file(const char *name, const char *bytes, size_t size)
{
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || write(fd, bytes, size) != static_cast<ssize_t>(size) || close(fd) != 0)
        abort();
}

static void remove_folder()
{
    const char *names[] = { "Sub/B.COM", "A.COM", "PLAIN.COM", "X.EXE" };
    for (const char *name : names)
        unlink(name);
    rmdir("Sub");
    if (chdir("/") == 0)
        rmdir(folder);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static const char COMPACKED[] = "\xe9\x90!too short memories";
    static const char CONVERTED[] = "\xe9\x90!too short$broken$ memories";
    if (mkdtemp(folder) == nullptr || chdir(folder) != 0 || mkdir("Sub", 0700) != 0)
        abort();
    write_file("A.COM", COMPACKED, sizeof COMPACKED - 1);
    write_file("Sub/B.COM", CONVERTED, sizeof CONVERTED - 1);
    write_file("PLAIN.COM", "\xe9", 1);
    write_file("X.EXE", COMPACKED, sizeof COMPACKED - 1);
    atexit(remove_folder);
    if (freopen("/dev/null", "w", stdout) == nullptr)
        abort();
    console_setup_streams();
    return 0;
}

static bool may_leave_folder(const char *path)
{
    return path[0] == '/' || path[0] == '\\' || strstr(path, "..") != nullptr;
}

static bool path_list_worth_searching()
{
    if (path_list.count > SEARCHED_PATHS_MAX)
        return false;
    for (int i = 0; i < path_list.count; ++i)
        if (may_leave_folder(path_list.entries[i]))
            return false;
    return true;
}

// Stands in for scan_path_list in the tool's run (the link wraps it):
// searches only a list that stays in the folder.
void wrapped_scan_path_list() asm("__wrap__Z14scan_path_listv");
void wrapped_scan_path_list()
{
    // A list of paths read from a file could lead anywhere (or wait on
    // standard input): the parse that opened it is what is tested.
    if (path_file == nullptr && path_list_worth_searching())
        real_scan_path_list();
}

// Forgets the file of --files0-from that the run before opened.
static void close_path_file()
{
    if (path_file != nullptr && path_file != stdin)
        fclose(path_file);
    path_file = nullptr;
    path_file_name = nullptr;
}

// The first byte says whether PATH is set; the words that follow, separated
// by NUL bytes, are PATH's value, then the argument vector from argv[0] on.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    char *text = static_cast<char *>(malloc(size + 1));
    memcpy(text, data + 1, size - 1);
    text[size - 1] = text[size] = '\0';
    static char *words[WORDS_MAX + 1];
    int count = 0;
    for (char *word = text; word < text + size && count < WORDS_MAX; word += strlen(word) + 1)
        words[count++] = word;
    words[count] = nullptr;

    if (data[0] & 1)
        setenv("PATH", words[0], 1);
    else
        unsetenv("PATH");
    run_flags = 0;
    path_list.count = 0;
    close_path_file();
    in_run = true;
    if (setjmp(run_end) == 0)
        run_tool(count - 1, words + 1);
    in_run = false;
    free(text);
    if (run_status < 0 || run_status > 2) {
        fprintf(stderr, "exit status %d\n", run_status);
        abort();
    }
    return 0;
}
