// The window of the read-ahead as claims see it: the files a search has
// listed and not yet returned, numbered in listing order, each with the
// state that says who may work on it. This unit holds the protocol alone,
// with no files, reads or threads, so that its orders of steps can be
// driven one by one.
//
// The invariant that makes the search always progress:
//   a file is claimed by exactly one thread, the one whose compare-and-swap
//   moved it from LISTED or HANDED to CLAIMED; that thread finishes it
//   (DONE) without waiting for the search; and the search, when it comes to
//   a file that no worker has claimed, claims it itself.
// So the search only ever waits for a file that a worker holds and is
// finishing. The workers' cursor is a hint that keeps their claims O(1): a
// file it passes by is left to the search, which costs speed, never
// progress.
#ifndef TARVIK_CLAIM_WINDOW_H
#define TARVIK_CLAIM_WINDOW_H

#include <atomic>

enum { READ_AHEAD_WINDOW = 256 };

// LISTED: workers may take it while the search shares its work. HANDED: it
// would wait for the disk; any worker may take it. CLAIMED: one thread works
// on it. DONE: its answer is in; a slot not in the window is DONE too.
enum FileState { LISTED, HANDED, CLAIMED, DONE };

// Files below `listed` are in the window, those below `taken` returned;
// file n lives in slot n % READ_AHEAD_WINDOW. The search alone moves
// `listed` and `taken`; `next_claim` is the workers' cursor.
// The counters each on a cache line of its own: the search writes `listed`
// and `taken` as the workers move the cursor, and lines shared would be
// bounced between the CPUs at every step. The states stay packed: a worker
// claims a run of neighbours, and a search of a few files touches a line or
// two, not one for each slot.
enum { CACHE_LINE = 64 };
struct ClaimWindow {
    std::atomic<int> states[READ_AHEAD_WINDOW];
    alignas(CACHE_LINE) std::atomic<unsigned long> listed;
    alignas(CACHE_LINE) std::atomic<unsigned long> taken;
    alignas(CACHE_LINE) std::atomic<unsigned long> next_claim;
};

void window_begin(ClaimWindow *window);

// The slot of the file the search lists next, not yet in the window: the
// search fills its data, then publishes it.
int window_next_slot(const ClaimWindow *window);

// Puts the file of window_next_slot into the window as `state` (LISTED,
// HANDED, or DONE when the search has judged it already).
void window_publish(ClaimWindow *window, FileState state);

// The files that the cursor has passed for one worker, which it has still
// to try, one at a time: a run of them costs one move of the cursor.
struct ClaimRun {
    unsigned long next, end;
};

// For a worker: claims a HANDED file, or with `shared` a LISTED one beyond
// the `search_share` files that the search returns next, from its `run`
// and then from the cursor, which it moves `run_length` files at a time.
// The slot claimed, or -1 when none is found.
int window_claim_for_worker(ClaimWindow *window, ClaimRun *run, bool shared,
                            unsigned long search_share, unsigned long run_length);

// The search's claim of the file it returns next (number `taken`).
enum TakeAnswer {
    TAKE_EMPTY,          // the window holds no file
    TAKE_DONE,           // judged already
    TAKE_WAIT,           // a worker holds it: it will be DONE
    TAKE_CLAIMED_LISTED, // the search claimed it, as it was listed
    TAKE_CLAIMED_HANDED  // the search claimed it back from the workers
};
TakeAnswer window_claim_next(ClaimWindow *window);

// The slot of the file the search returns next.
int window_taken_slot(const ClaimWindow *window);

// Its claimer is done with the file in `slot`.
void window_finish(ClaimWindow *window, int slot);

bool window_is_done(const ClaimWindow *window, int slot);

// The search has returned its next file, which is DONE.
void window_take(ClaimWindow *window);

// Claims, for the search, the file `n` (at or above `taken`, below
// `listed`) that no worker holds: whether it did.
bool window_claim_file(ClaimWindow *window, unsigned long n);

#endif
