// The names of one folder, read once and kept while lookups without regard
// to case go on hitting it: a run given thousands of paths in one folder
// reads that folder once, not once for each path. Only one folder's names
// are held at a time, so memory follows the largest folder, not the run.
#ifndef TARVIK_FOLDER_NAMES_H
#define TARVIK_FOLDER_NAMES_H

// Holds the names of the folder open as `folder_fd` (AT_FDCWD for the
// current one), reading it unless they are held already and the folder has
// not changed since. 0, or -1 with errno set (EACCES: it may not be read).
int hold_folder_names(int folder_fd);

// Among the held names, in folder order, the first entry equal to `name` but
// for ASCII case, or the next one after entry `after`: an index, or -1.
int first_entry_nocase(const char *name);
int next_entry_nocase(const char *name, int after);

const char *entry_name(int entry);
unsigned char entry_type(int entry); // the DT_ value readdir gave

#endif
