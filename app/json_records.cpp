#include <stdio.h>
#include <string.h>

#include "json_records.h"
#include "mark_names.h"

#define MARK_JSON_NAME(mark, label, json_name) json_name,
static const char *const MARK_NAMES[] = { MARK_NAME_ROWS(MARK_JSON_NAME) };
static_assert(sizeof MARK_NAMES / sizeof MARK_NAMES[0] == MARK_BOTH + 1,
              "one name for each mark, indexed by StubMark");

// The length of the valid UTF-8 sequence at `s` (of the `left` bytes that
// remain), or 0 when its first byte starts none: no overlong forms, no
// surrogates, nothing past U+10FFFF.
static int utf8_sequence_length(const unsigned char *s, size_t left)
{
    unsigned char lead = s[0];
    int length;
    unsigned char low = 0x80, high = 0xBF; // the second byte's range
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (left < static_cast<size_t>(length) || s[1] < low || s[1] > high)
        return 0;
    for (int i = 2; i < length; ++i)
        if (s[i] < 0x80 || s[i] > 0xBF)
            return 0;
    return length;
}

size_t write_json_text(const char *text, size_t length, bool last)
{
    static const char HEX[] = "0123456789abcdef";
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    size_t left = length;
    while (left > 0) {
        // A sequence is at most 4 bytes: one that may go on past the piece waits for the next.
        if (!last && left < 4 && s[0] >= 0x80)
            break;
        int sequence = utf8_sequence_length(s, left);
        if (sequence == 0) {
            printf("\\udc%c%c", HEX[s[0] >> 4], HEX[s[0] & 0x0F]);
            sequence = 1;
        } else if (s[0] == '"' || s[0] == '\\') {
            printf("\\%c", s[0]);
        } else if (s[0] < 0x20) {
            printf("\\u00%c%c", HEX[s[0] >> 4], HEX[s[0] & 0x0F]);
        } else {
            fwrite(s, 1, static_cast<size_t>(sequence), stdout);
        }
        s += sequence;
        left -= static_cast<size_t>(sequence);
    }
    return length - left;
}

static void write_json_string(const char *text)
{
    putchar('"');
    write_json_text(text, strlen(text), true);
    putchar('"');
}

void write_json_record(const JsonRecord &record)
{
    fputs("{\"path\": ", stdout);
    write_json_string(record.path);
    if (record.level_count > 0) {
        fputs(", \"entry\": [", stdout);
        for (int i = 0; i < record.level_count; ++i) {
            if (i > 0)
                fputs(", ", stdout);
            write_json_string(record.levels[i]);
        }
        putchar(']');
    }
    if (record.error != nullptr) {
        fputs(", \"error\": ", stdout);
        write_json_string(record.error);
    } else {
        printf(", \"mark\": \"%s\"", MARK_NAMES[record.mark]);
        if (record.size >= 0)
            printf(", \"size\": %lld", record.size);
    }
    fputs("}\n", stdout);
}

void begin_json_error_record()
{
    fputs("{\"path\": \"", stdout);
}

void end_json_error_record(const char *error)
{
    fputs("\", \"error\": ", stdout);
    write_json_string(error);
    fputs("}\n", stdout);
}

void write_json_count(long count)
{
    printf("{\"count\": %ld}\n", count);
}
