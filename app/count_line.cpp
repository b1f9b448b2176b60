#include <string.h>

#include "count_line.h"
#include "json_records.h"
#include "run_state.h"

enum { COUNT_LINE_CAPACITY = 128 };

// `value` in decimal at the end of `text`.
static void append_decimal(char *text, unsigned long value)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    char *end = text + strlen(text);
    while (count > 0)
        *end++ = digits[--count];
    *end = '\0';
}

void write_count_line()
{
    if (writes_json()) {
        write_json_count(match_count);
        return;
    }
    char text[COUNT_LINE_CAPACITY];
    strcpy(text, "\nThere ");
    if (match_count == 0) {
        strcat(text, "are no");
    } else if (match_count == 1) {
        strcat(text, "is 1");
    } else {
        strcat(text, "are ");
        append_decimal(text, static_cast<unsigned long>(match_count));
    }
    strcat(text, " (compack-ed or/and exe2com-ed) files");
    // The sentence has one text; a single file takes the singular by losing the 's'.
    if (match_count == 1)
        text[strlen(text) - 1] = '\0';
    strcat(text, ".\n");
    put_message(text);
}
