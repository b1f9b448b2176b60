// Names that images store in UTF-16 (VFAT long names, a VHD's parent) as
// UTF-8 text.
#ifndef TARVIK_UTF16_TEXT_H
#define TARVIK_UTF16_TEXT_H

#include <stddef.h>
#include <stdint.h>

// The `count` units as UTF-8 into `text` (room for 3 bytes a unit and a
// NUL): its length, or 0 when there are none or a surrogate has no pair.
size_t utf8_of_utf16(const uint16_t *units, size_t count, char *text);

#endif
