#include "text_stream.h"

int stream_flush(TextStream *stream)
{
    if (stream->count > 0) {
        int written = stream->write(stream->handle, stream->buffer, stream->count);
        if (written != stream->count)
            stream->failed = true;
        stream->count = 0;
    }
    return stream->failed ? -1 : 0;
}

static void append_byte(TextStream *stream, char byte)
{
    stream->buffer[stream->count++] = byte;
    if (stream->count == stream->capacity)
        stream_flush(stream);
}

static void append_char(TextStream *stream, char c)
{
    if (c == '\n')
        append_byte(stream, '\r');
    append_byte(stream, c);
}

void stream_put_text(TextStream *stream, const char *text)
{
    for (const char *p = text; *p != '\0'; ++p)
        append_char(stream, *p);
    if (stream->write_each_call)
        stream_flush(stream);
}

void stream_put_char(TextStream *stream, char c)
{
    append_char(stream, c);
    if (stream->write_each_call)
        stream_flush(stream);
}
