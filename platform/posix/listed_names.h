// Which files the Linux listing returns: those whose names the search's
// pattern matches and, once a caller has asked for more (the search of
// containers, with -a), those whose names its test accepts, whatever the
// pattern.
#ifndef TARVIK_LISTED_NAMES_H
#define TARVIK_LISTED_NAMES_H

typedef bool NameTest(const char *name);

// From now on every listing also returns the files whose names
// `also_listed` accepts.
void list_names_too(NameTest *also_listed);

// Whether the listing of a search for `name_pattern` returns a file `name`.
bool is_listed_name(const char *name_pattern, const char *name);

#endif
