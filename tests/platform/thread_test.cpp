// Threads and the mutex/condition pair: a strict hand-off, turn by turn, in both directions.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/thread.h"

namespace {

// m guards turn and sum, and c announces each change of turn. The test owns both and destroys them
// after the join.
struct Baton {
    PlatMutex* m;
    PlatCond* c;
    int turn;  // odd: the worker's turn
    int rounds;
    long sum;
};

void worker(void* ctx) {
    Baton* b = (Baton*)ctx;
    // The lock is held through the whole loop; only the wait gives it up, which is when the other
    // side can take its turn.
    plat_mutex_lock(b->m);
    for (int r = 0; r < b->rounds; r++) {
        while (b->turn % 2 == 0) plat_cond_wait(b->c, b->m);
        // The worker sees just the odd turns 1, 3, ... 3999, so any turn taken out of order
        // changes the sum.
        b->sum += b->turn;
        b->turn++;
        plat_cond_broadcast(b->c);
    }
    plat_mutex_unlock(b->m);
}

TEST(PlatThread, HandOffTurnByTurnAndJoin) {
    // turn starts at 0, which is even, so the main thread moves first.
    Baton b{plat_mutex_create(), plat_cond_create(), 0, 2000, 0};
    ASSERT_NE(b.m, nullptr);
    ASSERT_NE(b.c, nullptr);
    PlatThread* t = plat_thread_start(worker, &b);
    ASSERT_NE(t, nullptr);
    plat_mutex_lock(b.m);
    for (int r = 0; r < b.rounds; r++) {
        while (b.turn % 2 == 1) plat_cond_wait(b.c, b.m);
        b.turn++;
        plat_cond_broadcast(b.c);
    }
    while (b.turn < 2 * b.rounds) plat_cond_wait(b.c, b.m);
    // The main thread's last step leaves turn at 3999. The wait above holds until the worker has
    // made it 4000.
    plat_mutex_unlock(b.m);
    EXPECT_TRUE(plat_thread_join(t));
    EXPECT_EQ(b.turn, 4000);
    EXPECT_EQ(b.sum, 2000L * 2000L);  // 1 + 3 + ... + 3999
    plat_cond_destroy(b.c);
    plat_mutex_destroy(b.m);
    EXPECT_FALSE(plat_thread_join(nullptr));
}

// The timed wait runs out after about its time, and a signal ends it early.
struct Flag {
    PlatMutex* m;
    PlatCond* c;
    bool set;
};

TEST(PlatThread, TimedWaitRunsOutOrEndsOnSignal) {
    Flag f{plat_mutex_create(), plat_cond_create(), false};
    ASSERT_TRUE(f.m && f.c);
    plat_mutex_lock(f.m);
    const auto t0 = std::chrono::steady_clock::now();
    // Nothing signals yet, so the wait has to report a timeout.
    EXPECT_FALSE(plat_cond_wait_ms(f.c, f.m, 50));
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, std::chrono::milliseconds(49));
    EXPECT_LT(waited, std::chrono::milliseconds(1000));
    plat_mutex_unlock(f.m);

    PlatThread* t = plat_thread_start(
        [](void* ctx) {
            Flag* g = (Flag*)ctx;
            plat_mutex_lock(g->m);
            // Set under the mutex, so the change cannot slip in between the waiter's test of the
            // flag and its wait.
            g->set = true;
            plat_cond_signal(g->c);
            plat_mutex_unlock(g->m);
        },
        &f);
    ASSERT_NE(t, nullptr);
    plat_mutex_lock(f.m);
    const auto t1 = std::chrono::steady_clock::now();
    while (!f.set) plat_cond_wait_ms(f.c, f.m, 10000);
    plat_mutex_unlock(f.m);
    // A wait that ran its full 10 seconds would break this 5 second bound, so passing means the
    // wait ended early or was not needed.
    EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::seconds(5));
    EXPECT_TRUE(plat_thread_join(t));
    plat_cond_destroy(f.c);
    plat_mutex_destroy(f.m);
}

}  // namespace
