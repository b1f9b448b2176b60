// The DOS build's own <string.h>: the functions the tool uses, and those
// g++ may emit calls to.
#ifndef TARVIK_DOS_STRING_H
#define TARVIK_DOS_STRING_H

#include <stddef.h>

extern "C" {
size_t strlen(const char *s);
char *strcpy(char *target, const char *source);
char *strncpy(char *target, const char *source, size_t count);
char *strcat(char *target, const char *source);
int strcmp(const char *a, const char *b);
int strncmp(const char *a, const char *b, size_t count);
char *strchr(const char *s, int c);
char *strrchr(const char *s, int c);
char *strstr(const char *haystack, const char *needle);
void *memcpy(void *target, const void *source, size_t count);
void *memmove(void *target, const void *source, size_t count);
void *memset(void *target, int value, size_t count);
int memcmp(const void *a, const void *b, size_t count);
void *memchr(const void *s, int c, size_t count);
}

#endif
