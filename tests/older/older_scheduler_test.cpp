// The frame scheduler on fixture CPUs and devices.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "boards/older/frame_scheduler.h"
#include "boards/older/older_board.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Fixture CPUs: each run records its budget and executes what the script says (the
// budget itself when the script has run out).
struct Fixture {
    // One entry a run. The length doubles as the run counter, so clearing it also restarts that
    // CPU's script from its first entry.
    std::vector<int32_t> budgets[2];
    std::vector<int32_t> script[2];
    std::vector<int> vblank_after_runs;  // master runs seen before each Drixo vblank
    uint64_t drixo = 0, snd = 0;
    int64_t dsp = 0;
    // Negative means the DSP runs keep succeeding; with 3, three succeed and the fourth reports
    // failure.
    int dsp_fail_after = -1;  // slices until the DSP run fails
    int dsp_runs = 0;
    std::vector<int32_t> io_steps;
} fx;

// The index is taken before the push, so the first run answers with script[0]. The scripted value
// is returned as executed even where it exceeds the budget, which is how the tests produce
// overruns.
int32_t run(int cpu, int32_t budget) {
    size_t k = fx.budgets[cpu].size();
    fx.budgets[cpu].push_back(budget);
    return k < fx.script[cpu].size() ? fx.script[cpu][k] : budget;
}
void set_frame(int, uint32_t) {}
// The cycles count even on the failing run. dsp_runs advances only when a limit is set, because
// the first half of the condition short-circuits.
bool dsp_run(int32_t c) {
    fx.dsp += c;
    return fx.dsp_fail_after < 0 || ++fx.dsp_runs <= fx.dsp_fail_after;
}
const char* dsp_error() { return "bus fault"; }
uint64_t drixo_clock() { return fx.drixo; }
void drixo_run(int32_t c) { fx.drixo += (uint64_t)c + 1; }  // overshoots by one
void drixo_vblank() { fx.vblank_after_runs.push_back((int)fx.budgets[0].size()); }
uint64_t snd_clock() { return fx.snd; }
void snd_run(int32_t c) { fx.snd += (uint64_t)c; }
void link_slice(int) {}
void link_frame(uint32_t) {}

// The entries are positional, so their order must follow ObSliceOps; link_frame fills the last two
// slots.
const ObSliceOps kFixture = {run,         set_frame, dsp_run, dsp_error,  drixo_clock, drixo_run,
                             drixo_vblank, snd_clock, snd_run, link_slice, link_frame,  link_frame};

class Scheduler : public testing::Test {
protected:
    // Board, scheduler and fixture records are globals, so each test rebuilds them first. only_cpu
    // must go to -1 after the memset, since 0 would select the master alone. 19000 over 200 slices
    // gives the budget of 95 used throughout.
    void SetUp() override {
        fx = Fixture{};
        memset(&ob_board, 0, sizeof ob_board);
        ob_board.only_cpu = -1;
        ob_sched = ObScheduler{200, 19000, {0, 0}, {0, 0}, 0, 0.0, 0.0, 0, false};
        ob_sched_set_ops(&kFixture);
    }
    void TearDown() override { ob_sched_set_ops(nullptr); }
};

// A slice's budget is 95 plus the carry, and the new carry is budget minus executed, held within
// -95 to +95. Budgets therefore stay between 0 and 190 however far a run misses.
TEST_F(Scheduler, CarriesRepayOverrunsWithinTheSliceBudget) {
    fx.script[0] = {110, 80, 300, 0, 0, 0, 0};
    ob_board_frame();
    const std::vector<int32_t>& b = fx.budgets[0];
    ASSERT_EQ(b.size(), 200u);
    EXPECT_EQ(b[0], 95);
    EXPECT_EQ(b[1], 80);    // 95 + (95 - 110)
    EXPECT_EQ(b[2], 95);    // ran its 80: even again
    EXPECT_EQ(b[3], 0);     // 300 of 95: the debt is clamped to -95
    EXPECT_EQ(b[4], 95);
    EXPECT_EQ(b[5], 190);   // ran 0 of 95: +95
    EXPECT_EQ(b[6], 190);   // ran 0 of 190: clamped to +95
    // The last scripted 0 left +95 again. From here the fixture executes its whole budget, 190 of
    // 190, so the carry returns to zero.
    EXPECT_EQ(b[7], 190);
    EXPECT_EQ(b[8], 95);
    EXPECT_EQ(ob_board.frame, 1u);
}

TEST_F(Scheduler, HeldSlaveHasNoCarryAndOnlyCpuFreezesTheOther) {
    fx.script[1] = {0, 0};
    ob_board.slave_held = 0;
    ob_board_frame();
    EXPECT_EQ(fx.budgets[1][1], 190);
    // Held: never run, carry zero, so its first slice after release gets the budget.
    ob_board.slave_held = 1;
    fx.budgets[1].clear();
    ob_board_frame();
    EXPECT_TRUE(fx.budgets[1].empty());
    EXPECT_EQ(ob_sched.carry[1], 0);
    ob_board.slave_held = 0;
    ob_board_frame();
    EXPECT_EQ(fx.budgets[1][0], 95);

    // Master only: the slave never runs and keeps its carry.
    ob_sched.carry[1] = 42;
    ob_board_set_only(0);
    fx.budgets[0].clear();
    fx.budgets[1].clear();
    ob_board_frame();
    EXPECT_EQ(fx.budgets[0].size(), 200u);
    EXPECT_TRUE(fx.budgets[1].empty());
    EXPECT_EQ(ob_sched.carry[1], 42);
    // Slave only: it runs even while held.
    ob_board_set_only(1);
    ob_board.slave_held = 1;
    fx.budgets[0].clear();
    ob_board_frame();
    EXPECT_TRUE(fx.budgets[0].empty());
    EXPECT_EQ(fx.budgets[1].size(), 200u);
    // The 42 kept through the master-only frame is spent in the first slice the slave runs: 137.
    EXPECT_EQ(fx.budgets[1][0], 95 + 42);
}

TEST_F(Scheduler, FrameTotalsVblankSliceAndExecutedCounts) {
    ob_board.slave_held = 1;
    ob_board.irq[0].src[4] = 4;
    ob_board.irq[1].src[4] = 0;  // still signals the Drixo MCU
    int64_t dsp_before = 0;
    uint64_t io_before = 0;
    std::vector<int64_t> dsp_frames, io_frames;
    for (int f = 0; f < 6; f++) {
        ob_board_frame();
        dsp_frames.push_back(fx.dsp - dsp_before);
        dsp_before = fx.dsp;
        uint64_t io_now = ob_sched.io_target;
        io_frames.push_back((int64_t)(io_now - io_before));
        io_before = io_now;
        if (f == 0) {
            ASSERT_EQ(fx.vblank_after_runs.size(), 1u);
            EXPECT_EQ(fx.vblank_after_runs[0], 183);  // slice 182, after its master run
            EXPECT_EQ(ob_irq_highest(0), 4);
            EXPECT_EQ(ob_irq_highest(1), 0);
        }
    }
    for (int f = 0; f < 6; f++) {
        EXPECT_TRUE(dsp_frames[f] == 166833 || dsp_frames[f] == 166834) << f << ": " << dsp_frames[f];
        EXPECT_TRUE(io_frames[f] == 34167 || io_frames[f] == 34168) << f << ": " << io_frames[f];
        if (f > 0) {
            // The half is kept between frames, so 34167 and 34168 alternate; dropping it would
            // lose one in every two frames.
            EXPECT_NE(io_frames[f], io_frames[f - 1]);  // 34167.5 a frame
        }
    }
    // The running total is truncated once, giving 1001000; truncating each frame separately would
    // give 6 * 166833 = 1000998.
    EXPECT_EQ(fx.dsp, (int64_t)(6 * kObTicksPerFrame * 10.0 / 12.288));  // 166833.496 a frame
    EXPECT_EQ(fx.vblank_after_runs.size(), 6u);
    EXPECT_EQ(ob_sched.executed[0], 6u * 200 * 95);
    EXPECT_EQ(ob_sched.executed[1], 0u);  // held
    // Both I/O CPUs are brought to the common target; the overshooting one waits for it.
    EXPECT_GE(fx.drixo, ob_sched.io_target);
    EXPECT_EQ(fx.snd, ob_sched.io_target);
    EXPECT_EQ(dsp_before, (int64_t)ob_sched.dsp_cycles);
}

// Whatever the slice count, even one that does not divide 205005, the parts must add up to the
// frame.
TEST_F(Scheduler, SliceTicksSpreadTheWholeFrame) {
    for (int32_t s : {1, 7, 200, 333, 10000}) {
        int64_t sum = 0;
        for (int32_t i = 0; i < s; i++) sum += ob_sched_slice_ticks(i, s);
        EXPECT_EQ(sum, kObTicksPerFrame) << s;
    }
    EXPECT_EQ(ob_sched_slice_ticks(0, 200), 1025);
    EXPECT_EQ(ob_sched_slice_ticks(1, 200), 1025);  // 205005 / 200 = 1025.025
    // 200 * 1025 is 205000; the 5 ticks left over go to later slices, and the last slice takes one
    // of them.
    EXPECT_EQ(ob_sched_slice_ticks(199, 200), 1025 + 1);
}

TEST_F(Scheduler, TheDspsStopOnceAndTheRestGoesOn) {
    fx.dsp_fail_after = 3;
    ob_board.frame = 7;
    CaptureStderr();
    ob_board_frame();
    ob_board_frame();
    EXPECT_EQ(GetCapturedStderr(), "[ORV] the DSPs stopped (frame 7): bus fault\n");
    EXPECT_TRUE(ob_sched.dsps_stopped);
    // Three good runs and the failing one: after it the scheduler makes no more DSP calls, while
    // the master still gets 200 runs in both frames.
    EXPECT_EQ(fx.dsp_runs, 4);
    EXPECT_EQ(fx.budgets[0].size(), 400u);
}

TEST_F(Scheduler, SwitchesAreBoundedWithOneLine) {
    struct Case {
        const char* slices;
        const char* ipf;
        int32_t want_slices, want_ipf;
        bool logs;
    } cases[] = {
        {nullptr, nullptr, 200, 19000, false}, {"0", "5000", 1, 5000, true},  {"-4", nullptr, 1, 19000, true},
        {"abc", nullptr, 1, 19000, true},      {"10000", "0", 10000, 0, false}, {"250000", "-1", 10000, 0, true},
    };
    // Slices are held to 1..10000 and ipf to at least 0. The in-range limits 10000 and 0 pass
    // silently, and text without a number ends at the lower bound just as 0 does.
    for (const Case& c : cases) {
        if (c.slices) setenv("ORV_SLICES", c.slices, 1); else unsetenv("ORV_SLICES");
        if (c.ipf) setenv("ORV_IPF", c.ipf, 1); else unsetenv("ORV_IPF");
        CaptureStderr();
        ob_sched_read_env();
        std::string err = GetCapturedStderr();
        EXPECT_EQ(ob_sched.slices, c.want_slices) << (c.slices ? c.slices : "unset");
        EXPECT_EQ(ob_sched.ipf, c.want_ipf);
        EXPECT_EQ(!err.empty(), c.logs) << err;
    }
    unsetenv("ORV_SLICES");
    unsetenv("ORV_IPF");
}

TEST_F(Scheduler, ClockLogEvery600Frames) {
    setenv("LV_CLKLOG", "", 1);
    // The switch's name starts with the prefix, so the prefix goes in before the environment is
    // read.
    ob_board_set_prefix("LV");
    ob_sched_read_env();
    fx.drixo = 10;
    CaptureStderr();
    ob_board_frame();  // frame 0
    ob_board_frame();  // frame 1: nothing
    std::string err = GetCapturedStderr();
    // Reading again after the unset turns the log off for the tests that follow.
    unsetenv("LV_CLKLOG");
    ob_sched_read_env();
    EXPECT_EQ(err.rfind("[CLK] f0 io ", 0), 0u) << err;
    EXPECT_EQ(err.find("[CLK] f1"), std::string::npos);
}

}  // namespace
