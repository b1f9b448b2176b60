// Path text in the DOS code page, aware of double-byte characters.
//
// Bytes 0x81-0x9F and 0xE0-0xFC lead a double-byte character when another
// byte follows them; that second byte may look like '\' or a letter but is
// never converted or taken for a separator. Separators are '/', '\' and ':'.
// Where the system's names are UTF-8 (the Linux build), a text that is valid
// UTF-8 has no lead bytes: UTF-8 hides no ASCII byte inside a character, so
// it is safe byte by byte. Each text is judged whole, as one string.
// The conversions work in place and never change the length.
#ifndef TARVIK_PATHTEXT_H
#define TARVIK_PATHTEXT_H

// True for a byte that leads a double-byte character (if a byte follows it).
bool is_lead_byte(unsigned char byte);

// Whether the double-byte rule holds for the string `text`: always on DOS,
// and elsewhere unless the text is valid UTF-8.
bool has_lead_bytes(const char *text);

// Bytes in the character at `s` of a text that ends at `end`: 2 for a lead
// byte with another byte of the text after it, when the text has lead bytes;
// otherwise 1.
int char_length(const char *s, const char *end, bool lead_bytes);

// Whether a pattern holds DOS's wildcards, '*' or '?'.
bool has_wildcard(const char *pattern);

// Case covers the ASCII letters only; bytes from 0x80 up have none.
char ascii_lower(char c);

// Index just past the last separator, or 0 when there is none: the bytes
// before it are the directory part, the bytes from it on the name part.
int name_offset(const char *path);

// The tool's own form: ASCII letters to lower case, '\' to '/'.
char *normalize_path(char *path);

// Separators only, case kept: '\' to '/'.
char *slash_separators(char *path);

// The form DOS prints: ASCII letters to upper case, '/' to '\'.
char *dos_style_path(char *path);

// Each control byte of `text` (below 0x20, and 0x7F), which would move a
// terminal's cursor or end a line, as '?': one printed line is one name.
// Byte by byte, unlike the conversions above: a byte that follows a lead
// byte is masked too, since a terminal or a script reads the line as bytes.
char *mask_controls(char *text);

// The same, and each ':', '{' and '}' as '?' too: in a path inside a
// container ("disk.vhd{c:/games/a.zip:x.com}") they would read as nesting.
char *mask_controls_and_nesting(char *text);

#endif
