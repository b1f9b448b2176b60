// The DOS build's own <stddef.h>.
#ifndef TARVIK_DOS_STDDEF_H
#define TARVIK_DOS_STDDEF_H

typedef __SIZE_TYPE__ size_t;
typedef __PTRDIFF_TYPE__ ptrdiff_t;

#endif
