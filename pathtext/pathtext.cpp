#include "pathtext.h"

bool is_lead_byte(unsigned char byte)
{
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

int char_length(const char *s, const char *end)
{
    return is_lead_byte(static_cast<unsigned char>(s[0])) && s + 1 < end ? 2 : 1;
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
static int terminated_char_length(const char *s)
{
    return char_length(s, s[1] != '\0' ? s + 2 : s + 1);
}

int name_offset(const char *path)
{
    int offset = 0;
    for (int i = 0; path[i] != '\0'; i += terminated_char_length(path + i)) {
        if (terminated_char_length(path + i) == 1 && is_separator(path[i]))
            offset = i + 1;
    }
    return offset;
}

// Flips the case of letters from `first_letter` on ('A' or 'a') and turns
// `separator` into `replacement`, in single-byte characters only.
static char *convert_path(char *path, char first_letter, char separator, char replacement)
{
    for (char *p = path; *p != '\0'; p += terminated_char_length(p)) {
        if (terminated_char_length(p) != 1)
            continue;
        if (*p >= first_letter && *p <= first_letter + ('z' - 'a'))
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

char *dos_style_path(char *path)
{
    return convert_path(path, 'a', '/', '\\');
}
