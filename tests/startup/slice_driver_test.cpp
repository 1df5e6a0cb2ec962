// The slice tick against recording fakes, with the scripted headless host in the loop.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "core/core_main.h"
#include "core/m68k_runtime.h"
#include "core/slice_driver.h"
#include "host/host.h"
#include "tests/host/host_script.h"

namespace {
// Drives core_slice_tick with fake services that log their calls in g_trace, then compares that
// log, the clock in g_cpu and the exit status with what is expected. Sixteen ticks make a frame:
// each normal tick logs the slice work up to "mix" and sometimes "serial", and the sixteenth adds
// the frame's own events, which frame_part cuts out. The fakes capture nothing, so their inputs
// and results live in these globals. SetUp must clear them and install the fakes before the first
// tick.
std::vector<std::string> g_trace;
M68kCpu g_cpu;
uint32_t g_pending;
int g_staged_links;
int g_exit_status;
bool g_env_active;
uint64_t g_now_ms;

void ev(const std::string& s) { g_trace.push_back(s); }

// The entries are matched to the members of SliceServices by position, so their order must follow
// that struct. A fake that only returns a value leaves no trace entry.
const SliceServices kFake = {
    [] { ev("probe_abort"); },
    [](int32_t n) { ev("dsp " + std::to_string(n)); },
    [](bool in) { ev(in ? "window on" : "window off"); },
    [] { ev("snd"); },
    [] { ev("mix"); },
    [] { ev("serial"); },
    [] { ev("dsp_vblank"); },
    [] { return 0; },
    [](char* buf, size_t size) { return snprintf(buf, size, "dsp ok"); },
    [](int) { ev("scene_walk"); },
    [] { ev("eeprom_save"); },
    [] {
        ev("host_frame");
        // Passes on to the real headless host, so a test's script decides when the run is paused
        // or closed.
        return host_frame();
    },
    [] {
        int p = host_is_paused();
        // Logged only while paused, so the expected traces of normal frames need no entry for this
        // query.
        if (p) ev("paused");
        return p;
    },
    [] { ev("host_shutdown"); },
    [] { ev("net_poll"); },
    [] { ev("net_idle"); },
    [] { ev("prompts"); },
    [] { ev("link_tick"); },
    [] {
        if (g_staged_links <= 0) return false;
        g_staged_links--;
        // Each successful call uses up one staged link and raises bit 2, which stays pending until
        // the service fake clears it.
        g_pending |= 1u << 2;
        ev("deliver");
        return true;
    },
    [](uint32_t f) { ev("rec_frame " + std::to_string(f)); },
    [] { ev("rec_stop"); },
    [] { ev("board_vblank"); },
    [] { return g_env_active; },
    [] {
        ev("service");
        // Other bits are left alone. A test that sets bit 4 or bit 0 therefore keeps it pending
        // for the whole frame.
        g_pending &= ~(1u << 2);  // the handler acknowledges the link source
    },
    [] { return g_pending; },
    [] { return 0x10u; },
    [] { ev("audio_close"); },
    [] { return g_now_ms; },
    [](uint32_t ms) { ev("delay " + std::to_string(ms)); },
    [](int status) {
        // Unlike a real exit this returns, so the tick carries on and may log more events after
        // "exit".
        g_exit_status = status;
        ev("exit " + std::to_string(status));
    },
};

class SliceDriver : public ::testing::Test {
protected:
    // Also called directly by tests that loop over cases, to give each case a fresh driver, trace
    // and CPU. Values for a case must be set after it, since it clears them.
    void SetUp() override {
        g_trace.clear();
        memset(&g_cpu, 0, sizeof g_cpu);
        g_cpu.clock.frame_budget = 83000;
        m68k_cur = &g_cpu;
        run_options_reset(&run_opts);
        g_pending = 0;
        g_staged_links = 0;
        // -1 means the exit service has not been called.
        g_exit_status = -1;
        g_env_active = false;
        g_now_ms = 1000;
        slice_driver_reset();
        slice_set_services(&kFake);
        HostHeadlessScript none{};
        host_headless_set_script(&none);
    }
    void TearDown() override {
        slice_set_services(nullptr);
        host_headless_set_script(nullptr);
        m68k_cur = nullptr;
    }
    void ticks(int n) {
        for (int i = 0; i < n; i++) core_slice_tick();
    }
    // Matches whole entries: "dsp" would not count "dsp 0".
    int count(const std::string& e) const {
        int n = 0;
        for (const auto& s : g_trace) n += s == e;
        return n;
    }
    // The frame's events: everything after the last slice's audio mix and serial raise.
    std::vector<std::string> frame_part() const {
        // Walks back to just after the last "mix" and skips a "serial" that follows it. With no
        // "mix" in the trace the walk ends at the start, so the full trace comes back, less a
        // leading "serial".
        size_t i = g_trace.size();
        while (i > 0 && g_trace[i - 1] != "mix") i--;
        if (i < g_trace.size() && g_trace[i] == "serial") i++;
        return std::vector<std::string>(g_trace.begin() + (long)i, g_trace.end());
    }
    // For tests about other events: the serial interrupt falls on some ticks and not others, for
    // example on tick 20, the last one checked by the vblank window test.
    static std::vector<std::string> without_serial(const std::vector<std::string>& t) {
        std::vector<std::string> out;
        for (const auto& s : t)
            if (s != "serial") out.push_back(s);
        return out;
    }
};

TEST_F(SliceDriver, NonFrameSliceRefillsAndRunsTheOtherProcessorsOnly) {
    core_slice_tick();
    // 83000 / 16 is 5187.5, cut to 5187.
    EXPECT_EQ(g_cpu.clock.budget, 83000 / 16);
    std::vector<std::string> want = {"probe_abort", "window off", "dsp 10416", "snd", "mix"};
    EXPECT_EQ(g_trace, want);
    EXPECT_EQ(g_cpu.clock.slice, 1u);
    EXPECT_EQ(g_cpu.clock.frame, 0u);
}

TEST_F(SliceDriver, BudgetFollowsInstructionsPerFrame) {
    struct Case {
        int32_t ppf, budget;
    } cases[] = {{83000, 5187}, {16, 1}, {15, 0}, {-40, -2}, {0, 0}};
    // The division truncates toward zero: 15 / 16 gives 0 and -40 / 16 gives -2, not -3. The five
    // ticks stay within one frame.
    for (const Case& c : cases) {
        g_cpu.clock.frame_budget = c.ppf;
        core_slice_tick();
        EXPECT_EQ(g_cpu.clock.budget, c.budget) << "ppf " << c.ppf;
    }
}

TEST_F(SliceDriver, OpenInterruptFrameOnlyGrantsAThousand) {
    g_cpu.shadow.open_irq_frames = 1;
    // Forty ticks would normally cross two frame ends. Here the slice counter stays at 0 and the
    // abort probe is the only event of each tick.
    ticks(40);
    EXPECT_EQ(g_cpu.clock.budget, 1000);
    EXPECT_EQ(g_cpu.clock.slice, 0u);
    EXPECT_EQ(count("probe_abort"), 40);
    EXPECT_EQ((int)g_trace.size(), 40);
}

// The window is 14285 DSP units long and a slice is 10416. The first slice uses 10416 of it and
// leaves 3869; the second runs those 3869 inside and the other 6547 outside. A split slice makes
// both DSP calls even when one share is 0, with the window flag switched before each.
TEST_F(SliceDriver, MasterDspSplitAroundTheVblankWindow) {
    ticks(16);  // frame 1 ends: the window opens for the slices that follow
    struct Case {
        const char* inside;
        const char* outside;
    } cases[] = {
        {"dsp 10416", "dsp 0"},     // first slice wholly inside
        {"dsp 3869", "dsp 6547"},   // 14285 - 10416 inside
        {nullptr, "dsp 10416"},     // window over
        {nullptr, "dsp 10416"},
    };
    for (const Case& c : cases) {
        g_trace.clear();
        core_slice_tick();
        std::vector<std::string> want;
        if (c.inside) {
            want = {"probe_abort", "window on", c.inside, "window off", c.outside, "snd", "mix"};
        } else {
            want = {"probe_abort", "window off", c.outside, "snd", "mix"};
        }
        EXPECT_EQ(without_serial(g_trace), want);
    }
}

TEST_F(SliceDriver, SerialInterruptFiveTimesEveryThreeFrames) {
    std::vector<uint32_t> at;
    // Three frames are 48 slices, so five interrupts are 9.6 slices apart. Rounding each multiple
    // up gives 10, 20, 29, 39 and 48, and then the pattern repeats from 58. Four such periods give
    // 20 interrupts.
    for (uint32_t s = 1; s <= 48 * 4; s++) {
        // Cleared on each tick, so that count tells whether this very slice raised the interrupt.
        g_trace.clear();
        core_slice_tick();
        if (count("serial")) at.push_back(s);
    }
    ASSERT_EQ(at.size(), 20u);
    std::vector<uint32_t> first(at.begin(), at.begin() + 5);
    EXPECT_EQ(first, (std::vector<uint32_t>{10, 20, 29, 39, 48}));
    EXPECT_EQ(at[5], 48u + 10u);
}

TEST_F(SliceDriver, WindowlessFrameOrder) {
    // With this set the frame starts with "scene_walk"; the next test leaves it as the reset made
    // it and expects none.
    run_opts.gl_ready = true;
    ticks(16);
    std::vector<std::string> want = {"scene_walk", "prompts",  "rec_frame 1", "dsp_vblank", "board_vblank",
                                     "net_poll",   "link_tick", "service"};
    EXPECT_EQ(frame_part(), want);
    EXPECT_EQ(g_cpu.clock.frame, 1u);
    // The trace was not cleared, so this covers all sixteen ticks.
    EXPECT_EQ(count("host_frame"), 0);
}

TEST_F(SliceDriver, RecordedBoardEnvironmentSkipsVblankAndService) {
    g_env_active = true;
    ticks(16);
    // The DSP vblank and the network calls still happen; "board_vblank" and "service" are the ones
    // left out.
    std::vector<std::string> want = {"prompts", "rec_frame 1", "dsp_vblank", "net_poll", "link_tick"};
    EXPECT_EQ(frame_part(), want);
}

TEST_F(SliceDriver, WindowFrameSavesEepromEvery120FramesBeforeTheHostFrame) {
    run_opts.window = -1;
    run_opts.frame_limit = kNoFrameLimit;
    for (uint32_t f = 1; f <= 240; f++) {
        // Cleared per frame, so the save count below belongs to this frame alone. Saves fall on
        // frames 120 and 240.
        g_trace.clear();
        ticks(16);
        std::vector<std::string> part = frame_part();
        bool save = f % 120 == 0;
        ASSERT_FALSE(part.empty());
        EXPECT_EQ(part[0], save ? "eeprom_save" : "host_frame") << "frame " << f;
        if (save) {
            EXPECT_EQ(part[1], "host_frame");
        }
        EXPECT_EQ(count("eeprom_save"), save ? 1 : 0);
    }
}

TEST_F(SliceDriver, PauseRepeatsHostFrameAndIdlePollOnly) {
    run_opts.window = -1;
    run_opts.frame_limit = kNoFrameLimit;
    HostHeadlessScript s{};
    // The script counts host_frame calls, not emulated frames. Calls 1 and 2 belong to frames 1
    // and 2.
    s.pause_from = 3;
    s.pause_to = 5;
    host_headless_set_script(&s);
    ticks(32);  // frames 1 and 2
    g_trace.clear();
    ticks(16);  // frame 3: paused after host_frame calls 3, 4 and 5
    // While paused, "net_idle" takes the place of "net_poll" and nothing else of the frame runs.
    // Call 6 finds the pause over, and the rest of frame 3 then runs once.
    std::vector<std::string> want = {"host_frame", "paused", "net_idle", "host_frame", "paused", "net_idle",
                                     "host_frame", "paused", "net_idle", "host_frame", "prompts",
                                     "rec_frame 3", "dsp_vblank", "board_vblank", "net_poll", "link_tick",
                                     "service"};
    EXPECT_EQ(frame_part(), want);
    EXPECT_EQ(g_cpu.clock.frame, 3u);
    // One call each for frames 1 and 2 and four for frame 3.
    EXPECT_EQ(host_headless_counts()->frames, 6u);
}

TEST_F(SliceDriver, WindowClosedSavesEepromAndExitsZero) {
    run_opts.window = -1;
    run_opts.frame_limit = kNoFrameLimit;
    HostHeadlessScript s{};
    s.close_at = 2;
    host_headless_set_script(&s);
    ticks(16);
    g_trace.clear();
    testing::internal::CaptureStdout();
    ticks(16);
    std::string out = testing::internal::GetCapturedStdout();
    // The EEPROM is saved before audio and host are shut down, and the exit comes last.
    std::vector<std::string> want = {"host_frame", "eeprom_save", "audio_close", "host_shutdown", "exit 0"};
    std::vector<std::string> part = frame_part();
    // The fake exit returns, so later entries are allowed and only the first five are compared.
    // This check keeps begin() + 5 within the vector.
    ASSERT_GE(part.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(part.begin(), part.begin() + 5), want);
    EXPECT_NE(out.find("[ZV] window closed at frame 2\n"), std::string::npos) << out;
    EXPECT_EQ(g_exit_status, 0);
}

// A frame services interrupts once, then once more after each delivery: 3 staged links give 4
// services. With 12 staged, 7 are delivered and 5 remain. A delivery needs nothing pending
// beforehand, which the service fake allows by clearing bit 2.
TEST_F(SliceDriver, ExtraLinkDeliveries) {
    struct Case {
        int staged;
        uint32_t other_pending;
        int deliveries, services;
    } cases[] = {
        {0, 0, 0, 1},
        {3, 0, 3, 4},
        {7, 0, 7, 8},
        {12, 0, 7, 8},             // at most seven more per frame
        {5, 1u << 4, 0, 1},        // vblank still pending: no delivery
        {5, 1u << 0, 0, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        g_staged_links = c.staged;
        g_pending = c.other_pending;
        ticks(16);
        EXPECT_EQ(count("deliver"), c.deliveries) << "staged " << c.staged;
        EXPECT_EQ(count("service"), c.services) << "staged " << c.staged;
    }
}

TEST_F(SliceDriver, StatusLineEverySixtyFramesAndStopAtLimit) {
    struct Case {
        uint32_t traps;
        int status;
    } cases[] = {{0, 0}, {2, 3}};
    for (const Case& c : cases) {
        SetUp();
        run_opts.frame_limit = 120;
        g_cpu.stats.trap_count = c.traps;
        // Index 5 is printed in fifth place of the seven, so the line starts at index 1.
        g_cpu.stats.irq_taken[5] = 119;
        // S is 0x2000 in the 68000 status register, level 7 is 0x0700 and Z is 0x0004, which
        // together give the 2704 in the line.
        g_cpu.regs.b[M68K_FLAG_S] = 1;
        g_cpu.regs.b[M68K_FLAG_IPL] = 7;
        g_cpu.regs.b[M68K_FLAG_Z] = 1;
        testing::internal::CaptureStdout();
        ticks(16 * 120);
        std::string out = testing::internal::GetCapturedStdout();
        char want60[200], stop[80];
        // "en 10" and "dsp ok" come from the fakes. The trap count is printed here and also
        // decides the exit status: 0 without traps, 3 with two.
        snprintf(want60, sizeof want60,
                 "[ZV] frame 60  traps %u  unmapped 0  romwrites 0  irqs 0/0/0/0/119/0/0  en 10 pc_sr 2704\n"
                 "     dsp ok\n",
                 c.traps);
        snprintf(stop, sizeof stop, "[ZV] stop at frame 120, %u traps\n", c.traps);
        EXPECT_NE(out.find(want60), std::string::npos) << out;
        EXPECT_NE(out.find("[ZV] frame 120 "), std::string::npos);
        EXPECT_EQ(out.find("[ZV] frame 61 "), std::string::npos);
        EXPECT_NE(out.find(stop), std::string::npos) << out;
        EXPECT_EQ(g_exit_status, c.status);
        EXPECT_EQ(count("rec_stop"), 1);
        EXPECT_EQ(count("audio_close"), 1);
        EXPECT_EQ(count("eeprom_save"), 0);  // never on the frame-limit path
    }
}

TEST_F(SliceDriver, WindowRunIgnoresTheFrameLimitValue) {
    run_opts.window = -1;
    run_opts.frame_limit = kNoFrameLimit;
    ticks(16 * 700);
    // Still -1, so 700 frames passed without an exit.
    EXPECT_EQ(g_exit_status, -1);
    EXPECT_EQ(g_cpu.clock.frame, 700u);
}

TEST_F(SliceDriver, WindowlessPacing) {
    // Set before the first tick, which takes its time anchor from g_now_ms. Targets are whole
    // milliseconds at 60 frames a second: 16, 33, 50 and 66 after the anchor. Frame 3 is due at
    // 1050 but comes at 1200, so the anchor moves to 1150 and frame 4 is due at 1216.
    setenv("ZV_PACE", "1", 1);
    // Anchor at 1000 ms: frame 1's target is 1016 ms.
    struct Step {
        uint64_t now;
        const char* want;  // event of the frame, or null for none
    } steps[] = {
        {1000, "delay 16"},  // on time: waits for the target
        {1033, nullptr},     // frame 2's target is 1033: nothing to wait
        {1200, nullptr},     // more than 50 ms late: re-anchored, no wait
        {1201, "delay 15"},  // frame 4 after the new anchor (1200 - 50 + 66)
    };
    for (const Step& st : steps) {
        g_now_ms = st.now;
        g_trace.clear();
        ticks(16);
        int delays = 0;
        // Counts delays of any length, so a step that expects none also catches a wrong duration.
        for (const auto& e : g_trace) delays += e.rfind("delay", 0) == 0;
        if (st.want) {
            EXPECT_EQ(count(st.want), 1) << st.now;
        } else {
            EXPECT_EQ(delays, 0) << st.now;
        }
    }
    // The environment belongs to the process, so later tests would be paced too.
    unsetenv("ZV_PACE");
}
}  // namespace
