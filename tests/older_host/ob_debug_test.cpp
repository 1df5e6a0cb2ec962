// The older board's debug frame driver on the board's RAM: its script, its state machine
// step by step, the DIP switches and pulses, and the Debug page's rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "boards/older/host/ob_debug.h"
#include "boards/older/host/ob_input.h"
#include "boards/older/older_board.h"
#include "tests/older_host/page_text.h"

namespace {

struct ObDebugDriver : ::testing::Test {
    void SetUp() override {
        ob_board_set_prefix("LV");
        unsetenv("LV_DEBUG");
        ob_debug_reset();
        ob_debug.script_read = true;  // no script unless a case sets one
        ob_debug_set_mode(false);
        ob_board.frame = 100;
        memset(ob_board.shared_ram, 0, sizeof ob_board.shared_ram);
        memset(ob_board.master_ram, 0, sizeof ob_board.master_ram);
        ob_input_shutdown();
    }
    void TearDown() override {
        ob_debug_set_mode(false);
        unsetenv("LV_DEBUG");
    }
    // One frame through the driver from the idle record.
    ObCabinetInput frame() {
        ObCabinetInput in;
        ob_drixo_input_idle(&in);
        ob_debug_frame(&in);
        ob_board.frame++;
        return in;
    }
    static void test_mode_word(uint16_t v) { ob_board.shared_ram[0x10 / 2] = v; }
    static void master_enters_its_entry() {
        uint32_t target = 0;
        ASSERT_TRUE(ob_debug_launch_target(0, 0x4008, &target));
        EXPECT_EQ(target, 0x2BB0u);
    }
};

std::string out_of(void (*fn)()) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    fn();
    std::string s = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return s;
}

TEST(ObDebugScriptText, ParsedOrRefused) {
    struct Case {
        const char* text;
        bool ok;
        int screen;
        long launch, ret;
    } cases[] = {
        {"3@600,r@1800", true, 3, 600, 1800}, {"0@5", true, 0, 5, -1},  {"9@5", true, 9, 5, -1},
        {"-1@5", true, -1, 5, -1},            {"3@", false, 0, 0, 0},   {"@600", false, 0, 0, 0},
        {"3@600,x@9", false, 0, 0, 0},        {"3@600,r@", false, 0, 0, 0}, {"3@600 ", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ObDebugScript s{};
        ASSERT_EQ(ob_debug_parse_script(c.text, &s), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(s.screen, c.screen) << c.text;
        EXPECT_EQ(s.launch, c.launch) << c.text;
        EXPECT_EQ(s.ret, c.ret) << c.text;
    }
    EXPECT_FALSE(ob_debug_parse_script(nullptr, nullptr));
}

// The launch of the switch test and the return, frame by frame: the state, the record's
// test switch (byte 3 bit 0, active low) and Gun (byte 2 bit 5), and the selection word.
TEST_F(ObDebugDriver, ALaunchWalksIntoTheScreenAndBack) {
    ob_input.test_switch = true;
    std::string log = out_of([] { ob_debug_launch(3); });
    EXPECT_EQ(log, "[INPUT] test switch OFF\n[DEBUG] launch: Switch test (state & value) (frame 100)\n");
    struct Step {
        uint16_t test_mode;   // the word at 0x900010
        bool redirected;      // the master took its entry before this frame
        int state_after;
        int test_bit, gun_bit;  // byte 3 bit 0, byte 2 bit 5 of the record
    } steps[] = {
        {2, false, OB_DBG_LEAVING, 1, 1},     // still in the game's test mode: the settle count stays 0
        {0, false, OB_DBG_LEAVING, 1, 1},     // out for one frame
        {0, false, OB_DBG_ENTERING, 1, 1},    // two frames: debug mode on
        {0, false, OB_DBG_ENTERING, 0, 1},    // test switch on; no redirect yet
        {0, true, OB_DBG_SELECTING, 0, 1},    // developer menu waits: the selection written
        {0, false, OB_DBG_SELECTING, 0, 0}, {0, false, OB_DBG_SELECTING, 0, 0}, {0, false, OB_DBG_SELECTING, 0, 0},
        {0, false, OB_DBG_SELECTING, 0, 0}, {0, false, OB_DBG_SELECTING, 0, 0}, {0, false, OB_DBG_SELECTING, 0, 0},
        {0, false, OB_DBG_SELECTING, 0, 1},   // Gun held 6 frames, released
        {0, false, OB_DBG_RUNNING, 0, 1},
        {0, false, OB_DBG_RUNNING, 0, 1},
    };
    int n = 0;
    for (const Step& s : steps) {
        test_mode_word(s.test_mode);
        if (s.redirected) master_enters_its_entry();
        testing::internal::CaptureStdout();
        ObCabinetInput in = frame();
        std::string line = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ob_debug.launch, s.state_after) << "step " << n;
        EXPECT_EQ(in.b[3] & 1, s.test_bit) << "step " << n;
        EXPECT_EQ((in.b[2] >> 5) & 1, s.gun_bit) << "step " << n;
        if (n == 12) {
            EXPECT_EQ(line, "[DEBUG] Switch test (state & value) up (frame 112, page 0)\n");
        }
        n++;
    }
    EXPECT_TRUE(ob_debug_mode());
    EXPECT_EQ(ob_board.shared_ram[0x2200 / 2], 2);

    log = out_of([] { ob_debug_return(); });
    EXPECT_EQ(log, "[DEBUG] return to game (frame 114)\n");
    test_mode_word(2);  // the game's test mode holds the settle count at 0
    EXPECT_EQ(frame().b[3] & 1, 1);
    test_mode_word(0);
    frame();
    EXPECT_TRUE(ob_debug_mode());
    testing::internal::CaptureStdout();
    frame();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[DEBUG] back in the game (frame 116)\n");
    EXPECT_EQ(ob_debug.launch, OB_DBG_IDLE);
    EXPECT_FALSE(ob_debug_mode());
    EXPECT_FALSE(ob_debug_test_mode_active());
}

// The developer menu itself (value -1) runs as soon as the menu waits; a menu page or a
// pending choice keeps the driver entering.
TEST_F(ObDebugDriver, TheDeveloperMenuStopsAtTheMenu) {
    out_of([] { ob_debug_launch(0); });
    frame(), frame();
    master_enters_its_entry();
    ob_board.master_ram[0xC14 / 2] = 1;
    frame();
    EXPECT_EQ(ob_debug.launch, OB_DBG_ENTERING);
    ob_board.master_ram[0xC14 / 2] = 0;
    ob_board.shared_ram[0x14 / 2] = 3;
    frame();
    EXPECT_EQ(ob_debug.launch, OB_DBG_ENTERING);
    ob_board.shared_ram[0x14 / 2] = 0;
    testing::internal::CaptureStdout();
    frame();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[DEBUG] developer menu up (frame 104)\n");
    EXPECT_EQ(ob_debug.launch, OB_DBG_RUNNING);
    EXPECT_EQ(ob_board.shared_ram[0x2200 / 2], 0) << "nothing selected";
}

// The script launches at its frame only for screens 0..7 and returns only when active.
TEST_F(ObDebugDriver, TheScriptLaunchesOnlyScreensZeroToSeven) {
    struct Case {
        const char* script;
        bool launched;
    } cases[] = {{"3@101,r@103", true}, {"7@101", true}, {"8@101", false}, {"-1@101", false}, {"99@101,r@103", false}};
    for (const Case& c : cases) {
        ob_debug_reset();
        setenv("LV_DEBUG", c.script, 1);
        ob_board.frame = 100;
        testing::internal::CaptureStdout();
        frame(), frame();
        std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ob_debug.launch != OB_DBG_IDLE, c.launched) << c.script;
        EXPECT_EQ(log.find("[DEBUG] launch: ") == 0, c.launched) << c.script << ": " << log;
        testing::internal::CaptureStdout();
        frame(), frame();
        log = testing::internal::GetCapturedStdout();
        const bool returns = std::string(c.script).find(",r@") != std::string::npos && c.launched;
        EXPECT_EQ(log.find("[DEBUG] return to game (frame 103)") != std::string::npos, returns) << c.script << log;
    }
}

// DSW2 and DSW7 clear byte 3 bits 1 and 6; a pulse of 6 presses on its 3rd to 6th frame.
TEST_F(ObDebugDriver, SwitchesAndPulses) {
    ob_debug_page_activate(9, 0);
    EXPECT_EQ(frame().b[3], 0xDF & ~0x02);
    ob_debug_page_activate(10, +1);
    EXPECT_EQ(frame().b[3], 0xDF & ~0x02 & ~0x40);
    ob_debug_page_activate(9, -1);
    EXPECT_EQ(frame().b[3], 0xDF & ~0x40);
    ob_debug_page_activate(12, 0);
    std::string step;
    for (int i = 0; i < 8; i++) step += (frame().b[0] & 0x08) ? '-' : 'X';
    EXPECT_EQ(step, "--XXXX--");
    ob_debug_page_activate(11, 0);
    std::string pause;
    for (int i = 0; i < 8; i++) pause += (frame().b[0] & 0x20) ? '-' : 'X';
    EXPECT_EQ(pause, "--XXXX--");
}

TEST_F(ObDebugDriver, PageRows) {
    UixPage* p = ob_debug_page();
    EXPECT_STREQ(p->title, "Debug");
    EXPECT_EQ(p->width, 560);
    EXPECT_EQ(p->name_width, 230);
    EXPECT_EQ(p->row_height, 0);
    ASSERT_EQ(p->count(), 13);
    auto row = [&](int r) { return page_row(p, r); };
    EXPECT_EQ(row(0), "Developer test menu|");
    EXPECT_EQ(row(7), "Colour check|");
    EXPECT_EQ(row(8), "Return to game|");
    EXPECT_EQ(row(9), "DSW2: freeze|OFF");
    EXPECT_EQ(row(10), "DSW7: pause / frame step|OFF");
    EXPECT_EQ(row(11), "  Pause / resume|running");
    EXPECT_EQ(row(12), "  Step one frame|(while paused)");
    for (int r = 0; r < 13; r++) EXPECT_EQ(p->adjustable(r), r == 9 || r == 10) << r;
    // DSW7 off greys rows 11 and 12 (and Enter on them does nothing); idle greys row 8.
    for (int r = 0; r < 13; r++) EXPECT_EQ(p->enabled(r), r != 8 && r != 11 && r != 12) << r;
    p->activate(12, 0);
    EXPECT_EQ(ob_debug.step_pulse, 0);
    p->activate(10, 0);
    EXPECT_TRUE(p->enabled(11) && p->enabled(12));
    ob_board.master_ram[0xC002 / 2] = 1;
    EXPECT_EQ(row(11), "  Pause / resume|paused");
    EXPECT_EQ(row(10), "DSW7: pause / frame step|ON");
    p->activate(9, +1);
    EXPECT_EQ(row(9), "DSW2: freeze|ON (the game stops)");
    // Left or Right on a screen row does nothing; Enter launches it.
    p->activate(4, -1);
    p->activate(4, +1);
    EXPECT_EQ(ob_debug.launch, OB_DBG_IDLE);
    testing::internal::CaptureStdout();
    p->activate(4, 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(row(4), "Adjuster|leaving test mode");
    EXPECT_EQ(row(3), "Switch test (state & value)|");
    EXPECT_EQ(row(8), "Return to game|Test switch off: the game resets");
    EXPECT_TRUE(p->enabled(8));
    testing::internal::CaptureStdout();
    p->activate(8, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[DEBUG] return to game (frame 100)\n");
    EXPECT_EQ(row(4), "Adjuster|returning");
    const std::string help = page_help(p);
    EXPECT_EQ(help.find("Developer screens left in the ROM; the release reaches none of them.\n"), 0u);
    EXPECT_NE(help.find("\nColour check: the palette as a grid; Gun exits\n"), std::string::npos);
    EXPECT_NE(help.find("(pause input: cabinet MCUB bits 5 / 3).\n"), std::string::npos);
}

}  // namespace
