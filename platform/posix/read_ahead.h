// Reading ahead the files a search returns, where that saves waiting.
//
// The search judges each file it lists itself, with opens and reads that
// take only what the caches hold: on a warm cache nothing is handed over. A
// file that would wait for the disk is handed to worker threads
// (worker_pool.h), and the search lists on, up to READ_AHEAD_WINDOW files
// ahead of the one it returns, so that a cold disk has many requests in
// flight. With CPUs to spare, workers also judge listed files from the far
// end of the window while the search judges them from the near end; a
// search that finds itself waiting for a worker that the system does not
// run stops sharing so. Files come back in listing order, each with its
// mark; who may work on which file is claim_window.h's protocol, under
// which the search never waits for a file that no worker holds. The window
// hangs off the find record (record->read_ahead); one search at a time has
// workers, and any other judges every file itself.
#ifndef TARVIK_READ_AHEAD_H
#define TARVIK_READ_AHEAD_H

#include "claim_window.h"

struct FindRecord;

// Lets the search in `record`, whose listing has just been opened, read
// ahead: record->read_ahead is set, or left nullptr when no memory is left
// for it (the search then lists plainly).
void read_ahead_begin(FindRecord *record);

// Whether the search should list another match before it returns one.
bool read_ahead_wants_more(FindRecord *record);

// Puts the match just listed into record->name into the window.
void read_ahead_add(FindRecord *record);

// The listing of `record` has no more matches.
void read_ahead_listing_ended(FindRecord *record);

// The next file of the window, in listing order, into record->name, its
// mark kept for found_mark (find_record.h) and the walk a worker began of
// it, if any, in record->walk_begun_ahead: true, or false when the window
// is empty.
bool read_ahead_take(FindRecord *record);

// Releases the read-ahead of `record`, if it has one, once no worker is
// left in it; files not yet returned are dropped.
void read_ahead_end(FindRecord *record);

#endif
