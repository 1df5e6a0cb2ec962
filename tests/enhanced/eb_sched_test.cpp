// The slice scheduler with counting stand-ins for the board parts: budgets, the DSP's
// vblank window and lead, the DSP timer, the input sources, the sound sweep, the stop at
// --frames and the fatal stop's hook.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "boards/enhanced/eb_memory.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "tests/enhanced/eb_fixture.h"

namespace {

struct DspRun {
    bool up;
    int32_t steps;
};
struct Inputs {
    uint16_t b;
    int a0, a1, a2;
};

struct Counts {
    std::vector<DspRun> dsp;
    bool window_up = false;
    std::vector<uint32_t> timer_slices;
    int vblanks = 0, irq_services = 0, eeprom_saves = 0, dumps = 0, stops = 0, replay_applies = 0;
    std::vector<int> exits;
    std::vector<Inputs> inputs;
    bool replay = false;
    long draws = 0;
    bool window = false;
    uint32_t quit_at = 0;
    int quits = 0;
} c;
uint64_t g_now_ns;

// The entries are matched to the service members by position, so their order must follow the
// struct. The timer entry adds 1 because the slice count does not yet include the slice being run;
// the numbers logged therefore start at 1.
const EbSchedServices kFake = {
    [](int32_t n) { c.dsp.push_back({c.window_up, n}); },
    [](bool up) { c.window_up = up; },
    [] { c.timer_slices.push_back(eb_sched_slice_count() + 1); },
    [] { c.vblanks++; },
    [](char* out, size_t size) { snprintf(out, size, "dsp ok"); },
    [](char* out, size_t size) { snprintf(out, size, "snd ok"); },
    [] { g_now_ns += 1000000; },  // each sound slice: 1 ms
    [](uint16_t b, int a0, int a1, int a2) { c.inputs.push_back({b, a0, a1, a2}); },
    [] { return false; },
    [] {},
    [](uint32_t) {},
    [] { return c.replay; },
    [](uint32_t) { c.replay_applies++; },
    [] { c.eeprom_saves++; },
    [] { c.dumps++; },
    [](uint32_t) {},
    [] { return 0u; },
    [] {  // the picture: 2 ms, 10 draw calls
        g_now_ns += 2000000;
        c.draws += 10;
    },
    [] { return c.window; },
    [] { return eb_m68k_cpu()->clock.frame == c.quit_at ? 0 : 1; },
    [](const char*) { return true; },
    [] { c.irq_services++; },
    [] { c.quits++; },
    [] { c.stops++; },
    [](int status) { c.exits.push_back(status); },
    [] {},
    [](EbRenderCounters* out) { out->draws = c.draws; },
};

class EbSched : public testing::Test {
protected:
    void SetUp() override {
        eb_fixture_setup();
        eb_opts.frames = kEbNoFrameLimit;
        c = Counts{};
        eb_sched_set_services(&kFake);
        // A lead left in the caller's environment would change the DSP step counts that the tests
        // compare.
        unsetenv("KVRA_DSP_LEAD");
    }
    void TearDown() override { eb_sched_set_services(nullptr); }
    static void slices(int n) {
        for (int i = 0; i < n; i++) eb_sched_slice();
    }
    static M68kCpu* cpu() { return eb_m68k_cpu(); }
};

TEST_F(EbSched, BudgetIsAFrameOverSixteen) {
    eb_sched_slice();
    // Sixteen such slices make 66992 for a frame.
    EXPECT_EQ(cpu()->clock.budget, 4187);
}

// Forty slices would be two and a half frames, yet no DSP step, slice or frame is counted. The CPU
// still gets a budget of 1000 each time, so the handler can run on to its end.
TEST_F(EbSched, AnOpenHandlerWithAMaskHoldsBoardTime) {
    cpu()->shadow.open_irq_frames = 1;
    cpu()->regs.b[M68K_FLAG_IPL] = 5;
    slices(40);
    EXPECT_EQ(cpu()->clock.budget, 1000);
    EXPECT_TRUE(c.dsp.empty());
    EXPECT_EQ(eb_sched_slice_count(), 0u);
    EXPECT_EQ(cpu()->clock.frame, 0u);
    // Only with a mask: a handler that lowered IPL to 0 lets time pass.
    cpu()->regs.b[M68K_FLAG_IPL] = 0;
    eb_sched_slice();
    EXPECT_EQ(cpu()->clock.budget, 4187);
    EXPECT_EQ(eb_sched_slice_count(), 1u);
}

TEST_F(EbSched, DspWindowAfterEachVblank) {
    slices(16);  // frame 1 and its vblank
    EXPECT_EQ(c.vblanks, 1);
    EXPECT_EQ(c.irq_services, 1);
    c.dsp.clear();
    slices(3);
    // The window lasts 10416 + 3869 = 14285 steps after the vblank. The first slice fits in it
    // whole, the second is split into 3869 up and 6547 down, which again add up to 10416, and the
    // third runs entirely with the window down in a single call.
    const std::vector<std::pair<bool, int32_t>> want = {
        {true, 10416}, {false, 0}, {true, 3869}, {false, 6547}, {false, 10416}};
    ASSERT_EQ(c.dsp.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(c.dsp[i].up, want[i].first) << i;
        EXPECT_EQ(c.dsp[i].steps, want[i].second) << i;
    }
}

TEST_F(EbSched, DspLeadRunsAheadAndIsTakenOffTheNextSlice) {
    setenv("KVRA_DSP_LEAD", "1000", 1);
    slices(15);
    c.dsp.clear();
    eb_sched_slice();  // the frame: lead after the vblank
    ASSERT_EQ(c.dsp.size(), 2u);
    EXPECT_FALSE(c.dsp[0].up);
    EXPECT_TRUE(c.dsp[1].up);
    EXPECT_EQ(c.dsp[1].steps, 1000);
    c.dsp.clear();
    eb_sched_slice();
    ASSERT_EQ(c.dsp.size(), 2u);
    // The 1000 steps already run ahead are taken off: 10416 - 1000 = 9416, so the lead shifts DSP
    // work without adding any.
    EXPECT_EQ(c.dsp[0].steps, 9416);
    EXPECT_EQ(c.dsp[1].steps, 0);
    unsetenv("KVRA_DSP_LEAD");
}

// The period is 48 / 5 = 9.6 slices and each firing lands in the slice that reaches it: 9.6 gives
// 10, 19.2 gives 20, 28.8 gives 29, 38.4 gives 39, and 48 is exact, after which the pattern
// repeats.
TEST_F(EbSched, TimerFiresFiveTimesInFortyEightSlices) {
    slices(96);
    EXPECT_EQ(c.timer_slices, (std::vector<uint32_t>{10, 20, 29, 39, 48, 58, 68, 77, 87, 96}));
}

TEST_F(EbSched, InputSources) {
    // Headless, no options: the scripted path with its presets.
    slices(16);
    ASSERT_EQ(c.inputs.size(), 1u);
    EXPECT_EQ(c.inputs[0].b, 0);
    EXPECT_EQ(c.inputs[0].a0, 0x200);
    // A window without scripted options: the host reads them.
    eb_opts.window = -1;
    slices(16);
    EXPECT_EQ(c.inputs.size(), 1u);
    // --press and --pedal with a window: scripted again, from the input time on.
    eb_opts.presses[0] = EbPress{0x10, 3, 2};
    eb_opts.press_count = 1;
    eb_opts.pedal_frame = 4;
    c.inputs.clear();
    slices(16 * 3);  // frames 3, 4, 5
    ASSERT_EQ(c.inputs.size(), 3u);
    EXPECT_EQ(c.inputs[0].b, 0x10);
    EXPECT_EQ(c.inputs[0].a1, 0);
    EXPECT_EQ(c.inputs[1].b, 0x10);
    EXPECT_EQ(c.inputs[1].a1, 700);
    EXPECT_EQ(c.inputs[2].b, 0);
    // --input-offset shifts the input time; --clock reads it from guest memory.
    c.inputs.clear();
    eb_opts.input_offset = 3;  // frame 6 -> time 3
    slices(16);
    EXPECT_EQ(c.inputs.back().b, 0x10);
    // The guest clock replaces the shifted frame number. The offset of 3 is still set but not
    // applied to it: time 4 has button and pedal, while 4 - 3 = 1 would have neither.
    eb_opts.clock_address = 0xE00010;
    eb_mem_write(0xE00010, 4, 4);
    slices(16);
    EXPECT_EQ(c.inputs.back().b, 0x10);
    EXPECT_EQ(c.inputs.back().a1, 700);
    // A replay wins over everything.
    c.replay = true;
    c.inputs.clear();
    slices(16);
    EXPECT_TRUE(c.inputs.empty());
    EXPECT_EQ(c.replay_applies, 1);
}

int g_stage_calls;
bool stage_script(const char* name, int t, uint16_t* b, int* a0, int* a1, int* a2) {
    g_stage_calls++;
    // Time 2 ends the script without touching the outputs, so the caller has to get that frame's
    // inputs elsewhere.
    if (t >= 2) return false;
    *b = 0x80;
    *a1 = t;
    return true;
}

TEST_F(EbSched, StageScriptUntilItEndsThenTheScriptedInputs) {
    EbGameDescriptor d = eb_fixture_desc;
    d.stage_script = stage_script;
    eb_desc = &d;
    g_stage_calls = 0;
    eb_opts.press_count = 1;
    eb_opts.presses[0] = EbPress{0x01, 0, 100};
    slices(16);
    // Started in frame 1, so frame 2 is script time 1 and frame 3 is time 2. The frame in which
    // the script ends already uses the scripted press, and frame 4 no longer calls the script,
    // hence two calls in all.
    eb_stage_script_start("x");  // from frame 1 on
    slices(16 * 3);
    ASSERT_EQ(c.inputs.size(), 4u);
    EXPECT_EQ(c.inputs[0].b, 0x01);
    EXPECT_EQ(c.inputs[1].b, 0x80);  // script time 1
    EXPECT_EQ(c.inputs[1].a1, 1);
    EXPECT_EQ(c.inputs[2].b, 0x01);  // time 2: the script said false, the stage is cleared
    EXPECT_EQ(c.inputs[3].b, 0x01);
    EXPECT_EQ(eb_opts.stage_name, nullptr);
    EXPECT_EQ(g_stage_calls, 2);
    // d is a local, so the global pointer must leave it before the test returns.
    eb_desc = &eb_fixture_desc;
}

// Each value takes two frames, first with 0x4000 and then with 0xC000 set above it. Values 0 and 1
// starting at frame 10 fill frames 10 to 13, and frame 14 clears the slot and reports the end
// once.
TEST_F(EbSched, SoundSweepOneSlotTwoValues) {
    sound_sweep_parse("1:0:0:0:1:10", &eb_opts.sndsweep);
    const uint8_t* ram = eb_board_mem()->sound_ram;
    std::vector<uint16_t> words;
    testing::internal::CaptureStdout();
    for (int f = 1; f <= 15; f++) {
        slices(16);
        words.push_back((uint16_t)(ram[0] << 8 | ram[1]));
    }
    std::string out = testing::internal::GetCapturedStdout();
    const std::vector<uint16_t> want = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x4000, 0xC000, 0x4001, 0xC001, 0, 0};
    EXPECT_EQ(words, want);
    EXPECT_NE(out.find("[SNDSWEEP] done at frame 14\n"), std::string::npos);
    EXPECT_EQ(out.find("[SNDSWEEP] done at frame 15"), std::string::npos);
}

TEST_F(EbSched, StatusLinesAndTheStop) {
    eb_opts.frames = 60;
    testing::internal::CaptureStdout();
    slices(16 * 60);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "[FX] dsp ok\n[FX] snd ok\n"
              "[FX] frame 60  traps 0  unmapped 0  romwrites 0  irqs 0/0/0/0/0/0/0  en 0 sr 2000\n"
              "[FX] stop at frame 60, 0 traps\n");
    EXPECT_EQ(c.exits, std::vector<int>{0});
    EXPECT_EQ(c.dumps, 1);
    EXPECT_EQ(c.stops, 1);
    EXPECT_EQ(c.eeprom_saves, 1);  // the stop's; frame 120 never came
}

// The trap is raised before the first slice, and its message is captured only to keep the test
// output short. Any trap count above zero would be missed by a check of the text alone, so the
// status is compared too: 3 here, against 0 for a stop without traps.
TEST_F(EbSched, StopWithTrapsExitsThree) {
    eb_opts.frames = 2;
    testing::internal::CaptureStderr();
    m68k_trap(0x1234, 0, "test trap");
    testing::internal::GetCapturedStderr();
    testing::internal::CaptureStdout();
    slices(32);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[FX] stop at frame 2, 1 traps\n");
    EXPECT_EQ(c.exits, std::vector<int>{3});
}

TEST_F(EbSched, QuitFromTheWindow) {
    eb_opts.window = -1;
    eb_opts.video_on = true;
    c.window = true;
    c.quit_at = 3;
    testing::internal::CaptureStdout();
    slices(16 * 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[FX] quit at frame 3\n");
    EXPECT_EQ(c.quits, 1);
    EXPECT_EQ(c.exits, std::vector<int>{0});
    EXPECT_EQ(c.vblanks, 2);  // the quitting frame has none
}

// No frame limit is set, so both saves come from the interval, at frames 120 and 240, and none
// from a stop.
TEST_F(EbSched, EepromSavedEvery120Frames) {
    slices(16 * 240);
    EXPECT_EQ(c.eeprom_saves, 2);
}

// Sixteen sound slices of 1 ms and a 2 ms picture make 18 ms a frame. The 60 pictures are shared
// out over 59 measured frames, so prep is 120 / 59 = 2.03 and cpu is the remaining 15.97.
TEST_F(EbSched, FrameTimesEverySixtyFrames) {
    setenv("ENG_FTIME", "1", 1);
    clock_set_source([](void*) { return g_now_ns; }, nullptr);
    eb_opts.video_on = true;
    testing::internal::CaptureStdout();
    slices(16 * 60);
    std::string out = testing::internal::GetCapturedStdout();
    clock_set_source(nullptr, nullptr);
    unsetenv("ENG_FTIME");
    // 59 measured frames of 16 ms of slices and 2 ms of picture; 60 pictures.
    EXPECT_NE(out.find("[FTIME] frame 60  avg 18.00 ms = cpu 15.97 + prep 2.03 + host 0.00   max 18.00 (prep 2.00 "
                       "host 0.00) | bake 0.00 clip 0.00 gl 0.00 draws 10 binds 0 resets 0\n"),
              std::string::npos)
        << out;
}

void box_then_fail_again(MessageBoxKind, const char* title, const char* text) {
    fprintf(stderr, "box <%s> <%s>\n", title, text);
    m68k_fatal(6, "again");  // the hook was cleared: no second box
}

// The fatal call inside the box handler ends the process first, so the exit code is its 6 and not
// the outer 5. Hook, handler and options are set in the child process and do not reach the other
// tests.
TEST(EbFatalStop, TheHookRunsOnceThenTheProcessEnds) {
    EXPECT_EXIT(
        {
            eb_fixture_setup();
            eb_opts.window = -1;
            message_box_set_handler(box_then_fail_again);
            m68k_set_stop_hook(eb_fatal_stop_hook);
            m68k_fatal(5, "jump to nowhere");
        },
        testing::ExitedWithCode(6),
        "\\[ZV\\] jump to nowhere -- stopping\nbox <Fixture Game> <Fixture Game stopped: the game reached code that "
        "has not been translated yet.\n\njump to nowhere\n\nPlease report it with fx.log -- that file replays this "
        "session up to the crash.>\n\\[ZV\\] again -- stopping\n");
}

}  // namespace
