// The signature test on arbitrary file contents, against a plain model: the
// first byte is 0xE9 and a marker text lies whole in the last 256 bytes.
// The texts hold no NUL, so lying whole in the window also keeps them inside
// one NUL-free run.
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "file_mark.h"
#include "fuzz_check.h"
#include "stub_mark.h"

static const char MODEL_COMPACK[] = "!too short memories";
static const char MODEL_EXE2COM[] = "!too short$broken$ memories";
enum { MODEL_WINDOW = 256, MODEL_JUMP = 0xE9 };

static char folder[] = "/tmp/tarvik-fuzz-XXXXXX";
static char file_path[sizeof folder + 16]; // the file under test, rewritten for each input

static bool holds_text(const uint8_t *bytes, size_t size, const char *text)
{
    size_t length = strlen(text);
    for (size_t i = 0; i + length <= size; ++i)
        if (memcmp(bytes + i, text, length) == 0)
            return true;
    return false;
}

static int model_marks(const uint8_t *bytes, size_t size)
{
    return (holds_text(bytes, size, MODEL_COMPACK) ? 1 : 0)
         | (holds_text(bytes, size, MODEL_EXE2COM) ? 2 : 0);
}

static int model_file_mark(const uint8_t *data, size_t size)
{
    if (size == 0 || data[0] != MODEL_JUMP)
        return 0;
    size_t window = size < MODEL_WINDOW ? size : MODEL_WINDOW;
    return model_marks(data + size - window, window);
}

static void remove_folder()
{
    unlink(file_path);
    rmdir(folder);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (mkdtemp(folder) == nullptr)
        abort();
    snprintf(file_path, sizeof file_path, "%s/x.com", folder);
    atexit(remove_folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The rule on the input held whole, and fed in pieces whose sizes the
    // input's own bytes choose: the same mark either way.
    int expected = model_file_mark(data, size);
    check(mark_of_bytes(data, size) == expected, "mark_of_bytes");
    MarkTest test;
    mark_test_begin(&test);
    for (size_t at = 0, piece; at < size; at += piece) {
        piece = 1 + data[at] % 97;
        if (piece > size - at)
            piece = size - at;
        mark_test_feed(&test, data + at, piece);
    }
    check(mark_test_end(&test) == expected, "mark_test_feed");

    // classify_file on a file holding the input. It is cut to size after the
    // write, not before: ext4 flushes a file truncated to 0 when it closes.
    int fd = open(file_path, O_WRONLY | O_CREAT, 0600);
    if (fd < 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)
        || ftruncate(fd, static_cast<off_t>(size)) != 0 || close(fd) != 0)
        abort();
    check(classify_file(file_path, nullptr) == expected, "classify_file");
    return 0;
}
