// Listing a folder for a search: the matches in folder order and, in a
// walk over a tree, the subfolders it will enter, noted on the way. The
// search lists with it, and so does a worker that lists a folder of a walk
// ahead of the search, so that both give the same entries.
#ifndef TARVIK_FOLDER_LISTING_H
#define TARVIK_FOLDER_LISTING_H

#include "find_record.h"

// The next match in directory order into record->name: true, or false at
// the end of the listing or when it fails (listing_failed), the entries
// before it given out all the same. A walk's search notes the subfolders on
// the way; with no name pattern it looks for nothing else.
bool list_next_match(FindRecord *record);

#endif
