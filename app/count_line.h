// The count line that ends the default listing.
#ifndef TARVIK_COUNT_LINE_H
#define TARVIK_COUNT_LINE_H

// "There are N (compack-ed or/and exe2com-ed) files." on standard error,
// for match_count; with --json the count record instead.
void write_count_line();

#endif
