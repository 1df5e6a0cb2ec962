// jm's, yv's and wk's game modules: cabinet numbering and link log, EEPROM images, input
// scripts, the far view, the online hooks, the program loader, the clock freeze, the
// course scripts and the "Time limit" page.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <string>
#include <vector>

#include "boards/enhanced/eb_link.h"
#include "boards/enhanced/eb_sound.h"
#include "games/jm/jm_game.h"
#include "games/jm/jm_roms.h"
#include "games/wk/wk_game.h"
#include "games/wk/wk_roms.h"
#include "games/yv/yv_game.h"
#include "host/settings_store.h"
#include "tests/enhanced/eb_fixture.h"

namespace {

// Tests three game modules by calling their hooks directly and looking at what changed: emulated
// memory words, EEPROM bytes, trackball motion, captured console lines and stored settings. The
// modules, the board link and the environment are process-wide state, so a shared fixture clears
// them before a test and a per-game fixture then sets up the board. Input scripts run through
// small per-frame helpers that pass in known values and return what the script made of them. The
// seeded scripts depend on earlier calls, so their tests step through the frames in order from 0.
uint32_t word(uint32_t a) { return eb_mem_read(a, 2); }
// Narrowing to 16 bits before widening keeps the sign of a negative value out of the upper half:
// -101 is passed as 0xFF9B, not 0xFFFFFF9B.
void set_word(uint32_t a, int v) { eb_mem_write(a, 2, (uint32_t)(uint16_t)v); }

void trackball(int* x, int* y) {
    uint16_t tx, ty;
    eb_snd_trackball_get(&tx, &ty);
    *x = (int16_t)tx;
    *y = (int16_t)ty;
    // Zeroing after the read keeps one frame's motion out of the next reading.
    eb_snd_trackball_set(0, 0);
}

// setenv outlives a test, so a switch that a new test sets must be listed here too, or its value
// would leak into later tests of the same process.
const char* const kSwitches[] = {"JM_FAR_VIEW", "JM_FAR_D", "JM_FAR_H", "JM_FAR_P", "JM_NET_LEAD", "YV_AUTOPLAY",
                                 "YV_TEST_SEED", "YV_ROLL_FULL", "YV_EEPROM_FILL", "WK_AUTOPLAY", "WK_TEST_SEED",
                                 "WK_DRIVE", "WK_NOTIMER", "WK_EEPROM_FILL"};

class Variant : public testing::Test {
protected:
    void SetUp() override {
        for (const char* v : kSwitches) unsetenv(v);
        gp_jm_reset_for_tests();
        gp_yv_reset_for_tests();
        gp_wk_reset_for_tests();
        eb_link_reset_for_tests();
        eb_snd_trackball_set(0, 0);
    }
    void TearDown() override {
        for (const char* v : kSwitches) unsetenv(v);
        eb_link_reset_for_tests();
    }
};

// ---- jm ----

class Jm : public Variant {
protected:
    // This override hides the base SetUp, so it calls it by hand, and first: the resets come
    // before the board is set up for the game.
    void SetUp() override {
        Variant::SetUp();
        eb_fixture_setup(&gp_jm_descriptor);
    }
};

TEST_F(Jm, CabinetSetWritesTheEepromAndTheCabinetWord) {
    for (int n : {0, 1, 3, 6}) {
        // The fill makes writes visible: byte 8 must be turned to 0 by the call itself, and byte
        // 10 staying 0x5A shows that nothing is written past byte 9. The number keeps two bits, so
        // 6 is stored as 2.
        memset(eb_board_mem()->eeprom, 0x5A, kEbEepromBytes);
        gp_jm_cabinet_set(n);
        const uint8_t* e = eb_board_mem()->eeprom;
        EXPECT_EQ(e[8], 0) << n;
        EXPECT_EQ(e[9], n & 3) << n;
        EXPECT_EQ(e[10], 0x5A);
        EXPECT_EQ(word(0xE02000), (uint32_t)(n & 3)) << n;
    }
}

TEST_F(Jm, LinkLogNamesTheElevenWordsInOrder) {
    const uint32_t addrs[] = {0xE02000, 0xE02006, 0xE0200A, 0xE0200C, 0xE02010, 0xE02014,
                              0xE02018, 0xE02062, 0xE02064, 0xE02066, 0xE02068};
    // The values all differ, so two swapped fields would change the line. They also show the
    // number base: alive and objs print as four hex digits, while 10 and 11 show bad and nopkt in
    // decimal.
    for (int i = 0; i < 11; i++) set_word(addrs[i], i == 4 ? 0xABCD : i + 1);
    testing::internal::CaptureStdout();
    gp_jm_link_log(120);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[JM] link f120 game: cab 1 ring 2 ownret 3 ok 4 alive ABCD objs 0006/0007 rx 8 tx 9 bad 10 nopkt 11\n");
}

TEST_F(Jm, EepromDefaults) {
    const std::string dir = eb_temp_dir("eb_variants");
    const std::string path = dir + "/jarnosml_defaults.nv";
    std::vector<uint8_t> full(kEbEepromBytes);
    for (size_t i = 0; i < full.size(); i++) full[i] = (uint8_t)(i * 7);
    // The full image has to stay last, because the comparison after the loop looks at the EEPROM
    // as the final case left it.
    struct {
        size_t bytes;  // 0: no file
        bool ok;
        std::string line;
    } cases[] = {{0, false, "[JM] no " + path + " -- EEPROM blank\n"},
                 {100, false, "[JM] short EEPROM image (100 bytes)\n"},
                 {kEbEepromBytes, true, ""}};
    for (const auto& c : cases) {
        remove(path.c_str());
        if (c.bytes) eb_write_file(path, std::vector<uint8_t>(full.begin(), full.begin() + (long)c.bytes));
        testing::internal::CaptureStdout();
        EXPECT_EQ(gp_jm_eeprom_defaults(dir.c_str()), c.ok) << c.bytes;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    }
    EXPECT_EQ(memcmp(eb_board_mem()->eeprom, full.data(), kEbEepromBytes), 0);
    // A folder too long for the path gives the "no" line, never a cut-off name opened.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(gp_jm_eeprom_defaults(std::string(2000, 'd').c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("[JM] no ", 0), 0u);
    remove(path.c_str());
    rmdir(dir.c_str());
}

TEST_F(Jm, AttractInput) {
    // Some rows sit on either side of an edge: bit 0x01 is still down at 305 and gone at 306, and
    // 0x10 is down at 1050 but up at 1056.
    struct {
        int t;
        uint16_t buttons;
        int a0, a1;
    } cases[] = {
        {0, 0x60, 256, 7},     {4, 0, 256, 7},        {90, 0, 768, 7},        {300, 0x01, 768, 7},
        {305, 0x01, 768, 7},   {306, 0, 768, 7},      {450, 0x10, 768, 7},       {1050, 0x10, 768, 256},
        {1056, 0, 768, 256},   {701, 0, 768, 256},    {110, 0x20, 768, 7},    {903, 0x01, 256, 256},
    };
    for (const auto& c : cases) {
        uint16_t b = 0;
        // The 7s and the 9 are markers. An expected a1 of 7 means the script left it alone at that
        // t, while 256 was written by the script.
        int a0 = 7, a1 = 7, a2 = 9;
        gp_jm_attract_input(c.t, &b, &a0, &a1, &a2);
        EXPECT_EQ(b, c.buttons) << c.t;
        EXPECT_EQ(a0, c.a0) << c.t;
        EXPECT_EQ(a1, c.a1) << c.t;
        EXPECT_EQ(a2, 9) << c.t;
    }
}

// Each press of the view button sets the game's view word to 1 for one read; the game
// clears it afterwards. The far view takes one press between two of the game's own.
struct FarRun {
    std::vector<int> seen;  // what the game reads after the toggle
    std::vector<bool> scaled;
};
// Plays each press as word 1, toggle, scale, word 0, toggle. The word is noted right after the
// first toggle, and the camera word starts from 100 each time so that a change can be seen.
FarRun press_view(int presses) {
    FarRun r;
    for (int p = 0; p < presses; p++) {
        set_word(0xE00118, 1);
        gp_jm_far_view_toggle();
        r.seen.push_back((int)word(0xE00118));
        set_word(0xE00424, 100);
        gp_jm_far_view_scale();
        r.scaled.push_back(word(0xE00424) != 100);
        set_word(0xE00118, 0);
        gp_jm_far_view_toggle();
    }
    return r;
}

// Press 1 is taken from the game, which reads 0, and the camera is scaled. Press 2 reaches the
// game as 1 and the scaling stops. Presses 3 and 4 repeat the pair.
TEST_F(Jm, FarViewTakesOnePressBetweenTheGamesOwn) {
    FarRun on = press_view(4);
    EXPECT_EQ(on.seen, (std::vector<int>{0, 1, 0, 1}));
    EXPECT_EQ(on.scaled, (std::vector<bool>{true, false, true, false}));

    gp_jm_reset_for_tests();
    setenv("JM_FAR_VIEW", "0", 1);
    FarRun off = press_view(3);
    EXPECT_EQ(off.seen, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(off.scaled, (std::vector<bool>{false, false, false}));
}

TEST_F(Jm, FarViewScalesTheCameraTowardZero) {
    setenv("JM_FAR_P", "33", 1);
    set_word(0xE00118, 0);
    gp_jm_far_view_toggle();
    set_word(0xE00118, 1);
    gp_jm_far_view_toggle();
    // With the other far switches unset, 1001 doubles to 2002 and -101 grows by half. The third
    // word follows the 33 percent set above: -10 * 33 / 100 = -3.3.
    set_word(0xE00422, 1001);
    set_word(0xE00424, -101);
    set_word(0xE00426, -10);
    gp_jm_far_view_scale();
    EXPECT_EQ((int16_t)word(0xE00422), 2002);
    EXPECT_EQ((int16_t)word(0xE00424), -151);  // -151.5 truncated toward zero
    EXPECT_EQ((int16_t)word(0xE00426), -3);    // -3.3
}

TEST_F(Jm, OnlineHooks) {
    ASSERT_TRUE(eb_link_setup("0", "JM"));
    testing::internal::CaptureStdout();
    // Slot 4 lies outside cabinets 0 to 3, so the join is reported but leaves an empty ring mask
    // and no predecessor.
    gp_jm_net_joined(4, 5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[JM] online: slot 4 -- Jarnos Melee links four cabinets (0-3); staying alone\n"
              "[JM] online: cabinet 4 of 5, ring 0\n");
    EXPECT_EQ(gp_jm_net_ring_mask(), 0u);
    EXPECT_EQ(eb_link_predecessor(), -1);

    testing::internal::CaptureStdout();
    gp_jm_net_joined(1, 2);
    EXPECT_EQ(eb_link_cabinet_id(), 1);
    EXPECT_EQ(word(0xE02000), 1u);  // the cabinet hook ran
    gp_jm_net_session_over();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[JM] online: cabinet 1 of 2, ring 0\n[JM] online: session over, cabinet alone\n");

    // A ring of cabinets 0 and 1: cabinet 1 takes its predecessor's block only when one came.
    setenv("JM_NET_LEAD", "1000", 1);
    // Mask 3 has bits 0 and 1 set. It is given to the module and to the board link separately, and
    // the assertion below confirms that the link has cabinet 0 as predecessor of cabinet 1.
    gp_jm_net_ring_for_tests(3);
    eb_link_set_ring_mask(3);
    ASSERT_EQ(eb_link_predecessor(), 0);
    const uint8_t junk[kJmNetBlockBytes] = {};  // not a link frame: counted bad when accepted
    // Reads the counter afresh at each call. A rise is how the test can tell that a stored block
    // was handed on to the link.
    auto bad = [] { return eb_link_state()->n.bad; };
    const uint32_t b0 = bad();
    gp_jm_net_frame(1);
    EXPECT_EQ(bad(), b0);  // no block
    gp_jm_net_store_peer(2, junk, 1);
    gp_jm_net_store_peer(16, junk, 1);
    gp_jm_net_store_peer(-1, junk, 1);
    gp_jm_net_frame(2);
    EXPECT_EQ(bad(), b0);  // blocks of others only
    // A block from the predecessor is used once: frame 3 raises the count by one, and frame 4,
    // with nothing new stored, leaves it there.
    gp_jm_net_store_peer(0, junk, 2);
    gp_jm_net_frame(3);
    EXPECT_EQ(bad(), b0 + 1);
    gp_jm_net_frame(4);
    EXPECT_EQ(bad(), b0 + 1);  // the flags were cleared

    // The outgoing block is the board link's frame, zero-padded.
    uint8_t block[kJmNetBlockBytes];
    // With this fill, a 0 in the last byte must come from the call and cannot be left over.
    memset(block, 0xEE, sizeof block);
    EXPECT_EQ(gp_jm_net_fill_local(block), 1);
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(block[1], 1);
    EXPECT_EQ(block[kJmNetBlockBytes - 1], 0);
}

// ---- yv ----

class Yv : public Variant {
protected:
    void SetUp() override {
        Variant::SetUp();
        eb_fixture_setup(&gp_yv_descriptor);
    }
};

TEST_F(Yv, EepromFill) {
    // The number's prefix sets its base: "0x1234" is hex and keeps its low byte 0x34, "010" is
    // octal 8 and "77" is decimal. An unset switch gives 0xFF. No reset runs between the rows, so
    // the switch is read at each call.
    struct {
        const char* v;
        uint8_t want;
    } cases[] = {{nullptr, 0xFF}, {"0x1234", 0x34}, {"010", 8}, {"77", 77}};
    for (const auto& c : cases) {
        if (c.v) setenv("YV_EEPROM_FILL", c.v, 1);
        else unsetenv("YV_EEPROM_FILL");
        EXPECT_TRUE(gp_yv_eeprom_fill("."));
        EXPECT_EQ(eb_board_mem()->eeprom[0], c.want);
        EXPECT_EQ(eb_board_mem()->eeprom[kEbEepromBytes - 1], c.want);
    }
}

struct Step {
    uint16_t buttons;
    int dx, dy;
};
// Runs the script for one frame and collects buttons and trackball motion. The analog arguments go
// in as 1, 2, 3 and must come back unchanged, since this script steers through the trackball
// alone.
Step yv_frame(int f) {
    Step s{};
    int a0 = 1, a1 = 2, a2 = 3;
    gp_yv_autoplay(f, &s.buttons, &a0, &a1, &a2);
    EXPECT_TRUE(a0 == 1 && a1 == 2 && a2 == 3);
    trackball(&s.dx, &s.dy);
    return s;
}

// Seed 12345: bursts (m 68, 20 more), (17, 30), (27, 17): fire, y +40, y -40, each its
// first frame and counter more.
TEST_F(Yv, TestModeSequenceForOneSeed) {
    setenv("YV_AUTOPLAY", "test", 1);
    // A burst lasts one frame more than its counter: 401 to 421 is 1 + 20 frames, 422 to 452 is 1
    // + 30 and 453 to 470 is 1 + 17. 0x108 is the burst's 0x100 with the held 0x08.
    struct {
        int from, to;
        uint16_t buttons;
        int dy;
    } spans[] = {{0, 299, 0, 0},          {300, 400, 0x08, 0},       {401, 421, 0x108, 0},
                 {422, 452, 0x08, 40},    {453, 470, 0x08, -40}};
    for (const auto& s : spans)
        for (int f = s.from; f <= s.to; f++) {
            const Step st = yv_frame(f);
            ASSERT_EQ(st.buttons, s.buttons) << f;
            ASSERT_EQ(st.dx, 0) << f;
            ASSERT_EQ(st.dy, s.dy) << f;
        }
    // The same seed gives the same frames; the test bit drops for 120 frames of each later block.
    gp_yv_reset_for_tests();
    setenv("YV_TEST_SEED", "0x3039", 1);  // 12345
    for (int f = 0; f < 421; f++) yv_frame(f);
    EXPECT_EQ(yv_frame(421).buttons, 0x108);
    EXPECT_EQ(yv_frame(422).dy, 40);
    for (int f = 423; f < 4300; f++) yv_frame(f);
    // 4300 is the first frame of the gap and 4420 the first one after it. The mask leaves out the
    // other buttons, which a burst may hold down.
    EXPECT_EQ(yv_frame(4300).buttons & 0x08, 0);
    for (int f = 4301; f < 4420; f++) yv_frame(f);
    EXPECT_EQ(yv_frame(4420).buttons & 0x08, 0x08);
}

TEST_F(Yv, AttractRolls) {
    setenv("YV_AUTOPLAY", "demo", 1);  // anything but "test" is the attract script
    EXPECT_EQ(yv_frame(300).buttons, 0x01);
    EXPECT_EQ(yv_frame(308).buttons, 0);
    EXPECT_EQ(yv_frame(367).buttons, 0x01);
    EXPECT_EQ(yv_frame(599).dy, 0);
    const Step s600 = yv_frame(600);
    EXPECT_EQ(s600.buttons, 0);
    EXPECT_EQ(s600.dx, 0);
    EXPECT_EQ(s600.dy, 0);  // frame 600 still
    const Step s601 = yv_frame(601);
    EXPECT_EQ(s601.dx, -14);  // 601 / 70 = 8
    EXPECT_EQ(s601.dy, 4);    // (601 / 300) mod 3 = 2
    EXPECT_EQ(yv_frame(630).buttons, 0x100);
    const Step s770 = yv_frame(770);
    EXPECT_EQ(s770.dx, 14);  // 770 / 70 = 11
    EXPECT_EQ(s770.dy, 4);
    // 900 / 300 = 3, and 3 mod 3 = 0 gives 28 instead of the 4 seen at 601 and 770.
    EXPECT_EQ(yv_frame(900).dy, 28);

    // A leading x sends the roll along x, and a plain number goes to y. Text without a number,
    // such as "x" or "abc", counts as 0 and gives no motion.
    struct {
        const char* roll;
        int dx, dy;
    } cases[] = {{"x-20", -20, 0}, {"12", 0, 12}, {"x", 0, 0}, {"abc", 0, 0}};
    for (const auto& c : cases) {
        gp_yv_reset_for_tests();
        setenv("YV_ROLL_FULL", c.roll, 1);
        EXPECT_EQ(yv_frame(600).dx, 0) << c.roll;
        for (int f : {601, 602, 5000}) {
            const Step s = yv_frame(f);
            EXPECT_EQ(s.dx, c.dx) << c.roll << " " << f;
            EXPECT_EQ(s.dy, c.dy) << c.roll << " " << f;
        }
    }
}

// ---- wk ----

class Wk : public Variant {
protected:
    void SetUp() override {
        Variant::SetUp();
        eb_fixture_setup(&gp_wk_descriptor);
        // The page toggle stores this setting, and the store is shared by the whole process.
        // ClockFreeze, for one, ends with the option on, so it is put back here.
        cfgx_set_int("no_timer", 0);
    }
};

TEST_F(Wk, LoaderInterleavesTheSwappedHalves) {
    const std::string dir = eb_temp_dir("eb_variants");
    std::vector<uint8_t> even(kWkHalfBytes), odd(kWkHalfBytes);
    for (size_t i = 0; i < kWkHalfBytes; i++) {
        even[i] = (uint8_t)(i * 3);
        odd[i] = (uint8_t)(i * 5 + 1);
    }
    eb_write_file(dir + "/" + kWkRomFiles[0].name, even);
    eb_write_file(dir + "/" + kWkRomFiles[1].name, odd);
    ASSERT_TRUE(gp_wk_load_program_rom(dir.c_str()));
    const uint8_t* rom = eb_board_mem()->program_rom;
    // For word 1, ROM bytes 4 to 7 are even[3], even[2], odd[3], odd[2], which is 9, 6, 16, 11.
    // The list ends with the last word of a half, so a copy that stops early would show.
    for (uint32_t w : {0u, 1u, 7u, 0x12345u, kWkHalfBytes / 2 - 1}) {
        EXPECT_EQ(rom[4 * w], even[2 * w + 1]) << w;
        EXPECT_EQ(rom[4 * w + 1], even[2 * w]) << w;
        EXPECT_EQ(rom[4 * w + 2], odd[2 * w + 1]) << w;
        EXPECT_EQ(rom[4 * w + 3], odd[2 * w]) << w;
    }
    odd.pop_back();
    eb_write_file(dir + "/" + kWkRomFiles[1].name, odd);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(gp_wk_load_program_rom(dir.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "short " + dir + "/wk_prg1.bin\n");
    // The other file is still one byte short, yet the single error line names this missing one, so
    // the loader checks entry 0 first and stops there.
    remove((dir + "/" + kWkRomFiles[0].name).c_str());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(gp_wk_load_program_rom(dir.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cannot open " + dir + "/wk_prg2.bin\n");
    remove((dir + "/" + kWkRomFiles[1].name).c_str());
    rmdir(dir.c_str());
}

TEST_F(Wk, EepromFill) {
    setenv("WK_EEPROM_FILL", "0x1234", 1);
    EXPECT_TRUE(gp_wk_eeprom_fill("."));
    EXPECT_EQ(eb_board_mem()->eeprom[100], 0x34);
    unsetenv("WK_EEPROM_FILL");
    EXPECT_TRUE(gp_wk_eeprom_fill("."));
    EXPECT_EQ(eb_board_mem()->eeprom[100], 0xFF);
}

TEST_F(Wk, ClockFreeze) {
    setenv("WK_NOTIMER", "1", 1);
    for (int i = 0; i < 3; i++) set_word(kWkClockWords[i], 60);
    gp_wk_timer_freeze(1);  // takes the words as they are
    set_word(kWkClockWords[0], 59);
    set_word(kWkClockWords[1], 90);
    set_word(kWkClockWords[2], 58);
    gp_wk_timer_freeze(2);
    EXPECT_EQ(word(kWkClockWords[0]), 60u);  // fell by one: put back
    EXPECT_EQ(word(kWkClockWords[1]), 90u);  // rose: kept and remembered
    EXPECT_EQ(word(kWkClockWords[2]), 58u);  // fell by two: kept
    // Both fall by one from the values remembered on the previous frame, 90 and 58, so both are
    // put back.
    set_word(kWkClockWords[1], 89);
    set_word(kWkClockWords[2], 57);
    gp_wk_timer_freeze(3);
    EXPECT_EQ(word(kWkClockWords[1]), 90u);
    EXPECT_EQ(word(kWkClockWords[2]), 58u);

    // Off: nothing is touched; turned on mid-race the first fall passes, the next is undone.
    gp_wk_reset_for_tests();
    setenv("WK_NOTIMER", "0", 1);
    set_word(kWkClockWords[0], 40);
    gp_wk_timer_freeze(4);
    set_word(kWkClockWords[0], 39);
    gp_wk_timer_freeze(5);
    EXPECT_EQ(word(kWkClockWords[0]), 39u);
    gp_wk_page_activate(0, 0);  // on
    // The fall from 40 to 39 happened while the freeze was off and stays. From here on 39 is the
    // value that the fall to 38 is put back to.
    gp_wk_timer_freeze(6);
    EXPECT_EQ(word(kWkClockWords[0]), 39u);
    set_word(kWkClockWords[0], 38);
    gp_wk_timer_freeze(7);
    EXPECT_EQ(word(kWkClockWords[0]), 39u);
}

TEST_F(Wk, CourseScripts) {
    uint16_t b = 0;
    int a0 = 512, a1 = 0, a2 = 0;
    // With t at -1 the result tells whether the course name is known. Upper and lower case do not
    // matter.
    EXPECT_FALSE(gp_wk_stage_input("desert", -1, &b, &a0, &a1, &a2));
    for (const char* name : {"SNOW", "Snow", "snow"}) EXPECT_TRUE(gp_wk_stage_input(name, -1, &b, &a0, &a1, &a2));
    // The SNOW rows bracket the edges: steering is 512 at 399 and 420 from 400, and the
    // accelerator is 320 at 620 and 659 but 0 at 619 and 660. At 900 the script is over: it
    // returns false and a0 keeps its starting 7.
    struct {
        const char* course;
        int t;
        bool more;
        uint16_t buttons;
        int steer, accel;
    } cases[] = {
        {"SNOW", 0, true, 0, 512, 0},        {"SNOW", 302, true, 0x01, 512, 0}, {"SNOW", 345, true, 0x01, 512, 0},
        {"SNOW", 399, true, 0, 512, 0},      {"SNOW", 400, true, 0, 420, 0},    {"SNOW", 619, true, 0, 420, 0},
        {"SNOW", 620, true, 0, 420, 320},    {"SNOW", 659, true, 0, 420, 320},  {"SNOW", 660, true, 0, 420, 0},
        {"Jungle", 719, true, 0, 100, 0},    {"city", 720, true, 0, 512, 0},    {"hill", 820, true, 0, 512, 320},
        {"mountain", 500, true, 0, 300, 0},  {"SNOW", 900, false, 0, 7, 0},
    };
    for (const auto& c : cases) {
        b = 0;
        a0 = 7, a1 = 0, a2 = 5;
        EXPECT_EQ(gp_wk_stage_input(c.course, c.t, &b, &a0, &a1, &a2), c.more) << c.course << " " << c.t;
        EXPECT_EQ(b, c.buttons) << c.t;
        EXPECT_EQ(a0, c.steer) << c.course << " " << c.t;
        EXPECT_EQ(a1, c.accel) << c.t;
        EXPECT_EQ(a2, 5);
    }
    EXPECT_STREQ(gp_wk_descriptor.stage_list, "city, jungle, hill, mountain, snow");
}

struct Drive {
    uint16_t buttons;
    int steer, accel, brake;
};
// Feeds the script one frame with steering at 512 and both pedals at 0. The given buttons are down
// before it runs, which shows whether it keeps bits that are not its own.
Drive wk_frame(int f, uint16_t given = 0) {
    Drive d{given, 512, 0, 0};
    gp_wk_autoplay(f, &d.buttons, &d.steer, &d.accel, &d.brake);
    return d;
}

TEST_F(Wk, SetDriveSteersAndDropsTheAttractBits) {
    setenv("WK_DRIVE", "100", 1);
    for (int f = 0; f < 3000; f++) {
        // 0x200 comes from outside the script and survives from frame 900 on, when the script's
        // own bits are dropped. Steering is 512 + 100 = 612 from frame 0.
        const Drive d = wk_frame(f, 0x200);
        ASSERT_EQ(d.steer, 612) << f;
        ASSERT_EQ(d.brake, 0) << f;
        ASSERT_EQ(d.accel, f >= 1300 ? 320 : 0) << f;
        if (f >= 900) ASSERT_EQ(d.buttons, 0x200) << f;
    }
    EXPECT_EQ(wk_frame(300).buttons, 0x01);  // before 900 the attract bits stay

    gp_wk_reset_for_tests();
    // Two offsets split by a colon: 512 - 50 = 462 up to frame 2099, then 512 + 30 = 542 from
    // 2100.
    setenv("WK_DRIVE", "-50:30", 1);
    EXPECT_EQ(wk_frame(2099).steer, 462);
    EXPECT_EQ(wk_frame(2100).steer, 542);
    EXPECT_EQ(wk_frame(2100).accel, 320);
}

TEST_F(Wk, AttractScript) {
    EXPECT_EQ(wk_frame(303).buttons, 0x01);
    // The steering swings by 180 to either side of 512: frame 59 has 512 - 180 = 332 and frame 60
    // has 512 + 180 = 692.
    EXPECT_EQ(wk_frame(60).steer, 692);
    EXPECT_EQ(wk_frame(59).steer, 332);
    EXPECT_EQ(wk_frame(600).buttons, 0x10);
    EXPECT_EQ(wk_frame(1501).accel, 320);
    EXPECT_EQ(wk_frame(1500).accel, 0);
    EXPECT_EQ(wk_frame(1870).buttons, 0x20);  // 1870 mod 170 = 0
    EXPECT_EQ(wk_frame(1840).buttons, 0x40);  // 1840 mod 230 = 0
    EXPECT_EQ(wk_frame(2010).brake, 256);
    EXPECT_EQ(wk_frame(1999).brake, 0);
    EXPECT_EQ(wk_frame(2701).buttons & 0x80, 0x80);
    EXPECT_EQ(wk_frame(1801, 0).accel, 320);
}

// Seed 12345: bursts (68, 20), (17, 30), (27, 17), (41, 14): button 0x20, accelerator,
// steering 292, steering 732; each counts down from its first frame.
TEST_F(Wk, TestModeSequenceForOneSeed) {
    setenv("WK_AUTOPLAY", "test", 1);
    // Here a burst lasts exactly its counter, one frame less than in the yv script: 401 to 420 is
    // 20 frames, 421 to 450 is 30, then come 17 and 14.
    struct {
        int from, to;
        uint16_t buttons;
        int steer, accel;
    } spans[] = {{0, 299, 0, 512, 0},        {300, 400, 0x08, 512, 0}, {401, 420, 0x28, 512, 0},
                 {421, 450, 0x08, 512, 300}, {451, 467, 0x08, 292, 0}, {468, 481, 0x08, 732, 0}};
    for (const auto& s : spans)
        for (int f = s.from; f <= s.to; f++) {
            const Drive d = wk_frame(f);
            ASSERT_EQ(d.buttons, s.buttons) << f;
            ASSERT_EQ(d.steer, s.steer) << f;
            ASSERT_EQ(d.accel, s.accel) << f;
            ASSERT_EQ(d.brake, 0) << f;
        }
}

std::vector<std::string> g_help;
// The callback has no context argument, so the lines go to a global that the test clears first.
// Text is formatted before it is stored, and vsnprintf cuts it at 255 characters.
void collect(const char* format, ...) {
    char line[256];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    g_help.push_back(line);
}

TEST_F(Wk, TimeLimitPage) {
    const UixPage* p = gp_wk_descriptor.extend_page();
    EXPECT_STREQ(p->title, "Wexmoor Trail");
    EXPECT_EQ(p->width, 380);
    EXPECT_EQ(p->name_width, 120);
    EXPECT_EQ(p->row_height, 0);
    EXPECT_EQ(p->count(), 1);
    EXPECT_EQ(p->adjustable, nullptr);
    EXPECT_EQ(p->enabled, nullptr);
    char name[64], value[96];
    p->label(0, name, sizeof name, value, sizeof value);
    EXPECT_STREQ(name, "Time limit");
    EXPECT_STREQ(value, "ON (as the arcade)");
    // The direction makes no difference to this row: -1 switches the option on here, +1 switches
    // it off below, and 0 toggles it as well.
    p->activate(0, -1);
    EXPECT_EQ(cfgx_get_int("no_timer", -1), 1);
    p->label(0, name, sizeof name, value, sizeof value);
    EXPECT_STREQ(value, "OFF (race with no clock)");
    p->activate(0, 1);
    EXPECT_EQ(cfgx_get_int("no_timer", -1), 0);

    // The switch gives the first value; a toggle still stores under "no_timer".
    gp_wk_reset_for_tests();
    setenv("WK_NOTIMER", "1", 1);
    EXPECT_TRUE(gp_wk_no_timer());
    p->activate(0, 0);
    EXPECT_FALSE(gp_wk_no_timer());
    EXPECT_EQ(cfgx_get_int("no_timer", -1), 0);

    g_help.clear();
    p->draw_custom(collect);
    EXPECT_EQ(g_help, (std::vector<std::string>{"OFF: the TIME counter stops falling, so a race never",
                                                "ends on time -- drive a course as long as you like.",
                                                "Checkpoints and new stages still set the time."}));
}

}  // namespace
