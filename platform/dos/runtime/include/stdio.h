// The DOS build's own <stdio.h>: text output on standard output and
// standard error, "\n" written as CR LF.
#ifndef TARVIK_DOS_STDIO_H
#define TARVIK_DOS_STDIO_H

#include <stddef.h>

#include "text_stream.h"

typedef TextStream FILE;

#define EOF (-1)

extern "C" {
extern FILE *stdout;
extern FILE *stderr;

int fputs(const char *text, FILE *stream);
int fputc(int c, FILE *stream);
// 0, or EOF when a write of the stream failed or fell short.
int fflush(FILE *stream);
}

// Inline: a test of one flag, after each report line.
inline int ferror(FILE *stream)
{
    return stream->failed ? 1 : 0;
}

#endif
