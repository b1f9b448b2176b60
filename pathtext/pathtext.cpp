#include "pathtext.h"

bool is_lead_byte(unsigned char byte)
{
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Length in bytes of the character at `s`: 2 for a lead byte with a byte
// after it, otherwise 1 (a lone lead byte before the terminator stands alone).
static int char_length(const char *s)
{
    return is_lead_byte(static_cast<unsigned char>(s[0])) && s[1] != '\0' ? 2 : 1;
}

static bool is_separator(char c)
{
    return c == '/' || c == '\\' || c == ':';
}

int name_offset(const char *path)
{
    int offset = 0;
    for (int i = 0; path[i] != '\0'; i += char_length(path + i)) {
        if (char_length(path + i) == 1 && is_separator(path[i]))
            offset = i + 1;
    }
    return offset;
}

// Flips the case of letters from `first_letter` on ('A' or 'a'; 0 for none)
// and turns `separator` into `replacement`, in single-byte characters only.
static char *convert_path(char *path, char first_letter, char separator, char replacement)
{
    for (char *p = path; *p != '\0'; p += char_length(p)) {
        if (char_length(p) != 1)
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
