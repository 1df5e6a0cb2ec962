// zq's operator settings (live bytes, the backed-up record, the link words, the car
// colour) and its force-feedback level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/board_io.h"
#include "core/eeprom.h"
#include "core/m68k_memory.h"
#include "games/zq/zq_descriptor.h"
#include "games/zq/zq_hooks.h"

// Checks the zq game's operator settings and its force feedback against a simulated board. A
// settings write goes to the live byte in work RAM and, if the backed-up EEPROM record has a
// correct check word, to that record as well, which is then sealed again. The force level is
// worked out once per frame number from the speed word, the wheel and a gate word, and carries a
// shake from one frame to the next. Tests therefore pass increasing frame numbers and reset the
// feedback state between independent cases.
const GameDescriptor* game_desc = &zq_descriptor;

namespace {

uint8_t* ee() { return eeprom_state()->image; }
// Takes the address as the game sees it and turns it into an offset; there is no range check, so
// it must lie in work RAM.
uint8_t live(uint32_t addr) { return board_mem()->work_ram[addr - kWorkRamBase]; }
// High byte first, the byte order of the 68000.
uint16_t live16(uint32_t addr) { return (uint16_t)(live(addr) << 8 | live(addr + 1)); }

// The record's check word written out by hand: ones' complement of the word sum.
void seal(uint8_t* rec, bool valid) {
    // The sum covers the 15 words in bytes 0 to 29; bytes 30 and 31 hold the check word and stay
    // out of it. An invalid record is only one off, the smallest possible error.
    uint32_t sum = 0;
    for (int i = 0; i < 30; i += 2) sum += (uint32_t)rec[i] << 8 | rec[i + 1];
    uint16_t c = (uint16_t)(~sum + (valid ? 0 : 1));
    rec[30] = (uint8_t)(c >> 8);
    rec[31] = (uint8_t)c;
}
// Repeats the sum here instead of calling zq_record_check, so an error in that function cannot
// hide itself.
bool sealed(const uint8_t* rec) {
    uint32_t sum = 0;
    for (int i = 0; i < 30; i += 2) sum += (uint32_t)rec[i] << 8 | rec[i + 1];
    return (uint16_t)(rec[30] << 8 | rec[31]) == (uint16_t)~sum;
}

// The gate word lies outside the decoded work RAM: the test serves it as the game's board would.
uint16_t g_gate = 0;
// Serves one address and only as a 16-bit read. Returning false leaves other accesses unhandled.
bool gate_read(uint32_t addr, int size, uint32_t* value) {
    if (addr != kZqGateWord || size != 2) return false;
    *value = g_gate;
    return true;
}

// Gives each test cleared memory, a fresh EEPROM, no shake, the gate off and the wheel at 2048,
// its centre. Some tests call SetUp again for each table row.
class ZqTest : public ::testing::Test {
protected:
    void SetUp() override {
        m68k_memory_clear();
        eeprom_reset_state();
        zq_ffb_reset();
        g_gate = 0;
        m68k_set_io_handlers(gate_read, nullptr, 1u << 0x1);
        board_inputs()->steer = 2048;
    }
    // The handler belongs to this file and must not stay installed after the test.
    void TearDown() override { m68k_set_io_handlers(nullptr, nullptr); }

    // A backed-up record at slot index, filled with a pattern and sealed.
    uint8_t* make_record(uint8_t index, bool valid) {
        // The code under test finds the record through this index byte, so it has to match the
        // place filled below.
        ee()[kZqRecordIndexByte] = index;
        // Slots are 16 bytes apart but a record is 32 long, so neighbouring slots overlap; a test
        // should fill one at a time.
        uint8_t* rec = ee() + kZqRecordBase + 16u * index;
        // The multiplier is odd, so the 30 bytes all differ even after being cut to 8 bits, and a
        // write to the wrong position is noticed.
        for (int i = 0; i < 30; i++) rec[i] = (uint8_t)(0x11 * (i + 1));
        seal(rec, valid);
        return rec;
    }
};

TEST_F(ZqTest, CheckWordOfKnownRecords) {
    uint8_t rec[32] = {};
    EXPECT_EQ(zq_record_check(rec), 0xFFFF);
    for (int i = 0; i < 30; i += 2) rec[i + 1] = 1;
    // Fifteen words of 1 add up to 0x000F, whose complement is 0xFFF0.
    EXPECT_EQ(zq_record_check(rec), 0xFFF0);
    // Words, not bytes: 0x0100 counts 256.
    memset(rec, 0, sizeof rec);
    rec[0] = 1;
    EXPECT_EQ(zq_record_check(rec), 0xFEFF);
    // The sum wraps at 16 bits.
    memset(rec, 0xFF, 30);
    // 15 x 0xFFFF is 0xEFFF1; the low 16 bits are 0xFFF1 and their complement is 0x000E.
    EXPECT_EQ(zq_record_check(rec), (uint16_t)~(15u * 0xFFFF));
}

// With a broken record the write still succeeds and changes the live byte, but the record stays
// exactly as it was. Sealing it again would make damaged data look valid.
TEST_F(ZqTest, SettingsWriteValidAndInvalidRecord) {
    struct Case {
        uint8_t index;
        bool valid;
        int position;
        uint8_t value;
    };
    const Case cases[] = {{0, true, 6, 1}, {3, true, 29, 5}, {0xFF, true, 28, 7}, {1, true, 0, 0xA5},
                          {0, false, 6, 1}, {3, false, 29, 5}, {0xFF, false, 28, 7}};
    for (const Case& c : cases) {
        SetUp();
        uint8_t* rec = make_record(c.index, c.valid);
        uint8_t before[32];
        memcpy(before, rec, 32);
        EXPECT_TRUE(gp_zq_settings_write(c.position, c.value));
        EXPECT_EQ(live(kZqSettingsRam + c.position), c.value) << c.position;
        if (c.valid) {
            EXPECT_EQ(rec[c.position], c.value);
            EXPECT_TRUE(sealed(rec)) << "index " << (int)c.index;
            // Stops before byte 30 because the check word is meant to change with the setting.
            for (int i = 0; i < 30; i++) {
                if (i != c.position) {
                    EXPECT_EQ(rec[i], before[i]) << i;
                }
            }
        } else {
            EXPECT_EQ(memcmp(rec, before, 32), 0) << "index " << (int)c.index;
        }
    }
}

// Positions 30 and 31 are inside the 32 bytes but hold the check word, so they are refused like
// any position beyond the end.
TEST_F(ZqTest, SettingsWriteOutsideTheRecordIsRefused) {
    uint8_t* rec = make_record(2, true);
    uint8_t before[32];
    memcpy(before, rec, 32);
    for (int pos : {-1, 30, 31, 1000}) {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(gp_zq_settings_write(pos, 9)) << pos;
        EXPECT_NE(testing::internal::GetCapturedStdout().find("outside the record"), std::string::npos);
    }
    EXPECT_EQ(memcmp(rec, before, 32), 0);
    EXPECT_TRUE(sealed(rec));
}

// Only the low three bits of the number count: 9 is stored as 1, 15 as 7 and 8 as 0. The link
// words hold the stored number times 1, 2, 16 and 64, so cabinet 7 gives 7, 14, 112 and 448.
TEST_F(ZqTest, CabinetNumberAndLinkWords) {
    struct Case {
        int n, b;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {7, 7}, {9, 1}, {15, 7}, {8, 0}};
    for (const Case& c : cases) {
        for (int through_board = 0; through_board < 2; through_board++) {
            // Starts over for each route, so the call through the board cannot pass on bytes the
            // direct call left behind.
            SetUp();
            uint8_t* rec = make_record(1, true);
            if (through_board) board_set_link_cabinet(c.n);
            else gp_zq_cabinet_set(c.n);
            EXPECT_EQ(live(kZqSettingsRam + kZqSetCabinet), c.b) << c.n;
            EXPECT_EQ(rec[kZqSetCabinet], c.b);
            EXPECT_TRUE(sealed(rec));
            EXPECT_EQ(live16(kZqLinkCab1), c.b) << c.n;
            EXPECT_EQ(live16(kZqLinkCab2), 2 * c.b);
            EXPECT_EQ(live16(kZqLinkCab16), 16 * c.b);
            EXPECT_EQ(live16(kZqLinkCab64), 64 * c.b);
        }
    }
}

TEST_F(ZqTest, ColourSetterAndGetter) {
    const char* const names[8] = {"BLUE", "YELLOW", "RED", "GREEN",
                                  "BLUE (white)", "YELLOW (2)", "RED (orange)", "GREEN (dark)"};
    ASSERT_EQ(zq_descriptor.car_count, 8);
    for (int i = 0; i < 8; i++) EXPECT_STREQ(zq_descriptor.cars[i], names[i]);
    EXPECT_EQ(zq_descriptor.select_car, &gp_zq_colour_set);
    EXPECT_EQ(zq_descriptor.current_car, &gp_zq_colour_get);

    uint8_t* rec = make_record(4, true);
    for (int n = 0; n < 8; n++) {
        gp_zq_colour_set(n);
        EXPECT_EQ(gp_zq_colour_get(), n);
        EXPECT_EQ(rec[kZqSetColour], n);
        EXPECT_TRUE(sealed(rec));
    }
    gp_zq_colour_set(3);
    // Unlike the cabinet number, a colour out of range is ignored and not cut to its low bits; 8
    // would otherwise have become 0.
    for (int n : {8, 9, 255, -1}) {
        gp_zq_colour_set(n);
        EXPECT_EQ(gp_zq_colour_get(), 3) << n;
        EXPECT_EQ(rec[kZqSetColour], 3);
    }
    // The getter keeps the colour bits only.
    board_mem()->work_ram[kZqSettingsRam + kZqSetColour - kWorkRamBase] = 0xFD;
    // 0xFD is 11111101 in binary, and its low three bits are 5.
    EXPECT_EQ(gp_zq_colour_get(), 5);
}

// The value is stored as a byte, and anything but zero means free play. So 2 stays 2 and is on,
// while 0x100 loses its only set bit and is off.
TEST_F(ZqTest, FreePlay) {
    uint8_t* rec = make_record(0, true);
    struct Case {
        int on;
        uint8_t stored;
        bool free;
    };
    const Case cases[] = {{1, 1, true}, {0, 0, false}, {2, 2, true}, {0x100, 0, false}};
    for (const Case& c : cases) {
        for (int through_board = 0; through_board < 2; through_board++) {
            if (through_board) board_set_free_play(c.on);
            else gp_zq_free_play_set(c.on);
            EXPECT_EQ(live(0x10006846), c.stored) << c.on;
            EXPECT_EQ(rec[kZqSetFreePlay], c.stored);
            EXPECT_TRUE(sealed(rec));
            EXPECT_EQ(gp_zq_free_play_get() != 0, c.free);
            EXPECT_EQ(board_get_free_play(), c.free);
        }
    }
}

// ---- Force feedback ----

void set_speed(int v) { m68k_write(kZqSpeedWord, 2, (uint32_t)v & 0xFFFF); }

// The gate has to match exactly: none of these words lets any force through, whatever the speed
// and wheel.
TEST_F(ZqTest, FfbGateOffIsZero) {
    EXPECT_EQ(zq_descriptor.ffb_level, &gp_zq_ffb_level);
    for (uint16_t gate : {0x0000, 0x5330, 0x3153, 0xFFFF}) {
        zq_ffb_reset();
        g_gate = gate;
        // Each call gets a new frame number, because a repeated one would keep the speed already
        // read.
        uint32_t frame = 1;
        for (int speed : {0, 100, 200, -5}) {
            for (int wheel : {0, 640, 2048, 3456, 4095}) {
                set_speed(speed);
                board_inputs()->steer = (uint16_t)wheel;
                EXPECT_EQ(zq_ffb_level_at(frame++), 0.0) << std::hex << gate << std::dec << " " << speed << " " << wheel;
            }
        }
        // A crash-sized drop with the gate off sets no shake.
        set_speed(200);
        zq_ffb_level_at(frame++);
        set_speed(0);
        EXPECT_EQ(zq_ffb_level_at(frame++), 0.0);
        EXPECT_EQ(zq_ffb_state()->shake, 0);
    }
}

TEST_F(ZqTest, FfbGateOutsideTheMapReadsAsOff) {
    // Without a handler serving it the gate address is unmapped: counted, read as 0.
    m68k_set_io_handlers(nullptr, nullptr);
    set_speed(100);
    board_inputs()->steer = 3456;
    testing::internal::CaptureStdout();
    for (uint32_t f = 1; f < 4; f++) EXPECT_EQ(zq_ffb_level_at(f), 0.0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(zq_ffb_state()->shake, 0);
}

// The wheel counts as (wheel - 2048) / 1408, and the scale rises from 0.15 at speed 0 to 0.7 at
// 150, then stays. Speed 75 with wheel 2752 gives 0.425 x 0.5 = 0.2125. At 300 and 4095 the
// product is about 1.018 and is limited to 1.
TEST_F(ZqTest, FfbLevelBySpeedAndWheel) {
    struct Case {
        int speed, wheel;
        double level;
    };
    const Case cases[] = {
        {0, 2048, 0.0},      {0, 3456, 0.15},    {0, 640, -0.15},       {-50, 3456, 0.15},
        {75, 2752, 0.2125},  {150, 640, -0.7},   {150, 3456, 0.7},      {151, 3456, 0.7},
        {1000, 1344, -0.35}, {300, 4095, 1.0},   {300, 0, -1.0},        {30, 3456, 0.26},
    };
    g_gate = kZqGateOn;
    for (const Case& c : cases) {
        // Forgets the previous row's speed; otherwise going from 1000 to 300 would count as a
        // sudden drop and start a shake.
        zq_ffb_reset();
        set_speed(c.speed);
        board_inputs()->steer = (uint16_t)c.wheel;
        EXPECT_NEAR(zq_ffb_level_at(1), c.level, 1e-9) << c.speed << " " << c.wheel;
        EXPECT_EQ(zq_ffb_state()->shake, 0);
        // Later calls in the same frame keep the frame's speed.
        set_speed(0);
        EXPECT_NEAR(zq_ffb_level_at(1), c.level, 1e-9);
    }
}

// A drop of 5 in one frame does nothing and a drop of 6 starts a shake of 0.3. From there the
// amplitude grows as 0.3 + (drop - 6) x 0.6 / 34 and stops at 0.9, reached at 40. Speeding up
// never shakes.
TEST_F(ZqTest, FfbSpeedDropShakes) {
    struct Case {
        int from, to;
        int shake;
        double amplitude;
    };
    const Case cases[] = {
        {100, 95, 0, 0.0},  {100, 94, 12, 0.3},  {100, 90, 12, 0.3 + 4 * 0.6 / 34},
        {100, 61, 12, 0.3 + 33 * 0.6 / 34},      {100, 60, 12, 0.9},   {300, 0, 12, 0.9},
        {100, -20, 12, 0.9},  {100, 100, 0, 0.0}, {90, 100, 0, 0.0},
    };
    g_gate = kZqGateOn;
    for (const Case& c : cases) {
        zq_ffb_reset();
        set_speed(c.from);
        // The first frame only records the starting speed; the drop is measured on the next.
        zq_ffb_level_at(1);
        set_speed(c.to);
        double level = zq_ffb_level_at(2);
        EXPECT_EQ(zq_ffb_state()->shake, c.shake) << c.from << " -> " << c.to;
        if (c.shake) {
            EXPECT_NEAR(zq_ffb_state()->amplitude, c.amplitude, 1e-9) << c.from << " -> " << c.to;
            // Wheel centred: k = 12 has bit 1 clear, so the full amplitude pulls negative.
            EXPECT_NEAR(level, -c.amplitude, 1e-9);
        } else {
            EXPECT_EQ(level, 0.0);
        }
    }
}

TEST_F(ZqTest, FfbShakeDecaysOverTwelveFrames) {
    g_gate = kZqGateOn;
    set_speed(100);
    zq_ffb_level_at(1);
    set_speed(60);  // drop 40: amplitude 0.9
    uint32_t frame = 2;
    EXPECT_NEAR(zq_ffb_level_at(frame), -0.9, 1e-9);
    for (int k = 11; k >= 0; k--) {
        ++frame;
        // Bit 1 of the countdown sets the direction, so the pull changes sides every two frames:
        // 11 and 10 are positive, 9 and 8 negative.
        double sign = (k & 2) ? 1.0 : -1.0;
        EXPECT_NEAR(zq_ffb_level_at(frame), k * sign * 0.9 / 12, 1e-9) << "k " << k;
        EXPECT_EQ(zq_ffb_state()->shake, k);
        // A second call in the same frame does not count down again.
        EXPECT_NEAR(zq_ffb_level_at(frame), k * sign * 0.9 / 12, 1e-9);
    }
    // The countdown stays at 0 once it has run out and does not start again.
    EXPECT_EQ(zq_ffb_level_at(++frame), 0.0);
    EXPECT_EQ(zq_ffb_state()->shake, 0);
}

TEST_F(ZqTest, FfbShakeAddsToTheWheelAndClamps) {
    g_gate = kZqGateOn;
    set_speed(200);
    zq_ffb_level_at(1);
    set_speed(160);  // still above 150: scale 0.7
    board_inputs()->steer = 3456;
    EXPECT_NEAR(zq_ffb_level_at(2), 0.7 - 0.9, 1e-9);         // k = 12
    EXPECT_NEAR(zq_ffb_level_at(3), 1.0, 1e-9);               // k = 11: 0.7 + 0.825 clamps
    EXPECT_NEAR(zq_ffb_level_at(4), 1.0, 1e-9);               // k = 10: 0.7 + 0.75
    // 0.7 - 0.675 leaves 0.025.
    EXPECT_NEAR(zq_ffb_level_at(5), 0.7 - 9 * 0.9 / 12, 1e-9);  // k = 9
    board_inputs()->steer = 640;
    EXPECT_NEAR(zq_ffb_level_at(6), -1.0, 1e-9);              // k = 8: -0.7 - 0.6 clamps
    // The gate going off ends the shake at once.
    g_gate = 0;
    EXPECT_EQ(zq_ffb_level_at(7), 0.0);
    g_gate = kZqGateOn;
    // Only the wheel's share is left. Had the shake merely been paused, or gone on counting to k =
    // 6, its pull would show here too.
    EXPECT_NEAR(zq_ffb_level_at(8), -0.7, 1e-9);
}

}  // namespace
