// The argument words of a DOS command tail.
//
// Portable. Blanks and tabs separate words; a double-quoted group is part of
// one word, blanks and all, without its quotes; an unclosed quote runs to
// the end of the tail.
#ifndef TARVIK_COMMAND_TAIL_H
#define TARVIK_COMMAND_TAIL_H

// Splits the NUL-terminated `tail` in place into at most `max_words` words,
// stored from `words[0]`: the number of words.
int split_command_tail(char *tail, char **words, int max_words);

#endif
