#include "utf16_text.h"

size_t utf8_of_utf16(const uint16_t *units, size_t count, char *text)
{
    size_t length = 0;
    for (size_t i = 0; i < count; ++i) {
        uint32_t unit = units[i];
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return 0;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            uint32_t low = i + 1 < count ? units[i + 1] : 0;
            if (low < 0xDC00 || low > 0xDFFF)
                return 0;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        }
        if (unit < 0x80) {
            text[length++] = static_cast<char>(unit);
        } else if (unit < 0x800) {
            text[length++] = static_cast<char>(0xC0 | unit >> 6);
            text[length++] = static_cast<char>(0x80 | (unit & 0x3F));
        } else if (unit < 0x10000) {
            text[length++] = static_cast<char>(0xE0 | unit >> 12);
            text[length++] = static_cast<char>(0x80 | (unit >> 6 & 0x3F));
            text[length++] = static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            text[length++] = static_cast<char>(0xF0 | unit >> 18);
            text[length++] = static_cast<char>(0x80 | (unit >> 12 & 0x3F));
            text[length++] = static_cast<char>(0x80 | (unit >> 6 & 0x3F));
            text[length++] = static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    text[length] = '\0';
    return length;
}
