// The clock chip from a fixed time, and the reel.
#include <gtest/gtest.h>

#include <climits>

#include "boards/mips/mb_reel.h"
#include "boards/mips/mb_rtc.h"

namespace {

// Sunday 2026-03-08 23:59:07.
bool fixed_time(void* calls, struct tm* t) {
    ++*(int*)calls;
    *t = tm{};
    t->tm_sec = 7, t->tm_min = 59, t->tm_hour = 23, t->tm_wday = 0, t->tm_mday = 8, t->tm_mon = 2, t->tm_year = 126;
    return true;
}

TEST(MbRtc, WordInBcdAndReadsPastBit51) {
    int calls = 0;
    MbRtc r;
    mb_rtc_init(&r, fixed_time, &calls);
    EXPECT_EQ(mb_rtc_read(&r), -1);  // not latched
    mb_rtc_control(&r, 0x01, 0x20);
    ASSERT_TRUE(r.latched);
    EXPECT_EQ(r.word, 0x26'03'08'7'23'59'07ull);
    // Seconds, minutes, hours, weekday | day low digit, day high | month low, month high |
    // year low, year high and then bit 51 repeated.
    const int expect[] = {0x07, 0x59, 0x23, 0x87, 0x30, 0x60, 0x02};
    for (int i = 0; i < 7; i++) EXPECT_EQ(mb_rtc_read(&r), expect[i]) << i;
    // Past bit 51: bit 51 (0 for year 26) in every position.
    EXPECT_EQ(r.pos, 52);
    EXPECT_EQ(mb_rtc_read(&r), 0x00);
    // Latched once: further control writes with both bits keep the word and position.
    mb_rtc_control(&r, 0x03, 0x3F);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(r.pos, 52);
    // Either bit clear unlatches; the next latch reads the time again from bit 0.
    mb_rtc_control(&r, 0x00, 0x20);
    EXPECT_EQ(mb_rtc_read(&r), -1);
    mb_rtc_control(&r, 0x01, 0x20);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(mb_rtc_read(&r), 0x07);
}

TEST(MbRtc, Bit51RepeatsWhenSet) {
    int calls = 0;
    MbRtc r;
    mb_rtc_init(&r, fixed_time, &calls);
    mb_rtc_control(&r, 0x01, 0x20);
    r.word |= 1ull << 51;
    r.pos = 48;
    EXPECT_EQ(mb_rtc_read(&r), 0xFA);  // bits 48-50 (0, 1, 0), then bit 51 five times
    EXPECT_EQ(mb_rtc_read(&r), 0xFF);
}

}  // namespace


namespace {

// Position, direction, applied step and encoder after one turn from a start.
TEST(MbReel, TurnsAndBounces) {
    struct Case {
        int32_t pos, dir, step;
        int32_t want_pos, want_dir, applied;
    } cases[] = {
        {110, 1, 20, 90, -1, 20},     // bounces off 120 and reverses
        {0, 1, -30, 30, 1, 30},       // the sign is not used
        {0, 1, 500, 100, 1, 100},     // at most 100
        {-110, -1, 15, -95, 1, -15},  // bounces off -120
        {100, 1, 20, 120, 1, 20},     // 120 is inside
        {0, 1, INT32_MIN, 100, 1, 100},
    };
    for (const Case& k : cases) {
        MbReel r;
        mb_reel_init(&r);
        EXPECT_EQ(r.direction, 1);
        r.position = k.pos;
        r.direction = k.dir;
        EXPECT_EQ(mb_reel_step(&r, k.step), k.applied) << k.pos << " " << k.step;
        EXPECT_EQ(r.position, k.want_pos) << k.pos << " " << k.step;
        EXPECT_EQ(r.direction, k.want_dir) << k.pos << " " << k.step;
        EXPECT_EQ(r.encoder, (uint16_t)k.want_pos);
    }
}

}  // namespace
