// Reading ahead the files a search is about to return, so that a cold disk
// has many requests in flight instead of one.
//
// The search lists its matches into a window of at most READ_AHEAD_WINDOW
// files; worker threads open each one once, read its first byte and, when
// that is 0xE9, its length and its last READ_AHEAD_TAIL bytes, the very
// calls the plain open and test would make, and close it. The search hands
// the files out in the order it listed them, each only once its reads are
// done, and the core's open, reads and close of it are served from them.
// One search at a time reads ahead; with one CPU none does, and when no
// thread can be started the search reads each file itself.
#ifndef TARVIK_READ_AHEAD_H
#define TARVIK_READ_AHEAD_H

struct FindRecord;

enum {
    READ_AHEAD_WINDOW = 128,
    READ_AHEAD_TAIL = 256,
    READ_AHEAD_NONE = -2 // the file was not read ahead: open it plainly
};

// Lets the search in `record`, whose directory stream has just been opened,
// read ahead. False when it lists plainly instead.
bool read_ahead_begin(const FindRecord *record);

// Whether `record` is the search that reads ahead.
bool reads_ahead(const FindRecord *record);

// Whether the window wants another listed file now. It is filled in runs
// from half empty to full, so that the workers are woken once a run.
bool read_ahead_wants_more();

// Puts the file record->name, just listed, into the window.
void read_ahead_add(const FindRecord *record);

// The search's listing has no more matches.
void read_ahead_listing_ended();

// The next file of the window into record->name, once it has been read:
// true, or false when the window is empty and the listing has ended.
bool read_ahead_take(FindRecord *record);

// Ends the read-ahead of `record`, if it has one, once the workers have
// finished with its directory; files not yet read are dropped.
void read_ahead_end(const FindRecord *record);

// The file input of the file last taken from `found`: a handle (>= 0), -1
// when it could not be opened, or READ_AHEAD_NONE.
int read_ahead_open(const FindRecord *found);

// Whether `handle` came from read_ahead_open.
bool read_ahead_serves(int handle);

// The first byte as it was read: the count read (1, 0 at the end of the
// file), or -1.
int read_ahead_first_byte(unsigned char *buffer);

// The last `window` bytes of those read from the end, at most
// READ_AHEAD_TAIL: the count, or -1 when the tail could not be read.
int read_ahead_tail(unsigned char *buffer, int window);

#endif
