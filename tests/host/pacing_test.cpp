// Pacing on a fake clock and a fake display: swaps, sleeps and re-shows move the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>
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

// The presenting host (MIPS): pictures for a fraction of the game frame, the swap-paced
// path fed by the guest's slice ends, and the swap log.
struct Presenting : Pacing {
    struct Fake {
        bool between = false;
        uint32_t uploads = 0, draws = 0, between_draws = 0;
        uint64_t slow_swap_ns = 0;  // every swap takes this much longer
        char text[32] = "frame";
    } p;
    PacePresenter pr{
        [](void* c) { ((Fake*)c)->uploads++; },
        [](void* c, double f) {
            auto* fk = (Fake*)c;
            fk->draws++;
            if (fk->between) snprintf(fk->text, sizeof fk->text, "at%.2f", f < 0.5 ? 0.5 : 1.0);
        },
        [](void* c, double f) {
            auto* fk = (Fake*)c;
            fk->between_draws++;
            snprintf(fk->text, sizeof fk->text, "at%.2f", f);
        },
        [](void* c) { return ((Fake*)c)->between; },
        [](void* c) -> const char* { return ((Fake*)c)->text; },
        &p};
    std::string log_path;
    bool capturing = false;
    void start_capture() {
        testing::internal::CaptureStdout();
        capturing = true;
    }
    // The captured log; shown when a check failed while capturing (its report is in it).
    std::string end_capture() {
        capturing = false;
        std::string out = captured();
        if (HasFailure()) fprintf(stderr, "%s", out.c_str());
        return out;
    }
    uint32_t installed = 0;  // host frames that left the slice presenter in
    void SetUp() override {
        Pacing::SetUp();
        ops.swap = [](void* ctx) {
            auto* self = (Presenting*)ctx;
            fake_swap(&self->d);
            self->d.t += self->p.slow_swap_ns;
        };
        ops.ctx = this;
        log_path = testing::TempDir() + "swaplog_" + testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override {
        if (capturing) end_capture();
        if (pc.swap_log) fclose(pc.swap_log);
        remove(log_path.c_str());
        Pacing::TearDown();
    }
    void begin(int display_hz, int choice, bool swap_log = false) {
        d.hz = display_hz;
        // The fake display's context is the fixture: route its ops through it.
        ops.set_swap_interval = [](void* ctx, int n) { return fake_interval(&((Presenting*)ctx)->d, n); };
        ops.delay_ms = [](void* ctx, uint32_t ms) { fake_delay(&((Presenting*)ctx)->d, ms); };
        ops.capture = [](void* ctx, PictureClock* c, int w, int h) { fake_capture(&((Presenting*)ctx)->d, c, w, h); };
        ops.reshow = [](void* ctx, PictureClock* c) { return fake_reshow(&((Presenting*)ctx)->d, c); };
        pace_init(&pc, &ops, display_hz, -1);
        pc.presenter = &pr;
        if (swap_log) pc.swap_log_path = log_path.c_str();
        pace_apply_rate(&pc, &ops, choice);
    }
    // One game frame: the guest runs `slices` slices of `slice_ns` each (every one ends
    // in the slice presenter while it is installed), then the host frame.
    bool slice_in = false;
    uint32_t slice_swaps = 0;
    void game_frame(int slices = 200, uint64_t slice_ns = 25000, bool play = true, bool game = true) {
        uint32_t s = d.swaps;
        for (int i = 0; i < slices; i++) {
            d.t += slice_ns;
            if (slice_in) pace_slice_end(&pc, &ops);
        }
        slice_swaps += d.swaps - s;
        PaceFrame f{game, play, 640, 480, nullptr, nullptr};
        slice_in = pace_frame_present(&pc, &ops, &f);
        if (slice_in) installed++;
    }
    std::vector<std::string> log_labels() {
        if (pc.swap_log) fflush(pc.swap_log);
        std::vector<std::string> out;
        FILE* f = fopen(log_path.c_str(), "r");
        if (!f) return out;
        char line[96], text[40];
        unsigned long long t;
        while (fgets(line, sizeof line, f))
            if (sscanf(line, "%llu %39s", &t, text) == 2) out.push_back(text);
        fclose(f);
        return out;
    }
};

TEST_F(Presenting, GameRateAndReshowsOnTheStandardPath) {
    // 60 Hz with a blocking swap: one swap a frame, vsync kept.
    start_capture();
    begin(60, 0, true);
    uint32_t before = d.swaps;
    for (int i = 0; i < 120; i++) game_frame();
    EXPECT_EQ(d.swaps - before, 120u);
    EXPECT_EQ(pc.vsync_active, 1);
    EXPECT_EQ(installed, 0u);
    EXPECT_EQ(p.uploads, 120u);
    std::vector<std::string> labels = log_labels();
    ASSERT_EQ(labels.size(), 120u);
    EXPECT_EQ(labels[0], "frame");
    end_capture();
}

TEST_F(Presenting, NonBlockingSwapTurnsToTimerAfter60Pictures) {
    d.blocking = false;
    start_capture();
    begin(60, 0);
    for (int i = 0; i < 59; i++) game_frame();
    EXPECT_EQ(pc.vsync_active, 1);
    game_frame();
    std::string out = end_capture();
    EXPECT_EQ(pc.vsync_active, 0);
    EXPECT_NE(out.find("[HOST] vsync does not block here ("), std::string::npos) << out;
    EXPECT_NE(out.find(" ms a frame): timer-paced at 59.906 Hz\n"), std::string::npos) << out;
    // Timer-paced from then on: a game frame takes its 16.693 ms.
    uint64_t t0 = d.t;
    for (int i = 0; i < 100; i++) game_frame();
    EXPECT_NEAR((double)(d.t - t0) / 100 / 1e6, 16.693, 0.01);
}

TEST_F(Presenting, Rate120ReshowsTheSavedPictureOrDrawsInBetweens) {
    // Auto on a 120 Hz display: locked 120 with vsync, the frame loop presents both.
    start_capture();
    begin(120, 0, true);
    for (int i = 0; i < 20; i++) game_frame();
    EXPECT_EQ(installed, 0u);
    std::vector<std::string> labels = log_labels();
    ASSERT_GE(labels.size(), 40u);
    EXPECT_EQ(labels[0], "frame");
    EXPECT_EQ(labels[1], "again");
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "frame"), 20);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "again"), (long)labels.size() - 20);
    // With an in-between picture the second is drawn by the in-between presenter.
    p.between = true;
    uint32_t reshows = d.reshows;
    for (int i = 0; i < 20; i++) game_frame();
    EXPECT_EQ(d.reshows, reshows);
    EXPECT_GE(p.between_draws, 19u);
    labels = log_labels();
    EXPECT_EQ(labels.back().substr(0, 2), "at");
    end_capture();
}

TEST_F(Presenting, SlowRatesReshowNothing) {
    for (int rate : {30, 24}) {
        SCOPED_TRACE(rate);
        d = FakeDisplay{};
        p = Fake{};
        installed = 0;
        slice_in = false;
        if (pc.swap_log) fclose(pc.swap_log), pc.swap_log = nullptr;
        start_capture();
        begin(60, rate, true);
        const int n = 600;
        game_frame();  // enters the swap-paced path: shows its first picture at once
        uint64_t t0 = d.t;
        for (int i = 1; i < n; i++) game_frame();
        end_capture();
        EXPECT_EQ(installed, (uint32_t)n);  // locked without vsync: swap-paced
        EXPECT_EQ(d.reshows, 0u);
        std::vector<std::string> labels = log_labels();
        for (const std::string& l : labels) EXPECT_EQ(l, "frame");
        EXPECT_NEAR((double)labels.size() / n, rate / 59.906, 0.01);
        EXPECT_NEAR((double)(d.t - t0) / (n - 1) / 1e6, 16.693, 0.01);
    }
}

TEST_F(Presenting, Locked120WithoutVsyncPresentsFromTheSlicesAndCountsLatePictures) {
    start_capture();
    begin(60, 120, true);
    EXPECT_EQ(pc.fixed_rate, 120);
    EXPECT_EQ(pc.vsync_active, 0);
    const int n = 300;
    uint64_t t0 = d.t;
    for (int i = 0; i < n; i++) game_frame(480, 25000);  // 12 ms of guest work a frame
    EXPECT_EQ(installed, (uint32_t)n);
    // Two pictures per game frame, the second from a slice end inside the guest's work.
    EXPECT_NEAR((double)d.swaps / n, 2.0, 0.02);
    EXPECT_GT((double)slice_swaps / n, 0.9);
    EXPECT_NEAR((double)(d.t - t0) / n / 1e6, 16.693, 0.05);
    EXPECT_EQ(pc.late_pictures, 0u);
    // A slice end three quarters of a period after a tick: that picture is late.
    d.t = pc.next_picture_ns + pc.picture_period_ns * 3 / 4;
    pc.slice_calls = 7;  // the next call is the eighth
    uint32_t s = d.swaps;
    pace_slice_end(&pc, &ops);
    EXPECT_EQ(d.swaps, s + 1);
    EXPECT_EQ(pc.late_pictures, 1u);
    // Seven calls in eight return at once, due tick or not.
    d.t = pc.next_picture_ns + 1000;
    for (int i = 0; i < 7; i++) pace_slice_end(&pc, &ops);
    EXPECT_EQ(d.swaps, s + 1);
    // [FPS] tells the late count on the swap-paced path.
    pc.fps_window_start_ns = 0;
    pace_fps_stats(&pc, d.t);
    for (int i = 0; i < 600; i++) pace_fps_stats(&pc, d.t + (uint64_t)(i + 1) * kGameFrameNs);
    std::string out = end_capture();
    EXPECT_NE(out.find("pictures over half a tick late\n"), std::string::npos) << out;
    std::vector<std::string> labels = log_labels();
    for (const std::string& l : labels) EXPECT_EQ(l, "frame");
}

TEST_F(Presenting, EightSlowSwapsHandPacingToTheFrameLoopOnce) {
    start_capture();
    begin(60, 120);
    p.slow_swap_ns = 5000000;  // over half of the 8.33 ms period
    for (int i = 0; i < 30; i++) game_frame();
    std::string out = end_capture();
    const std::string line =
        "[HOST] the swap blocks (vsync forced by the driver?): pictures paced by the frame loop\n";
    size_t at = out.find(line);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find(line, at + 1), std::string::npos);
    EXPECT_EQ(pc.swap_blocks, 1);
    // The frame loop paces from then on: nothing installed, the slices present nothing.
    installed = 0;
    uint32_t s = d.swaps;
    for (int i = 0; i < 10; i++) game_frame();
    EXPECT_EQ(installed, 0u);
    EXPECT_GT(d.swaps, s);
}

TEST_F(Presenting, MoreThan100msLateRestartsTheClocks) {
    start_capture();
    begin(60, 120);
    for (int i = 0; i < 20; i++) game_frame();
    d.t += 150000000;  // a stall inside the guest
    game_frame(0);
    uint64_t base = pc.base_ns;
    EXPECT_GE(base + 1000000, d.t);  // the window starts now, not in the past
    for (int i = 0; i < 5; i++) {
        uint64_t t0 = d.t;
        game_frame(0);
        EXPECT_NEAR((double)(d.t - t0) / 1e6, 16.693, 0.05) << i;
    }
    end_capture();
}

TEST_F(Presenting, Fps100ActsAsAuto) {
    start_capture();
    begin(120, 100);
    std::string out = end_capture();
    EXPECT_EQ(pc.rate_choice, 0);
    EXPECT_EQ(pc.fixed_rate, 120);
    EXPECT_NE(out.find("[HOST] pictures: Auto: the display's 120 pictures/s, vsync (game 59.906 Hz)\n"),
              std::string::npos)
        << out;
}

TEST_F(Presenting, ClosingTheMenuGivesNoCatchUpBurst) {
    start_capture();
    const int cases[][2] = {{60, 120}, {120, 60}};  // {frame_rate, display Hz}
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        d = FakeDisplay{};
        slice_in = false;
        begin(c[1], c[0]);
        for (int i = 0; i < 30; i++) game_frame();
        // 90 ms in the menu: held frames (no game frame, not in play), under the reset bound.
        for (int i = 0; i < 5; i++) {
            slice_in = false;
            d.t += 18000000;
            PaceFrame f{false, false, 640, 480, nullptr, nullptr};
            pace_frame_present(&pc, &ops, &f);
        }
        pace_restart_timeline(&pc);  // the pump, as the menu closes
        for (int i = 0; i < 5; i++) {
            uint64_t t0 = d.t;
            game_frame(0);
            if (i > 0) {
                EXPECT_NEAR((double)(d.t - t0) / 1e6, 16.693, 0.05) << i;
            }
        }
    }
    end_capture();
}
