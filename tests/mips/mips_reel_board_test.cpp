// The reel I/O board (the family's third game's board) under a profile of its own: its
// switch byte, reel encoder, latches and A/D inputs.
#include <gtest/gtest.h>

#include "boards/mips/mb_h8.h"
#include "boards/mips/mb_inputs.h"
#include "boards/mips/mb_link.h"
#include "boards/mips/mb_main.h"
#include "boards/mips/mb_profile.h"
#include "games/testgame_mips/testgame_mips.h"

namespace {

constexpr MbGameProfile reel_of(MbGameProfile p) {
    p.title = "MIPS Reel Variant";
    p.io_board_model = 1;
    p.io_board_variant = 1;
    p.sub_port_bits = 0x80;
    return p;
}

}  // namespace

constinit const MbGameProfile kReel = reel_of(tm_profile);
constinit const MbGameProfile& mb_profile = kReel;
const MbDispatchTable* mb_program_table() { return nullptr; }

namespace {

class MbReelBoard : public ::testing::Test {
protected:
    void SetUp() override {
        mb_inputs = MbInputs{};
        mb_h8_reset_for_test();
        ::testing::internal::CaptureStderr();
        mb_h8_load_and_start(TM_BUILD_DIR "/extracted");
        ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(mb_h8_board()->io_loaded);
    }
};

TEST_F(MbReelBoard, SwitchByteAndFixedRegisters) {
    struct Case {
        uint16_t s;
        uint8_t r, r2;
    } cases[] = {{0x0000, 0xFF, 0xFF}, {0x0008, 0xFE, 0xFF}, {0x0040, 0xFD, 0xFF},
                 {0x0080, 0xFB, 0xFF}, {0x0010, 0xF7, 0xFF}, {0x0001, 0xFF, 0xF7}};
    for (const Case& k : cases) {
        mb_inputs.switches = k.s;
        EXPECT_EQ(mb_io_read8(nullptr, 0x6000), k.r) << std::hex << k.s;
        EXPECT_EQ(mb_io_read8(nullptr, 0x6002), k.r2) << std::hex << k.s;
    }
    // The link's hold and start pulse are the gun board's: this byte takes the word as it is.
    mb_inputs.switches = 0x0018;
    mb_link_force_for_test(true, 1);
    EXPECT_EQ(mb_io_read8(nullptr, 0x6000), 0xF6);
    EXPECT_EQ(mb_io_read8(nullptr, 0x6001), 0xFF);
    EXPECT_EQ(mb_io_read8(nullptr, 0x6003), 0xFC);
    EXPECT_EQ(mb_sub_port_read(nullptr, 7), 0x80);
    mb_link_reset_for_test();
}

TEST_F(MbReelBoard, ReelEncoderBouncesAtTheEnd) {
    EXPECT_EQ(mb_reel_turn(100), 100);
    EXPECT_EQ(mb_reel_turn(10), 10);
    EXPECT_EQ(mb_io_read8(nullptr, 0x6006), 110);
    EXPECT_EQ(mb_reel_turn(20), 20);  // bounces: 110 + 20 is past 120
    EXPECT_EQ(mb_h8_board()->reel.position, 90);
    EXPECT_EQ(mb_reel_turn(100), -100);  // now backwards
    EXPECT_EQ(mb_io_read8(nullptr, 0x6006), (uint8_t)-10);
    EXPECT_EQ(mb_io_read8(nullptr, 0x6007), 0);
}

TEST_F(MbReelBoard, LatchesAndAnalogInputs) {
    mb_io_write8(nullptr, 0x6002, 0x11);  // not a latch on this board
    mb_io_write8(nullptr, 0x6004, 0x22);
    mb_io_write8(nullptr, 0x6003, 0x33);  // the second latch, with the variant
    EXPECT_EQ(mb_io_out_latch(), 0x22);
    EXPECT_EQ(mb_io_out_latch2(), 0x33);
    const uint16_t start[8] = {0x200, 0x200, 0x200, 0x200, 0x213, 0x217, 0x21B, 0x21F};
    for (int ch = 0; ch < 8; ch++) EXPECT_EQ(mb_io_analog_read(nullptr, ch), start[ch]) << ch;
    mb_inputs.analog[3] = 0xFFC0;
    EXPECT_EQ(mb_io_analog_read(nullptr, 3), 0x3FF);
    // Through the converter: a single conversion of channel 3.
    MbH8Board* b = mb_h8_board();
    mb_io_write8(nullptr, 0xFFE8, 0x20 | 3);  // start, channel 3
    b->io.states += 300;
    EXPECT_EQ(mb_io_read8(nullptr, 0xFFE6), 0xFF);  // result D high byte: 0x3FF >> 2
    EXPECT_EQ(mb_io_read8(nullptr, 0xFFE7), 0xC0);
}

}  // namespace
