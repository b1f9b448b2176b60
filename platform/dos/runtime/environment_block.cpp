#include <string.h>

#include "environment_block.h"

size_t environment_strings_size(const char *block, size_t size)
{
    // An empty block is the closing empty string alone.
    if (size >= 1 && block[0] == '\0')
        return 1;
    for (size_t i = 1; i < size; ++i) {
        if (block[i] == '\0' && block[i - 1] == '\0')
            return i + 1;
    }
    return 0;
}

const char *find_environment_value(const char *block, const char *name)
{
    size_t name_length = strlen(name);
    for (const char *entry = block; *entry != '\0'; entry += strlen(entry) + 1) {
        if (strncmp(entry, name, name_length) == 0 && entry[name_length] == '=')
            return entry + name_length + 1;
    }
    return nullptr;
}

enum { PATH_COUNT_SIZE = 2 }; // the word before the program path

const char *environment_program_path(const char *block, size_t size)
{
    size_t strings = environment_strings_size(block, size);
    if (strings == 0 || size < strings + PATH_COUNT_SIZE)
        return nullptr;
    const char *path = block + strings + PATH_COUNT_SIZE;
    size_t room = size - strings - PATH_COUNT_SIZE;
    return memchr(path, '\0', room) != nullptr ? path : nullptr;
}
