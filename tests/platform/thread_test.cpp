// Threads and the mutex/condition pair: a strict hand-off, turn by turn, in both directions.
#include <gtest/gtest.h>

#include "platform/thread.h"

namespace {

struct Baton {
    PlatMutex* m;
    PlatCond* c;
    int turn;  // odd: the worker's turn
    int rounds;
    long sum;
};

void worker(void* ctx) {
    Baton* b = (Baton*)ctx;
    plat_mutex_lock(b->m);
    for (int r = 0; r < b->rounds; r++) {
        while (b->turn % 2 == 0) plat_cond_wait(b->c, b->m);
        b->sum += b->turn;
        b->turn++;
        plat_cond_broadcast(b->c);
    }
    plat_mutex_unlock(b->m);
}

TEST(PlatThread, HandOffTurnByTurnAndJoin) {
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
    plat_mutex_unlock(b.m);
    EXPECT_TRUE(plat_thread_join(t));
    EXPECT_EQ(b.turn, 4000);
    EXPECT_EQ(b.sum, 2000L * 2000L);  // 1 + 3 + ... + 3999
    plat_cond_destroy(b.c);
    plat_mutex_destroy(b.m);
    EXPECT_FALSE(plat_thread_join(nullptr));
}

}  // namespace
