// The names of recently used folders, read once and kept while lookups
// without regard to case go on hitting them: a run given thousands of paths
// in a few folders reads each folder once, not once for each path. At most
// FOLDERS_HELD folders and, beyond the one in use, NAMES_HELD names in all
// are kept, the least recently used given up first, so memory follows the
// largest folders, not the run. A folder whose listing fails is not held.
#ifndef TARVIK_FOLDER_NAMES_H
#define TARVIK_FOLDER_NAMES_H

enum { FOLDERS_HELD = 8, NAMES_HELD = 200000 };

// Holds the names of the folder open as `folder_fd` (AT_FDCWD for the
// current one), reading it unless they are held already and the folder has
// not changed since, and makes them the ones the calls below answer from.
// 0, or -1 with errno set (EACCES: it may not be read; EIO: its listing
// failed midway).
int hold_folder_names(int folder_fd);

// One reading of a folder's names: a folder read again is another.
typedef unsigned long HeldNames;

// The names the calls below answer from, 0 when none.
HeldNames held_names_in_use();

// Makes the reading `names` the one the calls below answer from, as it was
// read, without looking at the folder: false when it is no longer held
// (given up, or the folder read again since).
bool use_held_names(HeldNames names);

// Among the names last held, in folder order, the first entry equal to
// `name` but for ASCII case, or the next one after entry `after`: an index,
// or -1.
int first_entry_nocase(const char *name);
int next_entry_nocase(const char *name, int after);

const char *entry_name(int entry);
unsigned char entry_type(int entry); // the DT_ value readdir gave

#endif
