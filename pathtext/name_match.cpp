#include <string.h>

#include "name_match.h"
#include "pathtext.h"

// Compares the characters at `a` and `b`, each `length` bytes long.
static bool chars_equal(const char *a, const char *b, int length)
{
    return length == 2 ? a[0] == b[0] && a[1] == b[1] : ascii_lower(a[0]) == ascii_lower(b[0]);
}

// Each of the two texts keeps the double-byte rule of its whole string.
struct TextRules {
    bool pattern_lead_bytes;
    bool name_lead_bytes;
};

static bool field_matches(const char *pattern, const char *pattern_end,
                          const char *name, const char *name_end, TextRules rules)
{
    while (pattern < pattern_end) {
        if (*pattern == '*')
            return true;
        if (*pattern == '?') {
            if (name < name_end)
                name += char_length(name, name_end, rules.name_lead_bytes);
            ++pattern;
            continue;
        }
        int length = char_length(pattern, pattern_end, rules.pattern_lead_bytes);
        if (name >= name_end || char_length(name, name_end, rules.name_lead_bytes) != length
            || !chars_equal(pattern, name, length))
            return false;
        pattern += length;
        name += length;
    }
    return name == name_end;
}

// The '.' that starts the extension field, or the terminator when none.
static const char *extension_dot(const char *s)
{
    const char *dot = strrchr(s, '.');
    return dot != nullptr ? dot : s + strlen(s);
}

static const char *extension_start(const char *dot)
{
    return *dot == '.' ? dot + 1 : dot;
}

bool dos_name_matches(const char *pattern, const char *name)
{
    const char *pattern_dot = extension_dot(pattern);
    const char *name_dot = extension_dot(name);
    const char *pattern_extension = extension_start(pattern_dot);
    const char *name_extension = extension_start(name_dot);
    TextRules rules = { has_lead_bytes(pattern), has_lead_bytes(name) };
    return field_matches(pattern, pattern_dot, name, name_dot, rules)
        && field_matches(pattern_extension, pattern_extension + strlen(pattern_extension),
                         name_extension, name_extension + strlen(name_extension), rules);
}

bool names_equal_nocase(const char *a, const char *b)
{
    const char *a_end = a + strlen(a);
    const char *b_end = b + strlen(b);
    bool a_lead_bytes = has_lead_bytes(a);
    bool b_lead_bytes = has_lead_bytes(b);
    while (a < a_end && b < b_end) {
        int length = char_length(a, a_end, a_lead_bytes);
        if (char_length(b, b_end, b_lead_bytes) != length || !chars_equal(a, b, length))
            return false;
        a += length;
        b += length;
    }
    return a == a_end && b == b_end;
}
