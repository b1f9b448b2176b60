/*
 * Styles a path in place by the run's flags, and masks text for standard error in a bounded copy,
 * leaving the caller's text unchanged.
 */
#include <string.h>

#include "listing_text.h"
#include "pathtext.h"
#include "run_state.h"

void style_text(char *text)
{
    if (!(run_flags & OPT_STORED_NAMES))
        normalize_path(text);
    if (run_flags & OPT_DOS_NAMES)
        dos_style_path(text);
}

void put_masked(const char *text)
{
    if (!NAMES_HOLD_CONTROLS) {
        put_message(text);
        return;
    }
    char piece[128];
    for (size_t length = strlen(text); length > 0;) {
        // 200 bytes go out as 127 and then 73.
        size_t count = length < sizeof piece - 1 ? length : sizeof piece - 1;
        memcpy(piece, text, count);
        piece[count] = '\0';
        mask_controls(piece);
        put_message(piece);
        text += count;
        length -= count;
    }
}
