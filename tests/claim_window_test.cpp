// The claim protocol of the read-ahead driven step by step, with no threads:
// each step is one call, made in the orders that threads could make them,
// and a worker's view of whether the search shares its work may be one it
// read steps before, as a thread's can be.
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "claim_window.h"

namespace {

enum { SHARE = 8, RUN = 8, NO_SLOT = -1 };

// A worker in the model: the slot it holds, if any, its run of the cursor
// and the sharing it read last.
struct ModelWorker {
    int held = NO_SLOT;
    ClaimRun run = { 0, 0 };
    bool shared_seen = true;
};

// The search and its workers over one window, checking after each step
// that no file is held by two and that the search waits only for a file a
// worker holds.
struct Model {
    ClaimWindow window;
    std::vector<ModelWorker> workers;
    std::vector<int> claims_of_file; // by file number: claims made, by anyone
    bool sharing = true;
    unsigned long total;             // files the listing has
    unsigned long waits = 0;

    Model(int worker_count, unsigned long files) : workers(worker_count), total(files)
    {
        window_begin(&window);
    }

    unsigned long number_in(int slot) const
    {
        // The window holds files taken..listed-1, one per slot.
        for (unsigned long n = window.taken; n < window.listed; ++n)
            if (static_cast<int>(n % READ_AHEAD_WINDOW) == slot)
                return n;
        ADD_FAILURE() << "slot " << slot << " holds no file of the window";
        return 0;
    }

    void count_claim(int slot)
    {
        unsigned long n = number_in(slot);
        if (claims_of_file.size() <= n)
            claims_of_file.resize(n + 1);
        EXPECT_EQ(1, ++claims_of_file[n]) << "file " << n << " claimed twice";
    }

    bool can_publish() const
    {
        return window.listed < total && window.listed - window.taken < READ_AHEAD_WINDOW;
    }

    // As the search lists: while it shares, files go out listed; once it
    // has met the disk, the ones it cannot judge from the cache go out
    // handed and the rest judged.
    void publish(bool from_cache)
    {
        window_publish(&window, sharing ? LISTED : from_cache ? DONE : HANDED);
    }

    void worker_claims(ModelWorker &worker)
    {
        if (worker.held != NO_SLOT)
            return;
        worker.held = window_claim_for_worker(&window, &worker.run, worker.shared_seen,
                                              worker.shared_seen ? SHARE : 0, RUN);
        if (worker.held != NO_SLOT)
            count_claim(worker.held);
    }

    void worker_finishes(ModelWorker &worker)
    {
        if (worker.held == NO_SLOT)
            return;
        window_finish(&window, worker.held);
        worker.held = NO_SLOT;
    }

    bool held_by_a_worker(int slot) const
    {
        for (const ModelWorker &worker : workers)
            if (worker.held == slot)
                return true;
        return false;
    }

    // The search's take: a file it claims it judges at once; one a worker
    // holds it waits for, which must be a worker's of the model. True when
    // a file was taken.
    bool search_takes()
    {
        TakeAnswer answer = window_claim_next(&window);
        if (answer == TAKE_EMPTY)
            return false;
        int slot = window_taken_slot(&window);
        if (answer == TAKE_WAIT) {
            ++waits;
            EXPECT_TRUE(held_by_a_worker(slot))
                << "the search waits for file " << window.taken << ", which nobody holds";
            return false;
        }
        if (answer != TAKE_DONE) {
            count_claim(slot);
            window_finish(&window, slot);
        }
        window_take(&window);
        return true;
    }

    // Every worker finishes what it holds, and the search takes the rest:
    // it must come to the end without a wait that nobody answers.
    void drain()
    {
        for (ModelWorker &worker : workers)
            worker_finishes(worker);
        while (window.taken < total) {
            while (can_publish())
                publish(true);
            ASSERT_TRUE(search_takes()) << "stuck at file " << window.taken;
        }
    }
};

TEST(ClaimWindow, AFileHandedAfterAWorkerReadSharingIsTakenBackNotWaitedFor)
{
    // The order that once hung: a worker reads that the search shares, the
    // search then stops sharing and hands file 0 over, and the worker's
    // claim moves the cursor past the search's share; nothing moves it back.
    Model model(1, 40);
    ModelWorker &worker = model.workers[0];
    worker.shared_seen = true;
    model.sharing = false;
    model.publish(false); // file 0, handed
    for (int i = 1; i < 40; ++i)
        model.publish(false);
    model.worker_claims(worker); // stale: skips to beyond the share
    ASSERT_NE(NO_SLOT, worker.held);
    EXPECT_GE(model.number_in(worker.held), static_cast<unsigned long>(SHARE));
    EXPECT_GT(model.window.next_claim.load(), 0UL);
    // File 0 is below the cursor and nobody's: the search claims it itself.
    EXPECT_EQ(TAKE_CLAIMED_HANDED, window_claim_next(&model.window));
    model.count_claim(window_taken_slot(&model.window));
    window_finish(&model.window, window_taken_slot(&model.window));
    window_take(&model.window);
    model.drain();
    EXPECT_EQ(0UL, model.waits);
}

TEST(ClaimWindow, TheSearchWaitsOnlyForAFileAWorkerHolds)
{
    Model model(1, 3);
    model.sharing = false;
    model.workers[0].shared_seen = false;
    for (int i = 0; i < 3; ++i)
        model.publish(false);
    model.worker_claims(model.workers[0]); // file 0
    EXPECT_FALSE(model.search_takes());
    EXPECT_EQ(1UL, model.waits);
    model.worker_finishes(model.workers[0]);
    EXPECT_TRUE(model.search_takes());
    EXPECT_EQ(TAKE_CLAIMED_HANDED, window_claim_next(&model.window)) << "file 1, nobody's";
}

TEST(ClaimWindow, ListedFilesGoToWorkersOnlyBeyondTheSearchShareAndWhileShared)
{
    struct Case {
        bool shared;
        int listed;
        int expected; // the slot claimed, or NO_SLOT
    } cases[] = {
        { true, SHARE, NO_SLOT },   // all within the search's share
        { true, SHARE + 1, SHARE }, // the first beyond it
        { false, SHARE + 5, NO_SLOT }, // listed files are the search's alone
    };
    for (const Case &c : cases) {
        Model model(1, c.listed);
        for (int i = 0; i < c.listed; ++i)
            model.publish(true);
        ModelWorker &worker = model.workers[0];
        worker.shared_seen = c.shared;
        model.worker_claims(worker);
        EXPECT_EQ(c.expected, worker.held) << c.shared << " " << c.listed;
    }
}

TEST(ClaimWindow, AWorkersRunClaimsNothingTheSearchTookMeanwhile)
{
    Model model(1, 2 * READ_AHEAD_WINDOW);
    while (model.can_publish())
        model.publish(true);
    ModelWorker &worker = model.workers[0];
    model.worker_claims(worker); // its run: SHARE .. SHARE + RUN - 1
    model.worker_finishes(worker);
    // The search catches up with the run and takes its files itself.
    for (int i = 0; i < SHARE + RUN; ++i)
        if (!model.search_takes())
            break;
    while (model.can_publish())
        model.publish(true);
    model.worker_claims(worker); // the rest of its run: passed by, not claimed twice
    model.drain();
}

// Random orders of every step, several workers, sharing turned off at a
// random moment and each worker's view of it refreshed only now and then.
TEST(ClaimWindow, EveryOrderOfStepsEndsWithEachFileClaimedOnceAndNoUnansweredWait)
{
    std::mt19937 random(20270103);
    for (int schedule = 0; schedule < 3000; ++schedule) {
        Model model(1 + schedule % 4, 1 + random() % (3 * READ_AHEAD_WINDOW));
        for (int step = 0; step < 4000 && model.window.taken < model.total; ++step) {
            unsigned choice = random() % 10;
            ModelWorker &worker = model.workers[random() % model.workers.size()];
            if (choice < 3 && model.can_publish())
                model.publish(random() % 2 == 0);
            else if (choice < 5)
                model.worker_claims(worker);
            else if (choice < 7)
                model.worker_finishes(worker);
            else if (choice == 7)
                worker.shared_seen = model.sharing;
            else if (choice == 8 && random() % 50 == 0)
                model.sharing = false;
            else
                model.search_takes();
            if (::testing::Test::HasFailure())
                return;
        }
        model.drain();
        if (::testing::Test::HasFailure())
            return;
    }
}

} // namespace
