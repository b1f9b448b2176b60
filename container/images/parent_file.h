// Where the parent of a differencing disk image (a VHD's parent, a QCOW's
// backing file) is looked for: by the last component of the name the image
// stores, in the folder of the image's own file, never at a path the image
// chooses.
#ifndef TARVIK_PARENT_FILE_H
#define TARVIK_PARENT_FILE_H

#include <limits.h>

// The folder of the file open as `fd` into `folder`: false when the system
// does not tell it.
bool file_folder(int fd, char (&folder)[PATH_MAX]);

// The regular file named by the last component of `name` (after its last
// '/' or '\') in the folder of `child_fd`, opened for reading: its
// descriptor, or -1 when there is none (a FIFO or a device so named is
// never opened: it could wait).
int open_parent_file(int child_fd, const char *name);

#endif
