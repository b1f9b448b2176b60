// The folders of an ISO 9660 volume as libarchive names them, kept as it
// shows them (each before what it holds), to tell a '/' inside a Rock
// Ridge or Joliet name from one between folders: libarchive joins the
// names of each level with '/', and a name may hold one of its own. A file
// "a/b.com" lies in a folder "a" only when there is one. Kept as hashes of
// the paths, for as many folders as FOLDER_PATHS_MAX; past that, every '/'
// counts as between folders, as it did before the folders were looked at.
#ifndef TARVIK_FOLDER_PATHS_H
#define TARVIK_FOLDER_PATHS_H

#include <stddef.h>
#include <stdint.h>

enum { FOLDER_PATHS_MAX = 1 << 16 };

struct FolderPaths {
    uint64_t *slots; // open addressing; 0 is an empty slot
    size_t capacity; // a power of two, at least twice `count`
    size_t count;
    bool overflowed; // more folders than FOLDER_PATHS_MAX, or no memory for them
};

// Adds the folder `path` ("." is the root, which holds no names to tell apart).
void folder_paths_add(FolderPaths *folders, const char *path);

// Into `bits` (name_slashes.h), which '/' of the file `path` lie inside one
// name: those whose path before them is no folder of the volume. None for
// a path longer than an event holds (it is reported too long in any
// case), or once `folders` overflowed.
void folder_paths_mark(const FolderPaths *folders, const char *path, unsigned char *bits);

void folder_paths_free(FolderPaths *folders);

#endif
