// Pacing on a fake clock and a fake display: swaps, sleeps and re-shows move the clock.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include "host/pacing.h"
#include "platform/clock.h"

namespace {

struct FakeDisplay {
    uint64_t t = 1000000000ull;  // not aligned to anything on purpose
    int hz = 60;                 // refresh of the fake display
    bool blocking = true;        // swap interval 1 waits for the next refresh
    bool refuse_vsync = false;   // set_swap_interval(1) fails
    int interval = 0;
    uint32_t swaps = 0, reshows = 0, captures = 0;
    uint32_t frame_swaps = 0;  // swaps in the current game frame
};

uint64_t fake_now(void* ctx) {
    auto* d = (FakeDisplay*)ctx;
    d->t += 1000;  // every read costs a microsecond, so spins end
    return d->t;
}
void fake_swap(void* ctx) {
    auto* d = (FakeDisplay*)ctx;
    d->swaps++;
    d->frame_swaps++;
    if (d->interval == 1 && d->blocking && d->hz > 0) {
        uint64_t p = 1000000000ull / (uint64_t)d->hz;
        d->t = (d->t / p + 1) * p;
    }
}
bool fake_interval(void* ctx, int n) {
    auto* d = (FakeDisplay*)ctx;
    if (n == 1 && d->refuse_vsync) return false;
    d->interval = n;
    return true;
}
void fake_delay(void* ctx, uint32_t ms) { ((FakeDisplay*)ctx)->t += (uint64_t)ms * 1000000ull; }
void fake_capture(void* ctx, PictureClock* pc, int, int) {
    ((FakeDisplay*)ctx)->captures++;
    pc->reshow_texture = 7;
    if (pc->vsync_check) pc->vsync_check = 1;
}
int fake_reshow(void* ctx, PictureClock* pc) {
    ((FakeDisplay*)ctx)->reshows++;
    return pc->vsync_check == 1 ? PACE_RESHOW_SAME : PACE_RESHOW_UNCHECKED;
}

class Pacing : public testing::Test {
protected:
    FakeDisplay d;
    PaceOps ops{fake_swap, fake_interval, fake_delay, fake_capture, fake_reshow, &d};
    PictureClock pc{};
    void SetUp() override { clock_set_source(fake_now, &d); }
    void TearDown() override { clock_set_source(nullptr, nullptr); }
    void start(int display_hz, long vsync_env = -1) {
        d.hz = display_hz;
        pace_init(&pc, &ops, display_hz, vsync_env);
    }
    // One game frame: 2 ms of work, then present and pace.
    void frame(int choice) {
        d.t += 2000000;
        if (!pc.rate_locked) pace_apply_rate(&pc, &ops, choice);
        d.frame_swaps = 0;
        pace_present(&pc, &ops, 640, 480);
    }
};

std::string captured() {
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST_F(Pacing, PresentedAndReshownByFrameRateAndDisplay) {
    struct Case {
        int choice, display_hz;
        double pictures_per_frame;  // swaps of all kinds
        double reshows_per_frame;
        double unshown_per_frame;  // game frames with no picture at all
        double tolerance;          // per frame
        int fixed_rate;
        bool vsync;
    } cases[] = {
        {120, 60, 2.00316, 1.00316, 0, 0.001, 120, false},  // about one in 316 shown three times
        {120, 120, 2.00316, 1.00316, 0, 0.001, 120, false},
        {120, 50, 2.00316, 1.00316, 0, 0.001, 120, false},
        {50, 60, 0.83465, 0, 0.16535, 0.001, 50, false},  // about one in six never shown
        {24, 60, 0.40063, 0, 0.59937, 0.001, 24, false},
        {60, 60, 1, 0, 0, 0, 0, true},    // vsync where allowed
        {60, 120, 1, 0, 0, 0, 0, false},  // 120 Hz: timer-paced game rate
        {60, 50, 1, 0, 0, 0, 0, false},
        {0, 60, 1, 0, 0, 0, 0, true},  // auto on a 60 Hz display: the game rate with vsync
        {0, 120, 2.00316, 1.00316, 0, 0.01, 120, true},  // auto on 120 Hz: the display's rate
        {0, 50, 0.83465, 0, 0.16535, 0.01, 50, true},
        {77, 60, 1, 0, 0, 0, 0, true},  // not a listed rate: auto
    };
    const int n = 3160;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame_rate " << c.choice << " on " << c.display_hz << " Hz");
        d = FakeDisplay{};
        testing::internal::CaptureStdout();
        start(c.display_hz);
        uint64_t t0 = d.t;
        uint32_t unshown = 0;
        for (int i = 0; i < n; i++) {
            frame(c.choice);
            if (d.frame_swaps == 0) unshown++;
        }
        std::string out = captured();
        EXPECT_EQ(pc.fixed_rate, c.fixed_rate);
        EXPECT_EQ(pc.vsync_active, c.vsync ? 1 : 0);
        EXPECT_NEAR((double)d.swaps / n, c.pictures_per_frame, c.tolerance + 1.0 / n);
        EXPECT_NEAR((double)d.reshows / n, c.reshows_per_frame, c.tolerance + 1.0 / n);
        EXPECT_NEAR((double)unshown / n, c.unshown_per_frame, c.tolerance + 1.0 / n);
        // Whatever the pictures, the game runs at 59.906 frames a second.
        double ms_per_frame = (double)(d.t - t0) / n / 1e6;
        if (c.vsync && c.fixed_rate == 0) {
            EXPECT_NEAR(ms_per_frame, 1000.0 / c.display_hz, 0.05);
        } else {
            EXPECT_NEAR(ms_per_frame, 16.693, 0.01);
        }
        EXPECT_EQ(out.find("[HOST] pictures: "), 0u) << out;  // the first frame announces, once
        EXPECT_EQ(out.find("[HOST] pictures: ", 1), std::string::npos) << out;
    }
}

TEST_F(Pacing, ThreeShowsOfOneFrameComeAboutEvery316Frames) {
    start(60);
    int triples = 0;
    for (int i = 0; i < 3160; i++) {
        frame(120);
        if (d.frame_swaps == 3) triples++;
        ASSERT_GE(d.frame_swaps, 2u) << "frame " << i;
    }
    EXPECT_NEAR(triples, 10, 1);
}

TEST_F(Pacing, PicturesText) {
    struct Case {
        int display_hz, choice;
        long vsync_env;
        const char* text;
    } cases[] = {
        {60, 60, -1, "vsync"},
        {60, 60, 0, "timer-paced at 59.906 Hz"},
        {144, 60, -1, "timer-paced at 59.906 Hz"},
        {60, 120, -1, "locked at 120 pictures/s (game 59.906 Hz)"},
        {75, 0, -1, "Auto: the display's 75 pictures/s, vsync (game 59.906 Hz)"},
        {59, 0, -1, "vsync"},  // a 59.94 Hz display reported as 59
        {0, 0, -1, "timer-paced at 59.906 Hz"},
        {144, 0, 1, "Auto: the display's 144 pictures/s, vsync (game 59.906 Hz)"},
    };
    for (const Case& c : cases) {
        d = FakeDisplay{};
        testing::internal::CaptureStdout();
        start(c.display_hz, c.vsync_env);
        EXPECT_TRUE(pace_apply_rate(&pc, &ops, c.choice));
        EXPECT_FALSE(pace_apply_rate(&pc, &ops, c.choice));  // unchanged choice: nothing
        std::string out = captured();
        char buf[64];
        EXPECT_STREQ(pace_pictures_text(&pc, buf, sizeof buf), c.text);
        EXPECT_EQ(out, std::string("[HOST] pictures: ") + c.text + "\n");
    }
}

TEST_F(Pacing, VsyncThatDoesNotBlockFallsBackToTimer) {
    struct Case {
        bool blocking, refuse;
        bool vsync_after;
        bool line;
    } cases[] = {
        {true, false, true, false},
        {false, false, false, true},  // 50 swaps in no time: timer within the first 60 frames
        {true, true, false, false},   // refused interval: timer from the start, vsync forbidden
    };
    for (const Case& c : cases) {
        d = FakeDisplay{};
        d.blocking = c.blocking;
        d.refuse_vsync = c.refuse;
        testing::internal::CaptureStdout();
        start(60);
        for (int i = 0; i < 60; i++) frame(60);
        bool after60 = pc.vsync_active;
        uint64_t t0 = d.t;
        for (int i = 0; i < 600; i++) frame(60);
        std::string out = captured();
        EXPECT_EQ(after60, c.vsync_after);
        EXPECT_EQ(pc.vsync_active != 0, c.vsync_after);
        EXPECT_EQ(out.find("[HOST] vsync does not block here (") != std::string::npos, c.line) << out;
        EXPECT_EQ(out.find("timer-paced at 59.906 Hz\n") != std::string::npos, !c.vsync_after) << out;
        if (!c.vsync_after) {
            EXPECT_EQ(pc.vsync_allowed, 0);
            EXPECT_EQ(d.interval, 0);
            EXPECT_NEAR((double)(d.t - t0) / 600 / 1e6, 16.693, 0.01);
        }
    }
}

TEST_F(Pacing, LateFrameResetsTheDeadlineInsteadOfABurst) {
    struct Case {
        int choice;
        uint64_t stall_ns;
        bool reset;
    } cases[] = {
        // Lateness is counted from the frame's deadline: 2 ms of work + stall - 16.693 ms.
        {60, 500000000, true}, {60, 120000000, true}, {60, 110000000, false}, {60, 50000000, false},
        {120, 500000000, true}, {50, 2000000000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.choice << " stall " << c.stall_ns);
        d = FakeDisplay{};
        d.hz = 50;  // no vsync at the game rate
        testing::internal::CaptureStdout();
        start(50);
        for (int i = 0; i < 10; i++) frame(c.choice);
        d.t += c.stall_ns;
        uint64_t stalled = d.t;
        frame(c.choice);
        uint64_t after = d.t;
        frame(c.choice);
        uint64_t next_len = d.t - after;
        captured();
        if (c.reset) {
            // The deadline jumped to the stalled frame's end; the next frame waits a full frame.
            EXPECT_LT(after - stalled, 5000000u);
            EXPECT_NEAR((double)next_len, 16693000.0, 100000.0);
        } else {
            // A smaller lateness is caught up: the following frames do not wait.
            EXPECT_LT(next_len, 3000000u);
        }
    }
}

TEST_F(Pacing, PaceLineAfter600IntervalsAndWarmupAfterAHold) {
    PaceStats ps{};
    auto run = [&](int frames, bool hold) {
        for (int i = 0; i < frames; i++) {
            d.t += 16000000;
            if (hold) pace_stats_hold(&ps);
            pace_stats_work(&ps, d.t - 4000000);
            pace_stats_frame(&ps, d.t, "zv");
        }
    };
    auto lines = [](const std::string& s) {
        size_t n = 0;
        for (size_t p = 0; (p = s.find("[PACE] ", p)) != std::string::npos; p++) n++;
        return n;
    };
    testing::internal::CaptureStdout();
    run(600, false);  // the first frame has no interval before it
    EXPECT_EQ(lines(captured()), 0u);
    testing::internal::CaptureStdout();
    run(1, false);
    std::string out = captured();
    EXPECT_EQ(out,
              "[PACE] zv 600 frames: interval mean 16.00 ms, max 16.00, 0 over 20 ms (a missed vsync); "
              "work mean 12.00 ms, max 12.00\n");
    // A pause: held frames measure nothing; after it 59 frames add nothing.
    testing::internal::CaptureStdout();
    run(30, true);
    run(59 + 599, false);
    EXPECT_EQ(lines(captured()), 0u);
    testing::internal::CaptureStdout();
    d.t += 30000000;  // one long interval in the new window
    run(1, false);
    out = captured();
    EXPECT_NE(out.find("[PACE] zv 600 frames: interval mean 16.05 ms, max 46.00, 1 over 20 ms (a missed vsync); "
                       "work mean 12.05 ms, max 42.00\n"), std::string::npos)
        << out;
}

TEST_F(Pacing, FpsLineForFixedRatesAndFpsLog) {
    struct Case {
        int choice;
        int fps_log;
        int vsync_check;
        const char* head;
    } cases[] = {
        {120, 0, 0, "[FPS] locked: 1"},
        {60, 1, 0, "[FPS] vsync: 60.00 pictures/s (600 game frames, 60.00/s)"},  // the display paces
        {60, 0, 0, nullptr},
        {120, 0, -1, "[FPS] locked: 1"},
    };
    for (const Case& c : cases) {
        d = FakeDisplay{};
        testing::internal::CaptureStdout();
        start(60);
        pc.fps_log = c.fps_log;
        pc.vsync_check = c.vsync_check;
        for (int i = 0; i < 601; i++) {
            frame(c.choice);
            pace_fps_stats(&pc, clock_now_ns());
        }
        std::string out = captured();
        if (!c.head) {
            EXPECT_EQ(out.find("[FPS]"), std::string::npos) << out;
            continue;
        }
        EXPECT_NE(out.find(c.head), std::string::npos) << out;
        if (c.choice == 120) {
            double rate = 0;
            ASSERT_EQ(sscanf(out.c_str() + out.find(c.head), "[FPS] locked: %lf", &rate), 1) << out;
            EXPECT_NEAR(rate, 120.0, 0.2);
            EXPECT_NE(out.find(" (600 game frames, 59.9"), std::string::npos) << out;
        }
        bool checked = out.find("; re-shown pictures checked ") != std::string::npos;
        EXPECT_EQ(checked, c.vsync_check != 0) << out;
        if (checked) {
            EXPECT_NE(out.find(", differing 0\n"), std::string::npos) << out;
        }
    }
}

}  // namespace

// The shared host's frame: the picture is composed only when one is due, swapped after
// the pre-swap wait and copy, then the frame is paced.
class HostFrame : public Pacing {
protected:
    uint32_t composed = 0, skipped = 0;
    void host_frame(int choice) {
        d.t += 2000000;
        if (!pc.rate_locked) pace_apply_rate(&pc, &ops, choice);
        d.frame_swaps = 0;
        bool due = pace_picture_due(&pc);
        if (due) {
            composed++;
            pace_before_swap(&pc, &ops, 640, 480);
            fake_swap(&d);
        } else {
            skipped++;
        }
        pace_after_picture(&pc, &ops, due);
    }
};

TEST_F(HostFrame, ComposedSkippedAndReshownByRateAndDisplay) {
    struct Case {
        int choice, display_hz;
        double composed, reshown;  // per game frame
        double tolerance;
    } cases[] = {
        {30, 60, 0.50078, 0, 0.001},  // every other frame composed, none re-shown
        {30, 144, 0.50078, 0, 0.001},
        {60, 60, 1, 0, 0},
        {60, 144, 1, 0, 0},
        {120, 60, 1, 1.00316, 0.001},
        {120, 144, 1, 1.00316, 0.001},
        {144, 60, 1, 1.40377, 0.001},
        {144, 144, 1, 1.40377, 0.001},
        {0, 60, 1, 0, 0},               // Auto at 60 Hz: the game rate
        {0, 144, 1, 1.40377, 0.01},     // Auto at 144 Hz: the display's rate with vsync
    };
    const int n = 3000;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame_rate " << c.choice << " on " << c.display_hz << " Hz");
        d = FakeDisplay{};
        composed = skipped = 0;
        testing::internal::CaptureStdout();
        start(c.display_hz);
        uint64_t t0 = d.t;
        for (int i = 0; i < n; i++) host_frame(c.choice);
        captured();
        EXPECT_NEAR((double)composed / n, c.composed, c.tolerance + 1.0 / n);
        EXPECT_NEAR((double)skipped / n, 1 - c.composed, c.tolerance + 1.0 / n);
        EXPECT_NEAR((double)d.reshows / n, c.reshown, c.tolerance + 1.0 / n);
        EXPECT_EQ(d.swaps, composed + d.reshows);
        if (!(c.choice == 60 || c.choice == 0) || c.display_hz != 60)
            EXPECT_NEAR((double)(d.t - t0) / n / 1e6, 16.693, 0.01);
    }
}

TEST_F(HostFrame, StallGivesNoBurstAndFastSwapsSwitchToTimer) {
    for (int choice : {60, 120}) {
        SCOPED_TRACE(choice);
        d = FakeDisplay{};
        d.blocking = false;  // swaps never wait: vsync is found out within 60 frames
        testing::internal::CaptureStdout();
        start(60);
        for (int i = 0; i < 100; i++) host_frame(choice);
        d.t += 2000000000ull;  // a 2 s stall
        host_frame(choice);  // finds itself late and restarts the timeline
        for (int i = 0; i < 10; i++) {
            // No catching up: every later frame takes a whole frame time, none comes in a burst.
            uint64_t t0 = d.t;
            host_frame(choice);
            EXPECT_NEAR((double)(d.t - t0) / 1e6, 16.693, 0.05) << "frame " << i;
        }
        std::string out = captured();
        EXPECT_EQ(pc.vsync_active, 0);
        if (choice == 60) EXPECT_NE(out.find("[HOST] vsync does not block here ("), std::string::npos) << out;
    }
}
