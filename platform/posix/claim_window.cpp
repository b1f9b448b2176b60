#include "claim_window.h"

static std::atomic<int> &state_of(ClaimWindow *window, unsigned long n)
{
    return window->states[n % READ_AHEAD_WINDOW];
}

// Looked at before the compare-and-swap, which takes the line for itself
// even when it fails.
static bool claim(std::atomic<int> &state, int from)
{
    return state.load(std::memory_order_relaxed) == from
        && state.compare_exchange_strong(from, CLAIMED);
}

void window_begin(ClaimWindow *window)
{
    // Before any worker can see the window (serving it takes the pool's
    // lock): plain stores, not a fenced one for each of the slots.
    for (std::atomic<int> &state : window->states)
        state.store(DONE, std::memory_order_relaxed);
    window->listed = window->taken = window->next_claim = 0;
}

int window_next_slot(const ClaimWindow *window)
{
    return static_cast<int>(window->listed % READ_AHEAD_WINDOW);
}

void window_publish(ClaimWindow *window, FileState state)
{
    state_of(window, window->listed) = state;
    ++window->listed;
}

int window_claim_for_worker(ClaimWindow *window, ClaimRun *run, bool shared,
                            unsigned long search_share, unsigned long run_length)
{
    for (;;) {
        while (run->next < run->end) {
            // The slot may hold a later file by now; whatever it holds, the
            // state decides, and claiming that one is as good.
            unsigned long n = run->next++;
            std::atomic<int> &state = state_of(window, n);
            if (claim(state, HANDED) || (shared && claim(state, LISTED)))
                return static_cast<int>(n % READ_AHEAD_WINDOW);
        }
        unsigned long cursor = window->next_claim;
        unsigned long lowest = window->taken + (shared ? search_share : 0);
        unsigned long n = cursor > lowest ? cursor : lowest;
        unsigned long listed = window->listed;
        if (n >= listed)
            return -1;
        unsigned long end = n + run_length < listed ? n + run_length : listed;
        if (window->next_claim.compare_exchange_weak(cursor, end)) {
            run->next = n;
            run->end = end;
        }
    }
}

TakeAnswer window_claim_next(ClaimWindow *window)
{
    if (window->taken == window->listed)
        return TAKE_EMPTY;
    std::atomic<int> &state = state_of(window, window->taken);
    if (claim(state, LISTED))
        return TAKE_CLAIMED_LISTED;
    if (claim(state, HANDED))
        return TAKE_CLAIMED_HANDED;
    return state == DONE ? TAKE_DONE : TAKE_WAIT;
}

int window_taken_slot(const ClaimWindow *window)
{
    return static_cast<int>(window->taken % READ_AHEAD_WINDOW);
}

void window_finish(ClaimWindow *window, int slot)
{
    window->states[slot] = DONE;
}

bool window_is_done(const ClaimWindow *window, int slot)
{
    return window->states[slot] == DONE;
}

void window_take(ClaimWindow *window)
{
    ++window->taken;
}

bool window_claim_file(ClaimWindow *window, unsigned long n)
{
    std::atomic<int> &state = state_of(window, n);
    return claim(state, LISTED) || claim(state, HANDED);
}
