// bw's game module: program loader, EEPROM default, gun I/O, stage script, autoplay and
// the frame hook's play aids.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "games/bw/bw_game.h"
#include "games/bw/bw_roms.h"
#include "tests/enhanced/eb_fixture.h"

namespace {

// Drives the game module directly through its functions and the board memory; no test here runs a
// frame loop. The module keeps its gun position and script state in globals, so each test starts
// from a fresh set-up.
class Bw : public testing::Test {
protected:
    void SetUp() override {
        eb_fixture_setup(&gp_bw_descriptor);
        gp_bw_reset_for_tests();
        // A variable left in the shell or by an earlier test would change the results, so every
        // switch is cleared first. Tests that need one set it themselves.
        for (const char* v : {"BW_EEPROM_FILL", "BW_SEED", "BW_AUTOPLAY", "BW_INF_LIFE", "BW_INF_TIME", "BW_LIVESLOG"})
            unsetenv(v);
    }
    // Sets the board's frame counter by hand. The stage script's initial wait goes by this
    // counter, not by the time passed to it.
    static void frame(uint32_t f) { eb_m68k_cpu()->clock.frame = f; }
};

// Lane k holds (i * 4 + k) at index i, so a correct interleave leaves each ROM byte equal to the
// low byte of its own address: 0x12345 is lane 1, index 0x48D1, value 0x45.
TEST_F(Bw, ProgramLoaderInterleavesFourLanes) {
    std::string dir = eb_temp_dir("bw_roms");
    for (int k = 0; k < 4; k++) {
        std::vector<uint8_t> lane(kBwLaneBytes + 16);  // bytes past 256 KB are ignored
        for (size_t i = 0; i < lane.size(); i++) lane[i] = (uint8_t)(i * 4 + (size_t)k);
        eb_write_file(dir + "/" + kBwRomFiles[k].name, lane);
    }
    ASSERT_TRUE(gp_bw_load_program_rom(dir.c_str()));
    const uint8_t* rom = eb_board_mem()->program_rom;
    for (uint32_t a : {0u, 1u, 2u, 3u, 4u, 0x12345u, kBwProgramBytes - 1}) EXPECT_EQ(rom[a], (uint8_t)a) << a;
    EXPECT_EQ(rom[kBwProgramBytes], 0);

    // One byte under the lane size is enough for a refusal, and the message must name the lane at
    // fault.
    eb_write_file(dir + "/" + kBwRomFiles[2].name, std::vector<uint8_t>(kBwLaneBytes - 1));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(gp_bw_load_program_rom(dir.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "short " + dir + "/bw_prg2.bin\n");
    remove((dir + "/" + kBwRomFiles[3].name).c_str());
    // Lane 2 is made full length again so that the missing lane 3 is the only fault left to
    // report.
    eb_write_file(dir + "/" + kBwRomFiles[2].name, std::vector<uint8_t>(kBwLaneBytes));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(gp_bw_load_program_rom(dir.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "cannot open " + dir + "/bw_prg3.bin\n");
    // Lane 3 is already gone. rmdir takes only an empty directory, so the other three files go
    // first.
    for (int k = 0; k < 3; k++) remove((dir + "/" + kBwRomFiles[k].name).c_str());
    rmdir(dir.c_str());
}

// The value is read with C number prefixes and cut to its low byte: "0x1A5" gives 0xA5, while "17"
// is decimal. Unset means 0xFF. Checking the first and last bytes covers both ends of the fill.
TEST_F(Bw, EepromDefaultFill) {
    struct {
        const char* value;
        uint8_t want;
    } cases[] = {{nullptr, 0xFF}, {"0x00", 0x00}, {"0x1A5", 0xA5}, {"17", 17}};
    for (const auto& c : cases) {
        if (c.value)
            setenv("BW_EEPROM_FILL", c.value, 1);
        else
            unsetenv("BW_EEPROM_FILL");
        EXPECT_TRUE(gp_bw_eeprom_default("."));
        const uint8_t* e = eb_board_mem()->eeprom;
        EXPECT_EQ(e[0], c.want);
        EXPECT_EQ(e[kEbEepromBytes - 1], c.want);
    }
    unsetenv("BW_EEPROM_FILL");
}

// Each coordinate sits in the upper half of a big-endian long: X at 0x430000, Y at 0x430004 and
// again at 0x430008. The lower halves and the last long read 0.
TEST_F(Bw, GunIoWindow) {
    gp_bw_gun_x = 0x1234;
    gp_bw_gun_y = 0x0567;
    struct {
        uint32_t addr;
        int size;
        uint32_t want;
    } cases[] = {
        {0x430000, 4, 0x12340000}, {0x430000, 2, 0x1234}, {0x430002, 2, 0},     {0x430000, 1, 0x12},
        {0x430001, 1, 0x34},       {0x430002, 1, 0},      {0x430004, 4, 0x05670000}, {0x430008, 2, 0x0567},
        {0x43000C, 4, 0},          {0x43000D, 1, 0},
    };
    for (const auto& c : cases) {
        // The preset value exposes a handler that returns true without storing a result.
        uint32_t v = 0xDEAD;
        EXPECT_TRUE(gp_bw_gun_io_read(c.addr, c.size, &v));
        EXPECT_EQ(v, c.want) << std::hex << c.addr << " " << c.size;
        EXPECT_EQ(eb_mem_read(c.addr, c.size), c.want);  // through the board's window
    }
    // Off screen, the whole window reads 0 although the gun variables still hold their
    // coordinates.
    gp_bw_offscreen = 1;
    for (uint32_t a = 0x430000; a < 0x430010; a += 2) {
        uint32_t v = 0xDEAD;
        EXPECT_TRUE(gp_bw_gun_io_read(a, 2, &v));
        EXPECT_EQ(v, 0u);
    }
    uint32_t v;
    // The window is 16 bytes long, so this is the first address past it. The handler declines it,
    // and the board then returns 0 and counts one unmapped read.
    EXPECT_FALSE(gp_bw_gun_io_read(0x430010, 2, &v));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    uint32_t before = eb_mem_unmapped_count();
    uint32_t got = eb_mem_read(0x430010, 2);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(eb_mem_unmapped_count(), before + 1);
}

TEST_F(Bw, StageTwoFromFrameZero) {
    // The scheduler's call: script time = frame - 0, the board frame counter = frame.
    int coin_first = -1, aim_182 = -1, end = -1;
    std::vector<int> coin_times;
    // The limit lies beyond the expected end at frame 1200, so a script that never finishes leaves
    // end at -1 and fails instead of looping forever.
    for (int f = 1; f <= 1300 && end < 0; f++) {
        frame((uint32_t)f);
        uint16_t b = 0;
        int a0 = 0x200, a1 = 0, a2 = 0;
        if (!gp_bw_stage_script("2", f, &b, &a0, &a1, &a2)) {
            end = f;
            break;
        }
        if (b & 0x01) {
            if (coin_first < 0) coin_first = f;
            // Times are kept relative to frame 300, where the script starts: coins at 0-5, 40-45
            // and 80-85 are frames 300-305, 340-345 and 380-385.
            coin_times.push_back(f - 300);
        }
        if (aim_182 < 0 && gp_bw_gun_x == 382 && gp_bw_gun_y == 147) aim_182 = f - 300;
    }
    EXPECT_EQ(coin_first, 300);  // waits until frame 300
    std::vector<int> want;
    for (int base : {0, 40, 80})
        for (int d = 0; d <= 5; d++) want.push_back(base + d);
    EXPECT_EQ(coin_times, want);
    EXPECT_EQ(aim_182, 330);
    EXPECT_EQ(end, 1200);  // script time 900
    uint16_t b = 0;
    int a = 0;
    // A negative time still tells whether a stage name is known: "3" is accepted, "4" is refused.
    EXPECT_TRUE(gp_bw_stage_script("3", -1, &b, &a, &a, &a));
    EXPECT_FALSE(gp_bw_stage_script("4", -1, &b, &a, &a, &a));
}

// The board counter stays at 500 throughout, so after the first call the script time advances only
// with the argument, counted from that call's 1000.
TEST_F(Bw, StageTriggerPulsesAndLateStart) {
    frame(500);  // past 300: the first call is script time 0 at once
    uint16_t b = 0;
    int a = 0;
    ASSERT_TRUE(gp_bw_stage_script("1", 1000, &b, &a, &a, &a));
    EXPECT_EQ(b, 0x01);
    EXPECT_EQ(gp_bw_gun_y, 213);
    std::vector<int> triggers;
    for (int d = 1; d < 400; d++) {
        // Cleared before each call so that a press from the previous one is not counted again.
        b = 0;
        ASSERT_TRUE(gp_bw_stage_script("1", 1000 + d, &b, &a, &a, &a));
        if (b & 0x10) triggers.push_back(d);
    }
    EXPECT_EQ(triggers.front(), 160);  // first d >= 140 with d mod 40 <= 3
    EXPECT_EQ(gp_bw_gun_x, 193);
    EXPECT_EQ(triggers.size(), 24u);  // 160-163, 200-203, ..., 360-363
}

TEST_F(Bw, SeededAutoplay) {
    setenv("BW_SEED", "7", 1);
    int coins = 0;
    // Up to 600 only the coin bit may be set, on 18 frames in total.
    for (int t = 0; t <= 600; t++) {
        uint16_t b = 0;
        int a = 0;
        gp_bw_autoplay(t, &b, &a, &a, &a);
        EXPECT_EQ(b & ~0x01, 0) << t;
        coins += b & 1;
    }
    EXPECT_EQ(coins, 18);
    int changes = 0;
    uint16_t last_x = 0, last_y = 0;
    // 612 is a multiple of 12, so the first pass begins a new aim period and the zeroed last
    // position is never tested as a held aim. Of the 40 periods, some may repeat an aim, hence the
    // looser bound on changes.
    for (int t = 612; t < 612 + 12 * 40; t++) {
        uint16_t b = 0;
        int a = 0;
        gp_bw_autoplay(t, &b, &a, &a, &a);
        EXPECT_GE(gp_bw_gun_x, 68);
        EXPECT_LE(gp_bw_gun_x, 693);
        EXPECT_GE(gp_bw_gun_y, 43);
        EXPECT_LE(gp_bw_gun_y, 283);
        if (t % 12 != 0) {
            EXPECT_EQ(gp_bw_gun_x, last_x) << t;  // the aim holds for 12 frames
            EXPECT_EQ(gp_bw_gun_y, last_y) << t;
        } else if (gp_bw_gun_x != last_x || gp_bw_gun_y != last_y) {
            changes++;
        }
        if (b & 0x10) {
            EXPECT_LE(t % 12, 4);
        }
        last_x = gp_bw_gun_x;
        last_y = gp_bw_gun_y;
    }
    EXPECT_GT(changes, 30);
    // The same seed gives the same aim.
    uint16_t b = 0;
    int a = 0;
    // This call follows 1081 others and the next one follows a reset. Equal aims therefore show
    // that the aim depends on seed and time, not on how many calls came before.
    gp_bw_autoplay(900, &b, &a, &a, &a);
    uint16_t x = gp_bw_gun_x, y = gp_bw_gun_y;
    gp_bw_reset_for_tests();
    gp_bw_autoplay(900, &b, &a, &a, &a);
    EXPECT_EQ(gp_bw_gun_x, x);
    EXPECT_EQ(gp_bw_gun_y, y);
    unsetenv("BW_SEED");
}

// With no seed, the buttons follow fixed periods of the time. At 630 the remainder by 300 is 30,
// so only the trigger is down; at 1801 both remainders are 1, which adds 0x20.
TEST_F(Bw, UnseededAutoplayTriggersAndPedal) {
    uint16_t b = 0;
    int a = 0;
    gp_bw_autoplay(630, &b, &a, &a, &a);  // 630 mod 45 = 0
    EXPECT_EQ(b, 0x10);
    b = 0;
    gp_bw_autoplay(1801, &b, &a, &a, &a);  // 1801 mod 45 = 1, mod 300 = 1
    EXPECT_EQ(b, 0x30);
    b = 0;
    gp_bw_autoplay(7340, &b, &a, &a, &a);  // 7340 mod 7000 = 340: coin
    EXPECT_EQ(b & 0x01, 0x01);
}

// 0xE00733 holds the mode and 0xE00791 the lives. The hook logs the count before restoring it, so
// frame 601 prints 2 while memory ends at 3.
TEST_F(Bw, EndlessLivesKeepTheHighestCount) {
    setenv("BW_INF_LIFE", "1", 1);
    setenv("BW_LIVESLOG", "1", 1);
    eb_mem_write(0xE00733, 1, 3);
    eb_mem_write(0xE00791, 1, 3);
    testing::internal::CaptureStdout();
    gp_bw_frame_hook(599);  // too early: nothing
    gp_bw_frame_hook(600);
    eb_mem_write(0xE00791, 1, 2);  // a life lost
    gp_bw_frame_hook(601);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(eb_mem_read(0xE00791, 1), 3u);
    EXPECT_EQ(out, "[LIVES] frame 600 mode 3 lives 3\n[LIVES] frame 601 mode 3 lives 2\n");
    eb_mem_write(0xE00791, 1, 5);  // an extra life raises the kept count
    testing::internal::CaptureStdout();
    gp_bw_frame_hook(602);
    eb_mem_write(0xE00791, 1, 4);
    gp_bw_frame_hook(603);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(eb_mem_read(0xE00791, 1), 5u);
    // Without forgetting here, the next game's count of 1 would be raised to the 5 kept from this
    // one.
    eb_mem_write(0xE00733, 1, 1);  // out of play: forgotten
    testing::internal::CaptureStdout();
    gp_bw_frame_hook(604);
    eb_mem_write(0xE00733, 1, 3);
    eb_mem_write(0xE00791, 1, 1);
    gp_bw_frame_hook(605);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(eb_mem_read(0xE00791, 1), 1u);
    unsetenv("BW_INF_LIFE");
    unsetenv("BW_LIVESLOG");
}

// A running time below 600 is raised to 3600, while 600 and above is left alone. Zero also stays,
// so a time that has already run out is not revived.
TEST_F(Bw, EndlessTime) {
    setenv("BW_INF_TIME", "1", 1);
    eb_mem_write(0xE00733, 1, 3);
    for (auto [before, after] : std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {1, 3600}, {599, 3600}, {600, 600}}) {
        eb_mem_write(0xE00796, 2, before);
        gp_bw_frame_hook(700);
        EXPECT_EQ(eb_mem_read(0xE00796, 2), after) << before;
    }
    unsetenv("BW_INF_TIME");
}

}  // namespace
