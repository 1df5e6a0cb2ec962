// Frame diagnostics in process: the perf series and report on a fake clock, the perf log
// line, and debug launches by both methods on a descriptor with developer screens.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include "core/board_io.h"
#include "core/core_main.h"
#include "core/frame_diag.h"
#include "core/game_descriptor.h"
#include "core/m68k_memory.h"
#include "platform/clock.h"

namespace {
// Calls the frame diagnostics directly, one call per pretended frame, and judges them by captured
// stdout, log files and board memory. game_desc points at the writable g_desc, which use_mode_task
// or use_dip fills before a test acts, so one binary covers both launch methods. The tests play
// the guest's part by writing the watch, task, menu and state words themselves. The Diag fixture
// resets options, memory, inputs and module state around each test, since these are shared
// globals.
const TestModeEntry kModeEntries[] = {
    {"Sound test", 0x00012340, ""},
    {"Leave", 0xFFFFFFFF, ""},
};
// An entry's index and value are both used: choosing index 2 writes 2 to the cursor word and the
// value 5 to the state word.
const TestModeEntry kDipEntries[] = {
    {"Leave", 0xFFFFFFFF, ""},
    {"Menu", 0, ""},
    {"Input test", 5, ""},
};

GameDescriptor g_desc;

constexpr uint32_t kWatch = 0x10000200, kTask = 0x10000300;
constexpr uint32_t kMenu = 0x10000400, kState = 0x10000402, kCursor = 0x10000404;
constexpr uint32_t kDipMask = 0x00000100;

void use_mode_task() {
    // Starts from an empty descriptor, so DIP fields or an ffb_level callback set by an earlier
    // test do not linger.
    g_desc = GameDescriptor{};
    g_desc.log_tag = "TG";
    g_desc.switch_prefix = "TG";
    g_desc.test_entries = kModeEntries;
    g_desc.test_entry_count = 2;
    g_desc.mode_watch_addr = kWatch;
    g_desc.mode_watch_value = 5;
    g_desc.mode_task_addr = kTask;
}

// Adds the DIP fields on top of the mode task ones. With both present the launches take the DIP
// route, as the expected messages show.
void use_dip() {
    use_mode_task();
    g_desc.test_entries = kDipEntries;
    g_desc.test_entry_count = 3;
    g_desc.dip_mask = kDipMask;
    g_desc.dip_menu_addr = kMenu;
    g_desc.dip_menu_value = 3;
    g_desc.dip_state_addr = kState;
    g_desc.dip_state_value = 1;
    g_desc.dip_cursor_addr = kCursor;
}

uint64_t g_now_ns;
uint64_t fake_clock(void*) { return g_now_ns; }
// Milliseconds to nanoseconds: at_ms(6101) sets the clock to 6101000000.
void at_ms(double ms) { g_now_ns = (uint64_t)(ms * 1e6); }

class Diag : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("TG_DEBUG");
        frame_diag_reset();
        run_options_reset(&run_opts);
        run_opts.window = 0;
        m68k_memory_clear();
        // DIP bits are active low, so all ones means off; a launch clears the bits of dip_mask.
        board_io_state()->dip_switches = 0xFFFFFFFFu;
        board_inputs()->switches = 0xFFFF;
        use_mode_task();
    }
    void TearDown() override {
        unsetenv("TG_DEBUG");
        // Takes the fake clock out again, so later tests do not run on a frozen g_now_ns.
        clock_set_source(nullptr, nullptr);
        frame_diag_reset();
        run_options_reset(&run_opts);
    }
    // Runs frames from to to, both included, and returns what they printed. gtest allows one
    // stdout capture at a time, so a caller must end its own before calling this.
    std::string frames(uint32_t from, uint32_t to, void (*before)(uint32_t) = nullptr) {
        testing::internal::CaptureStdout();
        for (uint32_t f = from; f <= to; f++) {
            if (before) before(f);
            core_diag_debug_launches(f);
        }
        return testing::internal::GetCapturedStdout();
    }
};
}  // namespace

// Needs external linkage, hence the break in the unnamed namespace. Tests change g_desc in place
// and this pointer stays as it is.
const GameDescriptor* game_desc = &g_desc;

namespace {
uint16_t shared_word(uint32_t off) {
    const uint8_t* p = board_mem()->sound_ram + off;
    return (uint16_t)(p[0] << 8 | p[1]);
}

// The random pattern writes only slot words of its range, each 0 or a command word with
// a value up to top, changes parameter words, and never ends.
TEST_F(Diag, RandomSweepStaysInItsSlots) {
    // The slot limits 2 and 3 and the top value 9 are repeated as literals in the checks below;
    // change them together.
    run_opts.sweep = SoundSweep{true, 2, 7, 2, 3, 9, 1, -1, 0};
    testing::internal::CaptureStdout();
    int param_changes = 0, commands = 0;
    for (uint32_t f = 1; f <= 400; f++) {
        uint16_t before = shared_word(0x1100);
        core_diag_sound_sweep(f);
        param_changes += shared_word(0x1100) != before;
        // 128 words of 2 bytes span 0x1000 to 0x10FF, ending just below the parameter word watched
        // at 0x1100.
        for (uint32_t slot = 0; slot < 128; slot++) {
            uint16_t w = shared_word(0x1000 + 2 * slot);
            if (slot < 2 || slot > 3) {
                ASSERT_EQ(w, 0) << f << " slot " << slot;
                continue;
            }
            if (w == 0) continue;
            commands++;
            // Bit 14 must be set in a command; 0x8000 by itself would fail.
            ASSERT_TRUE((w & 0xC000) == 0x4000 || (w & 0xC000) == 0xC000) << std::hex << w;
            ASSERT_LE(w & 0x3FFF, 9) << std::hex << w;
        }
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Without this, a sweep that wrote nothing would pass the loop above.
    EXPECT_GT(commands, 0);
    EXPECT_GT(param_changes, 0);
    EXPECT_NE(run_opts.sweep.rng, 0u);
}

// A global, because the callback is a plain function without arguments and the test has to change
// the level between frames.
double g_level = 0.25;
double ffb_level() { return g_level; }

TEST_F(Diag, ForceFeedbackLog) {
    char path[] = "/tmp/diag_ffb_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // mkstemp is used just to claim a unique name; the logger opens the path itself.
    close(fd);
    // No callback: the switch is not even looked at.
    setenv("TG_FFBLOG", path, 1);
    core_diag_ffb_log(1);
    g_desc.ffb_level = ffb_level;
    board_inputs()->steer = 0x800;
    core_diag_ffb_log(2);
    g_level = -0.5;
    board_inputs()->steer = 0x7F0;
    core_diag_ffb_log(3);
    frame_diag_reset();  // closes the file
    unsetenv("TG_FFBLOG");
    FILE* f = fopen(path, "r");
    ASSERT_TRUE(f);
    char text[256] = {};
    size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    unlink(path);
    // Each line is frame, level with three decimals and steer in decimal: 0x800 is 2048 and 0x7F0
    // is 2032. Frame 1 has no line, and its call did not stop frame 2 from logging.
    EXPECT_EQ(std::string(text, n), "2 0.250 2048\n3 -0.500 2032\n");
}

TEST_F(Diag, PerfCompareOrdersDoubles) {
    struct Case {
        double a, b;
        int r;
    } cases[] = {{1.0, 2.0, -1}, {2.0, 1.0, 1}, {3.5, 3.5, 0}, {-1.0, 0.0, -1}};
    for (const Case& c : cases) EXPECT_EQ(core_perf_compare(&c.a, &c.b), c.r) << c.a << " " << c.b;
}

// Frame f: video start at 100 f, the sample f - 60 ms later (0 up to frame 60), the frame
// start at 100 f + 50. Frames 1 to 60 are never sampled.
TEST_F(Diag, PerfSeriesAndReport) {
    clock_set_source(fake_clock, nullptr);
    FILE* log = tmpfile();
    ASSERT_TRUE(log);
    run_opts.perf = true;
    run_opts.perf_log = log;
    for (uint32_t f = 1; f <= 70; f++) {
        at_ms(100.0 * f);
        core_perf_video_start();
        // At f = 61 the sample comes at 6101 ms: 1 ms after the video start at 6100 and 51 ms
        // after the previous frame start at 6050. The sample must therefore precede this frame's
        // own core_perf_frame_start.
        at_ms(100.0 * f + (f > 60 ? f - 60 : 0));
        core_perf_sample(f);
        EXPECT_EQ(core_perf_has_samples(), f > 60) << f;
        at_ms(100.0 * f + 50);
        core_perf_frame_start();
    }
    // The ten frame times are 51 to 60, mean 55.5. With ten sorted values p50 is the sixth, 56,
    // and p90 and p99 are both the last, 60.
    testing::internal::CaptureStdout();
    core_perf_report();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[PERF] frame n=10 mean 55.50 p50 56.00 p90 60.00 p99 60.00 max 60.00 ms  over16.67: 10\n"
              "[PERF] video n=10 mean 5.50 p50 6.00 p90 10.00 p99 10.00 max 10.00 ms  over16.67: 0\n");
    // The log has a line from frame 2 on, once a frame start exists.
    rewind(log);
    char line[256];
    int lines = 0;
    std::string f61;
    while (fgets(line, sizeof line, log)) {
        lines++;
        if (strncmp(line, "61 ", 3) == 0) f61 = line;
    }
    EXPECT_EQ(lines, 69);
    // rfind with position 0 tests for a prefix; the rest of the line is left open.
    EXPECT_EQ(f61.rfind("61 51.000 1.000 ", 0), 0u) << f61;
    // Cleared before fclose, so run_opts does not keep a closed stream.
    run_opts.perf_log = nullptr;
    fclose(log);
}

TEST_F(Diag, ModeTaskLaunch) {
    // Entry 0 is due at frame 5. Index 7 lies outside the two-entry table and x is no number, and
    // neither of them prints anything.
    setenv("TG_DEBUG", "0@5,7@5,x@6", 1);
    m68k_write(kTask, 4, 0x1111);
    EXPECT_EQ(frames(1, 4), "");
    EXPECT_EQ(frames(5, 5), "[DEBUG] launching \"Sound test\" (0x12340)\n");
    EXPECT_EQ(board_inputs()->switches & (1u << 10), 0u);  // test switch pressed
    EXPECT_EQ(frames(6, 6), "");                            // the watch word is not there yet
    // Installing needs two things here: the watch word equal to 5, and a task word that has moved
    // on from 0x1111.
    m68k_write(kWatch, 4, 5);
    EXPECT_EQ(frames(7, 7), "");  // and the task word has not moved
    m68k_write(kTask, 4, 0x2222);
    EXPECT_EQ(frames(8, 9), "[DEBUG] \"Sound test\" installed in the mode task at frame 8\n");
    EXPECT_EQ(m68k_read(kTask, 4), 0x12340u);
}

TEST_F(Diag, ModeTaskLaunchAfter120Frames) {
    m68k_write(kWatch, 4, 5);
    testing::internal::CaptureStdout();
    core_debug_launch(0);
    core_debug_launch(2);   // outside the table
    core_debug_launch(-1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[DEBUG] launching \"Sound test\" (0x12340)\n");
    // The launch itself carries no frame number, so the wait is counted from the first frame seen,
    // 10. The task word stays unchanged, and the entry goes in at 10 + 120 = 130.
    EXPECT_EQ(frames(10, 129), "");
    EXPECT_EQ(frames(130, 131), "[DEBUG] \"Sound test\" installed in the mode task at frame 130\n");
}

TEST_F(Diag, DipSwitchLaunches) {
    use_dip();
    board_inputs()->switches = 0xFBFF;  // test switch held
    setenv("TG_DEBUG", "2@5", 1);
    EXPECT_EQ(frames(1, 6), "[DEBUG] launching \"Input test\" (0x5)\n[DEBUG] DIP switch on at frame 5\n");
    EXPECT_EQ(board_io_state()->dip_switches, ~kDipMask);
    // The opposite of the mode task launch, which presses this switch.
    EXPECT_NE(board_inputs()->switches & (1u << 10), 0u);  // released
    // The selection waits for both words: menu equal to dip_menu_value and state equal to
    // dip_state_value.
    m68k_write(kMenu, 2, 3);
    m68k_write(kState, 2, 1);
    EXPECT_EQ(frames(7, 8), "[DEBUG] \"Input test\" selected (state 5) at frame 7\n");
    EXPECT_EQ(m68k_read(kCursor, 2), 2u);
    EXPECT_EQ(m68k_read(kState, 2), 5u);

    // An entry of value 0 is done once the switch is on; leaving switches it off.
    m68k_write(kState, 2, 1);
    testing::internal::CaptureStdout();
    core_debug_launch(1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(frames(20, 22), "[DEBUG] DIP switch on at frame 20\n");
    // Still 2 from the earlier launch: entry 1 has value 0, so its index was not written to the
    // cursor.
    EXPECT_EQ(m68k_read(kCursor, 2), 2u);
    testing::internal::CaptureStdout();
    core_debug_launch(0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(frames(30, 31), "[DEBUG] DIP switch off at frame 30: back to the game\n");
    EXPECT_EQ(board_io_state()->dip_switches, 0xFFFFFFFFu);
}

TEST_F(Diag, DipSwitchMenuThatNeverComesUp) {
    use_dip();
    testing::internal::CaptureStdout();
    core_debug_launch(2);
    testing::internal::GetCapturedStdout();
    // The menu word stays 0, so nothing is selected. The wait lasts through frame 610, 600 frames
    // after the switch went on, and the message comes at 611.
    EXPECT_EQ(frames(10, 610), "[DEBUG] DIP switch on at frame 10\n");
    EXPECT_EQ(frames(611, 612), "[DEBUG] the menu never came up\n");
}
}  // namespace
