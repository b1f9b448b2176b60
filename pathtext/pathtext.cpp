#include <string.h>

#include "pathtext.h"

// Set by the Linux build, whose names are mostly UTF-8.
#ifndef TARVIK_UTF8_PATHS
#define TARVIK_UTF8_PATHS 0
#endif

bool is_lead_byte(unsigned char byte)
{
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Well-formed UTF-8: no overlong forms, surrogates or code points past
// U+10FFFF, so that only text meant as UTF-8 passes.
static bool is_valid_utf8(const char *text)
{
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    while (*s != '\0') {
        unsigned char byte = *s++;
        if (byte < 0x80)
            continue;
        int following;
        unsigned char low = 0x80, high = 0xBF; // the range of the byte after the first
        if (byte >= 0xC2 && byte <= 0xDF) {
            following = 1;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            following = 2;
            low = byte == 0xE0 ? 0xA0 : 0x80;
            high = byte == 0xED ? 0x9F : 0xBF;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            following = 3;
            low = byte == 0xF0 ? 0x90 : 0x80;
            high = byte == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        for (; following > 0; --following, low = 0x80, high = 0xBF) {
            if (*s < low || *s > high)
                return false;
            ++s;
        }
    }
    return true;
}

bool has_lead_bytes(const char *text)
{
    if (TARVIK_UTF8_PATHS && is_valid_utf8(text))
        return false;
    return true;
}

int char_length(const char *s, const char *end, bool lead_bytes)
{
    return lead_bytes && is_lead_byte(static_cast<unsigned char>(s[0])) && s + 1 < end ? 2 : 1;
}

bool has_wildcard(const char *pattern)
{
    return strchr(pattern, '*') != nullptr || strchr(pattern, '?') != nullptr;
}

char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

static bool is_separator(char c)
{
    return c == '/' || c == '\\' || c == ':';
}

// The length of the character at `s` in a text that ends at its terminator.
static int terminated_char_length(const char *s, bool lead_bytes)
{
    return char_length(s, s[1] != '\0' ? s + 2 : s + 1, lead_bytes);
}

int name_offset(const char *path)
{
    bool lead_bytes = has_lead_bytes(path);
    int offset = 0;
    for (int i = 0; path[i] != '\0'; i += terminated_char_length(path + i, lead_bytes)) {
        if (terminated_char_length(path + i, lead_bytes) == 1 && is_separator(path[i]))
            offset = i + 1;
    }
    return offset;
}

// Flips the case of letters from `first_letter` on ('A' or 'a'; 0 for none)
// and turns `separator` into `replacement`, in single-byte characters only.
static char *convert_path(char *path, char first_letter, char separator, char replacement)
{
    bool lead_bytes = has_lead_bytes(path);
    for (char *p = path; *p != '\0'; p += terminated_char_length(p, lead_bytes)) {
        if (terminated_char_length(p, lead_bytes) != 1)
            continue;
        if (first_letter != 0 && *p >= first_letter && *p <= first_letter + ('z' - 'a'))
            *p = static_cast<char>(*p ^ ('a' - 'A'));
        else if (*p == separator)
            *p = replacement;
    }
    return path;
}

char *normalize_path(char *path)
{
    return convert_path(path, 'A', '\\', '/');
}

char *slash_separators(char *path)
{
    return convert_path(path, 0, '\\', '/');
}

char *dos_style_path(char *path)
{
    return convert_path(path, 'a', '/', '\\');
}

static bool is_control(unsigned char byte)
{
    return byte < 0x20 || byte == 0x7F;
}

// Each control byte of `text`, and each byte of `marks`, as '?'.
static char *mask_bytes(char *text, const char *marks)
{
    for (char *p = text; *p != '\0'; ++p)
        if (is_control(static_cast<unsigned char>(*p)) || strchr(marks, *p) != nullptr)
            *p = '?';
    return text;
}

char *mask_controls(char *text)
{
    return mask_bytes(text, "");
}

char *mask_controls_and_nesting(char *text)
{
    return mask_bytes(text, ":{}");
}
