#include <stdio.h>

#include "dos_services.h"

enum {
    OUTPUT_BUFFER_SIZE = 512, // how much a redirected standard output collects
    ERROR_BUFFER_SIZE = 128   // standard error is written at the end of each call
};

static int write_handle(int handle, const char *bytes, int count)
{
    DosWord done = 0;
    return dos_write(handle, bytes, static_cast<DosWord>(count), &done) == 0 ? done : -1;
}

static char output_buffer[OUTPUT_BUFFER_SIZE];
static char error_buffer[ERROR_BUFFER_SIZE];

static TextStream standard_output = {
    write_handle, STANDARD_OUTPUT_HANDLE, output_buffer, OUTPUT_BUFFER_SIZE, 0, false, false,
};
static TextStream standard_error = {
    write_handle, STANDARD_ERROR_HANDLE, error_buffer, ERROR_BUFFER_SIZE, 0, true, false,
};

FILE *stdout = &standard_output;
FILE *stderr = &standard_error;

int fputs(const char *text, FILE *stream)
{
    stream_put_text(stream, text);
    return stream->failed ? EOF : 0;
}

int fputc(int c, FILE *stream)
{
    stream_put_char(stream, static_cast<char>(c));
    return stream->failed ? EOF : static_cast<unsigned char>(c);
}

int fflush(FILE *stream)
{
    return stream_flush(stream) == 0 ? 0 : EOF;
}

