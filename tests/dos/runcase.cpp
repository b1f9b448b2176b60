// RUNCASE BASE: runs one end-to-end case under DOS and keeps what it did.
//
// BASE.IN holds NUL-ended fields: the program to run, its command tail, the
// capture ("files", "merged", "console" or "unwritable"), the keystrokes to
// put in the keyboard buffer before the run and the environment strings,
// closed by an empty field. The program's exit status goes to BASE.ST; with
// "files" standard output goes to BASE.OUT and standard error to BASE.ERR,
// with "merged" both go to BASE.OUT, with "console" both go to the screen,
// whose text is then written to BASE.OUT, and with "unwritable" standard
// output is BASE.OUT open for reading only, so that every write to it fails.
// The keystrokes must all be in the buffer, in order and unread, when the
// program ends. A failure of the helper itself, or keystrokes gone, is
// written to BASE.ST as "E" and a step number, each number as three digits.
#include <string.h>

#include "runcase_services.h"

enum {
    BASE_MAX = 64,
    REQUEST_CAPACITY = 8192,
    ENVIRONMENT_CAPACITY = 8192,
    PARAGRAPH = 16,
    SEGMENT_PARAGRAPHS = 0x1000, // the 64 KiB this program keeps
    TAIL_TEXT_MAX = 127, // as 4DOS and Windows 9x pass a long line: no room for CR
    SCREEN_SEGMENT = 0xB800,
    SCREEN_ROWS = 25,
    SCREEN_COLUMNS = 80,
    STATUS_TEXT_CAPACITY = 8
};

// Steps that can fail, as reported in BASE.ST.
enum {
    STEP_ARGUMENT = 1,
    STEP_REQUEST,
    STEP_RESIZE,
    STEP_REDIRECT,
    STEP_EXECUTE,
    STEP_RESTORE,
    STEP_SCREEN,
    STEP_KEYBOARD
};

static char base_path[BASE_MAX + 5];    // BASE and an extension
static size_t base_length;
static char request[REQUEST_CAPACITY];  // BASE.IN
static char environment_area[ENVIRONMENT_CAPACITY + PARAGRAPH];
static char tail[1 + TAIL_TEXT_MAX];    // length, text, CR when there is room
static unsigned char blank_fcb[2 * PARAGRAPH];
static char screen[SCREEN_ROWS * SCREEN_COLUMNS * 2];
static char screen_text[SCREEN_ROWS * (SCREEN_COLUMNS + 2)];

static const char *with_extension(const char *extension)
{
    strcpy(base_path + base_length, extension);
    return base_path;
}

static bool write_file(const char *extension, const char *bytes, unsigned length)
{
    int handle = -1;
    if (dos_create(with_extension(extension), &handle) != 0)
        return false;
    DosWord done = 0;
    bool ok = dos_write(handle, bytes, static_cast<DosWord>(length), &done) == 0 && done == length;
    return dos_close(handle) == 0 && ok;
}

[[noreturn]] static void finish(const char *status_text)
{
    write_file(".ST", status_text, static_cast<unsigned>(strlen(status_text)));
    dos_terminate(0);
}

// Three decimal digits: an exit status or a step number.
static void three_digits(char *text, int value)
{
    text[0] = static_cast<char>('0' + value / 100 % 10);
    text[1] = static_cast<char>('0' + value / 10 % 10);
    text[2] = static_cast<char>('0' + value % 10);
    text[3] = '\0';
}

[[noreturn]] static void fail(int step)
{
    char text[STATUS_TEXT_CAPACITY] = "E";
    three_digits(text + 1, step);
    finish(text);
}

static unsigned read_request()
{
    int handle = -1;
    DosWord done = 0;
    if (dos_open(with_extension(".IN"), 0, &handle) != 0)
        fail(STEP_REQUEST);
    int error = dos_read(handle, request, sizeof request - 1, &done);
    dos_close(handle);
    if (error != 0)
        fail(STEP_REQUEST);
    return done;
}

// Points handle `target` at a new file BASE`extension`, open for writing,
// or only for reading.
static void redirect(int target, const char *extension, bool writable)
{
    int handle = -1;
    if (dos_create(with_extension(extension), &handle) != 0)
        fail(STEP_REDIRECT);
    if (!writable && (dos_close(handle) != 0 || dos_open(base_path, 0, &handle) != 0))
        fail(STEP_REDIRECT);
    if (dos_force_duplicate(handle, target) != 0 || dos_close(handle) != 0)
        fail(STEP_REDIRECT);
}

// The environment strings from `strings` to the empty field, copied to a
// paragraph of their own: its segment.
static DosWord place_environment(const char *strings, const char *request_end)
{
    size_t offset = reinterpret_cast<size_t>(environment_area);
    char *block = environment_area + (PARAGRAPH - offset % PARAGRAPH) % PARAGRAPH;
    char *out = block;
    for (const char *p = strings; p < request_end && *p != '\0'; p += strlen(p) + 1) {
        size_t length = strlen(p) + 1;
        if (static_cast<size_t>(out - block) + length + 1 > ENVIRONMENT_CAPACITY)
            fail(STEP_REQUEST);
        memcpy(out, p, length);
        out += length;
    }
    *out++ = '\0';
    if (out == block + 1)
        *out++ = '\0'; // no strings: DOS still wants the pair of NULs
    return static_cast<DosWord>(dos_program_segment()
                                + reinterpret_cast<size_t>(block) / PARAGRAPH);
}

// Empties the keyboard buffer, then puts `keys` in it.
static void type_ahead(const char *keys)
{
    while (bios_take_key() >= 0) {
    }
    for (const char *key = keys; *key != '\0'; ++key)
        if (!bios_store_key(static_cast<unsigned char>(*key)))
            fail(STEP_KEYBOARD);
}

// True when the buffer holds `keys` and nothing more; takes them out.
static bool keys_left_alone(const char *keys)
{
    bool same = true;
    for (const char *key = keys; *key != '\0'; ++key)
        same = bios_take_key() == static_cast<unsigned char>(*key) && same;
    return bios_take_key() < 0 && same;
}

// The screen's text, one line a row, without trailing blanks or rows.
static unsigned screen_as_text()
{
    dos_copy_from_far(SCREEN_SEGMENT, 0, screen, sizeof screen);
    unsigned length = 0;
    unsigned kept = 0; // up to the last row that holds text
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        int end = SCREEN_COLUMNS;
        while (end > 0 && screen[(row * SCREEN_COLUMNS + end - 1) * 2] == ' ')
            --end;
        for (int column = 0; column < end; ++column)
            screen_text[length++] = screen[(row * SCREEN_COLUMNS + column) * 2];
        screen_text[length++] = '\r';
        screen_text[length++] = '\n';
        if (end > 0)
            kept = length;
    }
    return kept;
}

int main(int argc, char **argv)
{
    if (argc != 2 || strlen(argv[1]) > BASE_MAX)
        dos_terminate(1);
    strcpy(base_path, argv[1]);
    base_length = strlen(base_path);
    unsigned size = read_request();
    const char *end = request + size;
    const char *program = request;
    const char *tail_text = program + strlen(program) + 1;
    const char *capture = tail_text + strlen(tail_text) + 1;
    const char *keys = capture + strlen(capture) + 1;
    const char *strings = keys + strlen(keys) + 1;
    if (strings > end || strlen(tail_text) > TAIL_TEXT_MAX)
        fail(STEP_REQUEST);

    if (dos_resize_block(dos_program_segment(), SEGMENT_PARAGRAPHS) != 0)
        fail(STEP_RESIZE);
    size_t tail_length = strlen(tail_text);
    tail[0] = static_cast<char>(tail_length);
    memcpy(tail + 1, tail_text, tail_length);
    if (tail_length < TAIL_TEXT_MAX)
        tail[1 + tail_length] = '\r';

    DosExecBlock block = {};
    block.environment_segment = place_environment(strings, end);
    block.tail_offset = static_cast<DosWord>(reinterpret_cast<size_t>(tail));
    block.fcb1_offset = block.fcb2_offset = static_cast<DosWord>(reinterpret_cast<size_t>(blank_fcb));
    block.tail_segment = block.fcb1_segment = block.fcb2_segment = dos_program_segment();

    bool on_console = strcmp(capture, "console") == 0;
    int saved_output = -1, saved_error = -1;
    if (dos_duplicate_handle(STANDARD_OUTPUT_HANDLE, &saved_output) != 0
        || dos_duplicate_handle(STANDARD_ERROR_HANDLE, &saved_error) != 0)
        fail(STEP_REDIRECT);
    if (on_console) {
        bios_set_text_mode();
    } else {
        redirect(STANDARD_OUTPUT_HANDLE, ".OUT", strcmp(capture, "unwritable") != 0);
        if (strcmp(capture, "merged") == 0) {
            if (dos_force_duplicate(STANDARD_OUTPUT_HANDLE, STANDARD_ERROR_HANDLE) != 0)
                fail(STEP_REDIRECT);
        } else {
            redirect(STANDARD_ERROR_HANDLE, ".ERR", true);
        }
    }

    type_ahead(keys);
    int error = dos_execute(program, &block);
    if (dos_force_duplicate(saved_output, STANDARD_OUTPUT_HANDLE) != 0
        || dos_force_duplicate(saved_error, STANDARD_ERROR_HANDLE) != 0)
        fail(STEP_RESTORE);
    dos_close(saved_output);
    dos_close(saved_error);
    if (error != 0)
        fail(STEP_EXECUTE);
    if (!keys_left_alone(keys))
        fail(STEP_KEYBOARD);
    if (on_console && !write_file(".OUT", screen_text, screen_as_text()))
        fail(STEP_SCREEN);

    char status_text[STATUS_TEXT_CAPACITY];
    three_digits(status_text, dos_child_status());
    finish(status_text);
}
