#include <string.h>

size_t strlen(const char *s)
{
    const char *end = s;
    while (*end != '\0')
        ++end;
    return static_cast<size_t>(end - s);
}

char *strcpy(char *target, const char *source)
{
    char *out = target;
    while ((*out++ = *source++) != '\0') {
    }
    return target;
}

// Past the source's end, its terminator again and again.
char *strncpy(char *target, const char *source, size_t count)
{
    for (char *out = target; count > 0; --count) {
        *out++ = *source;
        if (*source != '\0')
            ++source;
    }
    return target;
}

char *strcat(char *target, const char *source)
{
    strcpy(target + strlen(target), source);
    return target;
}

int strcmp(const char *a, const char *b)
{
    return strncmp(a, b, static_cast<size_t>(-1));
}

int strncmp(const char *a, const char *b, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x != y || x == '\0')
            return x - y;
    }
    return 0;
}

char *strchr(const char *s, int c)
{
    for (;; ++s) {
        if (*s == static_cast<char>(c))
            return const_cast<char *>(s);
        if (*s == '\0')
            return nullptr;
    }
}

char *strrchr(const char *s, int c)
{
    const char *found = nullptr;
    for (;; ++s) {
        if (*s == static_cast<char>(c))
            found = s;
        if (*s == '\0')
            return const_cast<char *>(found);
    }
}

char *strstr(const char *haystack, const char *needle)
{
    for (const char *p = haystack;; ++p) {
        const char *a = p;
        const char *b = needle;
        while (*b != '\0' && *a == *b) {
            ++a;
            ++b;
        }
        if (*b == '\0')
            return const_cast<char *>(p);
        if (*p == '\0')
            return nullptr;
    }
}

// DS = ES, and the direction flag is clear from the start on: one string
// instruction, which counts in CX and steps SI and DI.
void *memcpy(void *target, const void *source, size_t count)
{
    void *out = target;
    asm volatile("rep movsb" : "+D"(out), "+S"(source), "+c"(count) : : "memory");
    return target;
}

void *memmove(void *target, const void *source, size_t count)
{
    char *out = static_cast<char *>(target);
    const char *in = static_cast<const char *>(source);
    if (out <= in)
        return memcpy(target, source, count);
    while (count-- > 0)
        out[count] = in[count];
    return target;
}

void *memset(void *target, int value, size_t count)
{
    void *out = target;
    asm volatile("rep stosb" : "+D"(out), "+c"(count) : "a"(value) : "memory");
    return target;
}

int memcmp(const void *a, const void *b, size_t count)
{
    const unsigned char *x = static_cast<const unsigned char *>(a);
    const unsigned char *y = static_cast<const unsigned char *>(b);
    for (size_t i = 0; i < count; ++i) {
        if (x[i] != y[i])
            return x[i] - y[i];
    }
    return 0;
}

void *memchr(const void *s, int c, size_t count)
{
    const unsigned char *p = static_cast<const unsigned char *>(s);
    for (size_t i = 0; i < count; ++i) {
        if (p[i] == static_cast<unsigned char>(c))
            return const_cast<unsigned char *>(p + i);
    }
    return nullptr;
}
