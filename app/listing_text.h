// Text as the listing prints it: styled by -t and -m, and on standard error
// masked where names may hold control bytes (NAMES_HOLD_CONTROLS).
#ifndef TARVIK_LISTING_TEXT_H
#define TARVIK_LISTING_TEXT_H

// Lower case unless -t keeps names as stored, then DOS's form with -m.
void style_text(char *text);

// `text` on standard error, its control bytes as '?', in pieces of any length.
void put_masked(const char *text);

#endif
