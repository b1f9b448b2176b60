// The search state of the Linux build.
#ifndef TARVIK_FIND_RECORD_H
#define TARVIK_FIND_RECORD_H

#include <dirent.h>
#include <stddef.h>
#include <sys/types.h>

#include "system_limits.h"

struct ContainerAhead;
struct FolderListing;
struct FolderQueue;
struct ReadAhead;

struct FindRecord {
    char name[NAME_CAPACITY];   // the match, as stored on disk
    bool searching;             // directory_fd is open
    bool folder_lent;           // directory_fd is a folder the case-blind lookups keep
                                // (nocase_lookup.h): theirs to close
    bool listing_failed;        // the listing ended in an error, not at its end
    bool in_tree;               // a search of a walk: the subfolders are noted too
    bool listed;                // the listing has been read to its end (or its error)
    bool folder_lost;           // the folder could not be opened again safely
    bool kind_unknown;          // the match listed last could not be told a file
                                // (ordinary_file_kind): it is reported unreadable
    int directory_fd;           // the searched folder
    DIR *directory_stream;      // its listing, which owns directory_fd; none for a plain name
    const char *name_pattern;   // the pattern's last component
    // A walk over a tree.
    FindRecord *parent;         // the search of the folder above, or nullptr at the top
    dev_t device;               // the folder's identity, taken when its descriptor
    ino_t inode;                // is closed to keep their number down
    char *subfolders;           // the names noted, each with its terminator
    size_t subfolders_length;
    size_t subfolders_capacity;
    size_t next_subfolder;      // offset into subfolders of the next one to give out
    size_t subfolders_given;    // how many of them have been given out
    FolderListing *listed_ahead; // this folder's listing made by a worker
                                // (folder_ahead.h), or nullptr
    FolderQueue *queued_ahead;  // the listings of its subfolders queued for
                                // the workers, or nullptr
    ReadAhead *read_ahead;      // this search's read-ahead (read_ahead.h), or nullptr
    ContainerAhead *walk_begun_ahead; // the match's container walk that a read-ahead
                                // worker began (container_ahead.h), or nullptr; the
                                // read-ahead's to release
};

// Whether the search `found` (or nullptr) judges its match itself: true
// with its mark in *mark, kept from the read-ahead or judged now from the
// folder the search holds open (read_ahead.cpp); false when the core is to
// open the file by its path.
bool found_mark(const FindRecord *found, int *mark);

#endif
