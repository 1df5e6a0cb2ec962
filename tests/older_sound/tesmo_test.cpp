// The Tesmo driven directly with a sample ROM fixture.
#include <gtest/gtest.h>

#include <vector>

#include "boards/older/tesmo.h"

namespace {

// Chip with 1 MiB of sample ROM. The callbacks get this object's address as their user pointer, so
// a Chip must stay where it was built. irq keeps the latest line level, timer every request in
// call order.
struct Chip {
    ObTesmo c{};
    std::vector<uint8_t> rom = std::vector<uint8_t>(0x100000);
    int irq = 0;
    std::vector<int32_t> timer;
    Chip() {
        // The mask wraps addresses at 20 bits; the ROM byte becomes the high byte of a 16-bit
        // sample.
        c.read_sample = [](void* u, uint32_t a) { return (int32_t)static_cast<Chip*>(u)->rom[a & 0xFFFFF] << 8; };
        c.irq = [](void* u, int l) { static_cast<Chip*>(u)->irq = l; };
        c.timer = [](void* u, int32_t p) { static_cast<Chip*>(u)->timer.push_back(p); };
        c.user = this;
        ob_tesmo_init(&c);
    }
    // The mode byte is written last because its bit 7 starts the voice, which needs the other
    // registers in place. Byte 4 is left as it was.
    void voice(int v, uint16_t freq, uint16_t start, uint16_t end, uint16_t loop, uint8_t mode, uint8_t vol = 255) {
        uint32_t b = (uint32_t)v * 16;
        ob_tesmo_write(&c, b + 0, vol);
        ob_tesmo_write(&c, b + 1, vol);
        ob_tesmo_write(&c, b + 2, (uint8_t)(freq >> 8));
        ob_tesmo_write(&c, b + 3, (uint8_t)freq);
        ob_tesmo_write(&c, b + 6, (uint8_t)(start >> 8));
        ob_tesmo_write(&c, b + 7, (uint8_t)start);
        ob_tesmo_write(&c, b + 8, (uint8_t)(end >> 8));
        ob_tesmo_write(&c, b + 9, (uint8_t)end);
        ob_tesmo_write(&c, b + 10, (uint8_t)(loop >> 8));
        ob_tesmo_write(&c, b + 11, (uint8_t)loop);
        ob_tesmo_write(&c, b + 5, mode);
    }
    int32_t step() {
        int32_t a, b;
        ob_tesmo_mix(&c, &a, &b);
        return a;
    }
};

TEST(Tesmo, DecodeTable) {
    Chip t;
    // The upper five bits are a signed mantissa, the lower three an exponent: 0x80 is -16 x 16 =
    // -256, and 0x87 doubles that seven times to -32768.
    EXPECT_EQ(t.c.decode[0x87], -32768);
    EXPECT_EQ(t.c.decode[0x80], -256);
    EXPECT_EQ(t.c.decode[0x7F], 31744);
    EXPECT_EQ(t.c.decode[0x00], 0);
    EXPECT_EQ(t.c.decode[0x08], 16);  // m 1, e 0
}

TEST(Tesmo, VoiceAdvance) {
    Chip t;
    for (int i = 0; i < 256; i++) t.rom[i] = (uint8_t)i;
    t.voice(0, 0, 0, 200, 0, 0x80);
    for (int i = 0; i < 5; i++) EXPECT_EQ(t.step(), 0);
    EXPECT_EQ(t.c.voice[0].position, 0);  // frequency 0: stays, silent
    // 0x8000 moves exactly one sample a step, so the fraction stays 0 and position counts the
    // steps.
    t.voice(0, 0x8000, 0, 200, 0, 0x80);
    for (int i = 1; i <= 5; i++) {
        t.step();
        EXPECT_EQ(t.c.voice[0].position, i);
        EXPECT_EQ(t.c.voice[0].current, i * 16);  // byte x 16
        EXPECT_EQ(t.c.voice[0].fraction, 0);
    }
}

TEST(Tesmo, KeyRestartAndModeReadBack) {
    Chip t;
    t.voice(2, 0x8000, 0x10, 0x100, 0, 0x98);
    // While the voice plays, bit 7 reads back clear and bit 6 set: 0x98 becomes 0x58.
    EXPECT_EQ(ob_tesmo_read(&t.c, 2 * 16 + 5), 0x58);
    for (int i = 0; i < 7; i++) t.step();
    EXPECT_EQ(t.c.voice[2].position, 7);
    ob_tesmo_write(&t.c, 2 * 16 + 5, 0x40);  // restart while playing
    EXPECT_EQ(t.c.voice[2].playing, 1);
    EXPECT_EQ(t.c.voice[2].position, 0);
    ob_tesmo_write(&t.c, 2 * 16 + 5, 0x00);
    EXPECT_EQ(t.c.voice[2].playing, 0);
    ob_tesmo_write(&t.c, 2 * 16 + 5, 0x40);  // idle voice stays idle
    EXPECT_EQ(t.c.voice[2].playing, 0);
}

TEST(Tesmo, TimerRegisters) {
    Chip t;
    ob_tesmo_write(&t.c, 0x1F8, 0x10);
    EXPECT_EQ(ob_tesmo_read(&t.c, 0x1F8), 0x11);
    // The count reads back plus one in eight bits, so 0xFF wraps to 0.
    ob_tesmo_write(&t.c, 0x1F8, 0xFF);
    EXPECT_EQ(ob_tesmo_read(&t.c, 0x1F8), 0x00);
    ob_tesmo_write(&t.c, 0x1F8, 0x10);
    ob_tesmo_write(&t.c, 0x1FE, 1);
    ob_tesmo_timer_fire(&t.c);
    EXPECT_EQ(t.irq, 1);
    ob_tesmo_write(&t.c, 0x1FA, 0);
    EXPECT_EQ(t.irq, 0);
    ob_tesmo_write(&t.c, 0x1FE, 0);
    // The acknowledge asks for the period 2 x (0x10 + 1) = 0x22, and the disable for -1.
    EXPECT_EQ(t.timer, (std::vector<int32_t>{-2, 0x22, -1}));
}

TEST(Tesmo, TwentyFourVoicesStayInRange) {
    Chip t;
    // Neighbouring bytes are the positive and negative extremes, and all voices step in phase, so
    // their peaks add up.
    for (int i = 0; i < 0x1000; i++) t.rom[i] = (i & 1) ? 0x80 : 0x7F;
    int32_t lo = 0, hi = 0;
    for (int v = 0; v < 24; v++) t.voice(v, 0x8000, 0, 0x1000, 0, 0x80);
    for (int i = 0; i < 200; i++) {
        int32_t a, b;
        ob_tesmo_mix(&t.c, &a, &b);
        lo = std::min(lo, a);
        hi = std::max(hi, a);
        EXPECT_GE(b, -4096);
        EXPECT_LE(b, 4096);
    }
    // Equality shows that output A really reaches both limits.
    EXPECT_EQ(lo, -4096);
    EXPECT_EQ(hi, 4096);
    // One voice at full volume: 340 x 2047 >> 9; 24 of them stay within +-32,640.
    EXPECT_LE(24 * ((340 * 2047) >> 9), 32640);
}

TEST(Tesmo, LoopJumpsInTheSameStep) {
    Chip t;
    for (int i = 0; i < 16; i++) t.rom[0x100 + i] = (uint8_t)(i + 1);
    t.voice(0, 0x8000, 0x100, 0x104, 0x102, 0x90);
    for (int i = 0; i < 3; i++) t.step();
    EXPECT_EQ(t.c.voice[0].position, 3);
    t.step();  // reaches the end: loop - start, and plays the sample there
    // Positions count from the start address: 4 would be the end, so it becomes 0x102 - 0x100 = 2,
    // where the ROM holds 3.
    EXPECT_EQ(t.c.voice[0].position, 2);
    EXPECT_EQ(t.c.voice[0].current, 3 * 16);
    // Without the loop bit the voice stops.
    t.voice(1, 0x8000, 0x100, 0x101, 0, 0x80);
    t.step();
    EXPECT_EQ(t.c.voice[1].playing, 0);
}

TEST(Tesmo, CompressedSamples) {
    Chip t;
    // The first step advances before it reads, so the sample played is byte 1. Mode bit 3 sends it
    // through the decode table.
    t.rom[1] = 0x87;
    t.voice(0, 0x8000, 0, 0x10, 0, 0x88);
    t.step();
    EXPECT_EQ(t.c.voice[0].current, -32768 >> 4);
}

}  // namespace
