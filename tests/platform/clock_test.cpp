#include "platform/clock.h"

#include <chrono>
#include <gtest/gtest.h>

namespace {

struct FakeClock {
    uint64_t now;
    uint64_t step;  // added after each read
    int reads;
};

uint64_t fake_read(void* ctx) {
    FakeClock* f = (FakeClock*)ctx;
    f->reads++;
    uint64_t t = f->now;
    f->now += f->step;
    return t;
}

struct FakeCase {
    uint64_t start, step;
    uint64_t expect[3];
};

TEST(Clock, FakeSourceIsUsedAndRestored) {
    const FakeCase cases[] = {
        {0, 0, {0, 0, 0}},
        {1000, 16666667, {1000, 16667667, 33334334}},
        {~0ull - 1, 1, {~0ull - 1, ~0ull, 0}},  // wraps like the counter it stands for
    };
    for (const FakeCase& c : cases) {
        FakeClock f{c.start, c.step, 0};
        clock_set_source(fake_read, &f);
        for (uint64_t e : c.expect) EXPECT_EQ(clock_now_ns(), e);
        EXPECT_EQ(f.reads, 3);
        clock_set_source(nullptr, nullptr);
        clock_now_ns();
        EXPECT_EQ(f.reads, 3) << "real clock restored";
    }
}

TEST(Clock, RealClockIsMonotonicNanoseconds) {
    clock_set_source(nullptr, nullptr);
    // The steady-clock readings enclose both of ours, so a stall between two readings
    // (a loaded machine) widens `real` along with b - a.
    auto s0 = std::chrono::steady_clock::now();
    uint64_t a = clock_now_ns();
    clock_sleep_ns(20'000'000);
    uint64_t b = clock_now_ns();
    auto real = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - s0).count();
    EXPECT_GE(b - a, 20'000'000u);
    // Same units as the steady clock (nanoseconds, not micro- or milliseconds).
    EXPECT_LT(b - a, (uint64_t)real + 5'000'000u);
    uint64_t prev = clock_now_ns();
    for (int i = 0; i < 1000; ++i) {
        uint64_t t = clock_now_ns();
        ASSERT_GE(t, prev);
        prev = t;
    }
}

TEST(Clock, SleepUsesTheRealClockUnderAFakeSource) {
    FakeClock f{5, 0, 0};  // a frozen fake clock would never let a fake-based sleep end
    clock_set_source(fake_read, &f);
    auto s0 = std::chrono::steady_clock::now();
    clock_sleep_ns(10'000'000);
    clock_sleep_ns(0);
    auto real = std::chrono::steady_clock::now() - s0;
    clock_set_source(nullptr, nullptr);
    EXPECT_GE(real, std::chrono::milliseconds(10));
    // Far below the 10 s a unit slip would give, far above a stall on a loaded machine.
    EXPECT_LT(real, std::chrono::seconds(5));
    EXPECT_EQ(f.reads, 0);
}

}  // namespace
