#include <stdlib.h>
#include <string.h>

#include "command_tail.h"
#include "dos_services.h"
#include "environment_block.h"
#include "heap.h"
#include "start.h"

int main(int argc, char **argv);

extern "C" char __bss_end[]; // from the linker script

enum {
    PSP_ENVIRONMENT = 0x2C,     // the environment's segment
    PSP_COMMAND_TAIL = 0x80,    // a length byte, the text, CR when there is room
    COMMAND_TAIL_SIZE = 128,    // up to the end of the PSP
    COMMAND_TEXT_MAX = COMMAND_TAIL_SIZE - 1,
    MAX_WORDS = 64,             // 127 bytes of tail hold at most 64 words
    MCB_SIZE_FIELD = 3,         // paragraphs, in the arena header before a block
    PARAGRAPH = 16,
    ENVIRONMENT_MAX = 32768,
    PROGRAM_PATH_VERSION = 3    // DOS 3.0 and later pass the program's path
};

size_t heap_limit;
const char *environment_copy;

static char command_tail[COMMAND_TAIL_SIZE + 1]; // and a terminator
static char *argument_vector[MAX_WORDS + 2]; // argv[0], the words, a null pointer
static char no_program_path[] = "";

void end_for_want_of_memory()
{
    // Written as it stands: the text streams keep their buffers in .bss.
    static const char text[] = "  Memory allocation error\r\n";
    DosWord done = 0;
    dos_write(STANDARD_ERROR_HANDLE, text, sizeof text - 1, &done);
    dos_terminate(2);
}

// The entry code has made sure that the stack's reserve lies above .bss.
static void set_up_heap()
{
    heap_init(__bss_end, heap_limit - reinterpret_cast<size_t>(__bss_end));
}

// The block's size comes from its arena header, the paragraph before it.
static size_t copy_environment()
{
    DosWord segment = 0;
    dos_copy_from_far(dos_program_segment(), PSP_ENVIRONMENT, &segment, sizeof segment);
    if (segment == 0)
        return 0;
    DosWord paragraphs = 0;
    dos_copy_from_far(static_cast<DosWord>(segment - 1), MCB_SIZE_FIELD, &paragraphs,
                      sizeof paragraphs);
    size_t size = static_cast<size_t>(paragraphs) * PARAGRAPH;
    if (size > ENVIRONMENT_MAX)
        size = ENVIRONMENT_MAX;
    char *copy = static_cast<char *>(malloc(size + 1));
    // The tool's own end_run_with_error is out of reach: this start-up also
    // serves the test helpers. Nothing is written before main, so there is
    // no output whose loss the tool's end would have to report.
    if (copy == nullptr)
        end_for_want_of_memory();
    dos_copy_from_far(segment, 0, copy, size);
    copy[size] = '\0';
    if (environment_strings_size(copy, size) == 0)
        return 0;
    environment_copy = copy;
    return size;
}

static int build_argument_vector(size_t environment_size)
{
    argument_vector[0] = no_program_path;
    if (environment_copy != nullptr && dos_major_version() >= PROGRAM_PATH_VERSION) {
        const char *path = environment_program_path(environment_copy, environment_size);
        if (path != nullptr)
            argument_vector[0] = const_cast<char *>(path);
    }
    // COMMAND.COM ends the text with CR; 4DOS and Windows 9x pass a line
    // of 127 bytes, which leaves no room for it.
    dos_copy_from_far(dos_program_segment(), PSP_COMMAND_TAIL, command_tail, COMMAND_TAIL_SIZE);
    size_t length = static_cast<unsigned char>(command_tail[0]);
    if (length > COMMAND_TEXT_MAX)
        length = COMMAND_TEXT_MAX;
    char *text = command_tail + 1;
    text[length] = '\0';
    char *end = strchr(text, '\r');
    if (end != nullptr)
        *end = '\0';
    return 1 + split_command_tail(text, argument_vector + 1, MAX_WORDS);
}

void dos_start()
{
    set_up_heap();
    size_t environment_size = copy_environment();
    int argc = build_argument_vector(environment_size);
    exit(main(argc, argument_vector));
}
