#include <string.h>

#include "count_line.h"
#include "json_records.h"
#include "run_state.h"

// The sentence after its number, one text: a single file takes the
// singular by losing the 's'.
static const char COUNT_TAIL[] = " (compack-ed or/and exe2com-ed) files.\n";
enum {
    NUMBER_ROOM = sizeof "\nThere are " - 1 + 20, // the words before and the longest number
    COUNT_LINE_CAPACITY = NUMBER_ROOM + sizeof COUNT_TAIL
};

void write_count_line()
{
    if (writes_json()) {
        write_json_count(match_count);
        return;
    }
    // Written from the number backwards: its digits, then the words before.
    char text[COUNT_LINE_CAPACITY];
    char *start = text + NUMBER_ROOM;
    strcpy(start, COUNT_TAIL);
    unsigned long count = static_cast<unsigned long>(match_count);
    if (count == 1)
        strcpy(start + sizeof COUNT_TAIL - sizeof "s.\n", ".\n");
    if (count == 0) {
        *--start = 'o';
        *--start = 'n';
    }
    for (; count != 0; count /= 10)
        *--start = static_cast<char>('0' + count % 10);
    static const char BEFORE[] = "\nThere are ";
    size_t length = sizeof BEFORE - 1;
    if (match_count == 1) {
        memcpy(start -= 3, "is ", 3);
        length = sizeof "\nThere " - 1;
    }
    put_message(static_cast<char *>(memcpy(start - length, BEFORE, length)));
}
