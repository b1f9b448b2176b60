// The folders of a walk over a tree (-s) listed ahead by the read-ahead
// workers, so that the search, which visits them one after another, finds
// them listed and their files judged.
//
// Once a folder of the walk is listed, the subfolders it will enter are
// queued, up to FOLDERS_AHEAD_MAX at once, the first to be entered on top.
// A worker takes one, lists it as the search would (folder_listing.h) and
// judges its matches, keeping their names and marks and the subfolders. The
// search, which enters each folder by opening it itself as always, takes
// that listing only when it is of that very folder (its device and inode)
// and was read whole without error; otherwise it lists the folder itself,
// as it does one that no worker has begun (taken back off the stack). A job
// a worker has taken is finished by it without waiting for the search, so
// the search waits only for a listing that a worker is making. Output is
// the same whoever listed.
#ifndef TARVIK_FOLDER_AHEAD_H
#define TARVIK_FOLDER_AHEAD_H

#include "find_record.h"

enum {
    FOLDERS_AHEAD_MAX = 256,
    FOLDER_AHEAD_BYTES = 64 * 1024 // of names in one listing made ahead; a folder
                                   // with more is listed by the search
};

// Queues the subfolders that `record`, a walk's search for a pattern with
// wildcards whose listing is complete, will enter, as far as room is left.
// Once for each search; nothing on one CPU, or with -a.
void queue_subfolders(FindRecord *record);

// For the search `record` of the subfolder of `parent` given out last,
// open as record->directory_fd: takes its listing made ahead (the matches
// in record->listed_ahead, the subfolders in record->subfolders, the
// listing complete): true, or false when the search is to list it itself.
bool take_listing_ahead(FindRecord *parent, FindRecord *record);

// The next match of the listing made ahead into record->name: false at
// its end.
bool next_listed_ahead(FindRecord *record);

// The mark of the match that next_listed_ahead gave last.
int listed_ahead_mark(const FindRecord *record);

// Drops the jobs that `record` queued, once no worker is left in them, and
// its listing made ahead: before its folder's descriptor is closed, which
// the workers may be listing its subfolders through.
void drop_folders_ahead(FindRecord *record);

#endif
