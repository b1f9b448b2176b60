// Text output streams over DOS handles: "\n" goes out as CR LF.
//
// Portable: the bytes leave through each stream's own writer, which the DOS
// build points at function 40h and a test at a fake.
#ifndef TARVIK_TEXT_STREAM_H
#define TARVIK_TEXT_STREAM_H

// Writes `count` bytes to `handle`: the number written, or -1 on failure.
typedef int (*HandleWriter)(int handle, const char *bytes, int count);

struct TextStream {
    HandleWriter write;   // where its bytes go: the system's handles, or a test's fake
    int handle;
    char *buffer;
    int capacity;         // bytes the buffer holds before it is written
    int count;            // bytes waiting in the buffer
    bool write_each_call; // unbuffered: written at the end of every call
    bool failed;          // a write failed or fell short; sticky
};

// Writes what waits in the buffer. 0, or -1 when this or an earlier write
// failed; the bytes of a failed write are dropped.
int stream_flush(TextStream *stream);

void stream_put_text(TextStream *stream, const char *text);
void stream_put_char(TextStream *stream, char c);

#endif
