#include "command_tail.h"

static bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

int split_command_tail(char *tail, char **words, int max_words)
{
    int count = 0;
    char *read = tail;
    while (count < max_words) {
        while (is_blank(*read))
            ++read;
        if (*read == '\0')
            break;
        // Quotes are dropped, so the word is written over the tail behind
        // the read position.
        char *write = read;
        words[count++] = write;
        bool quoted = false;
        while (*read != '\0' && (quoted || !is_blank(*read))) {
            if (*read == '"')
                quoted = !quoted;
            else
                *write++ = *read;
            ++read;
        }
        bool at_end = *read == '\0';
        *write = '\0';
        if (at_end)
            break;
        ++read;
    }
    return count;
}
