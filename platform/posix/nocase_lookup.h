// Finding paths whatever the case of their stored names, as DOS does.
//
// Each component is taken by its exact name when that exists, otherwise by
// the first entry in directory order that is equal but for ASCII case.
#ifndef TARVIK_NOCASE_LOOKUP_H
#define TARVIK_NOCASE_LOOKUP_H

// Opens the directory named by `directory` (a directory part: empty for the
// current directory, "/" for the root, "a/b/" and the like). A descriptor,
// or -1 with errno set.
int open_directory_nocase(const char *directory);

// Opens `path` with open(2) `flags`. -1 with errno set on failure.
int open_nocase(const char *path, int flags);

// The search just returned `stored_name` from the directory open as `dir_fd`
// and named `directory`: opening it next must not scan that directory again.
void remember_match(int dir_fd, const char *directory, const char *stored_name);
void forget_match();

#endif
