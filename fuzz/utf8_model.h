// A plain model of well-formed UTF-8, for the targets that model path text.
#ifndef TARVIK_UTF8_MODEL_H
#define TARVIK_UTF8_MODEL_H

#include <stddef.h>

// Judged by decoding: every sequence gives a code point that needs exactly
// its length, below U+110000 and no surrogate.
bool model_utf8(const unsigned char *text, size_t length);

#endif
