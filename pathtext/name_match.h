// DOS name matching for names of any length, as the Linux build needs it.
//
// A name splits at its last '.' into a name field and an extension field.
// Fields compare separately: ASCII letters without regard to case, double-
// byte characters byte for byte; the pattern and the name each follow the
// double-byte rule of pathtext as whole strings, so in valid UTF-8 every byte
// is a character of its own. '?' matches one character or the end of the
// field; '*' matches the rest of the field and what follows it is ignored.
// Unlike DOS, fields are not cut to 8.3: long names compare whole.
#ifndef TARVIK_NAME_MATCH_H
#define TARVIK_NAME_MATCH_H

bool dos_name_matches(const char *pattern, const char *name);

// Equal but for the case of ASCII letters; no wildcards.
bool names_equal_nocase(const char *a, const char *b);

#endif
