#include "utf8_model.h"

bool model_utf8(const unsigned char *text, size_t length)
{
    static const unsigned long LEAST[] = { 0, 0, 0x80, 0x800, 0x10000 };
    for (size_t i = 0; i < length;) {
        unsigned char first = text[i];
        size_t count = first < 0x80 ? 1 : first >> 5 == 6 ? 2 : first >> 4 == 14 ? 3
                     : first >> 3 == 30 ? 4 : 0;
        if (count == 0 || i + count > length)
            return false;
        unsigned long code = count == 1 ? first : first & (0x7F >> count);
        for (size_t k = 1; k < count; ++k) {
            if ((text[i + k] & 0xC0) != 0x80)
                return false;
            code = code << 6 | (text[i + k] & 0x3F);
        }
        if (code < LEAST[count] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += count;
    }
    return true;
}
