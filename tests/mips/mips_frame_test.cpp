// The frame snapshot's conversions: gamma ramps, picture percentages and the palette.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "boards/mips/mb_frame.h"

namespace {

// True when each entry maps to itself, which is the ramp the conversion falls back to when the
// tables are not used.
bool identity(const uint8_t ramps[3][256]) {
    for (int c = 0; c < 3; c++)
        for (int i = 0; i < 256; i++)
            if (ramps[c][i] != i) return false;
    return true;
}

TEST(MbFrame, GammaRamps) {
    std::vector<uint8_t> g(0x800, 0);
    uint8_t ramps[3][256];
    mb_frame_gamma_ramps(g.data(), 1, ramps);  // tables not written yet
    EXPECT_TRUE(identity(ramps));
    for (int c = 0; c < 3; c++)
        for (int i = 0; i < 256; i++) {
            g[0x200 + 512 * c + 2 * i] = 0xAA;  // high bytes do not count
            // Each colour has 512 bytes starting at 0x200, two per entry, and the second byte
            // holds the value. Blue entry 10 is therefore at 0x201 + 1024 + 20 and holds 255 - 10
            // - 2 = 243.
            g[0x201 + 512 * c + 2 * i] = (uint8_t)(255 - i - c);
        }
    mb_frame_gamma_ramps(g.data(), 1, ramps);
    EXPECT_EQ(ramps[0][0], 255);
    EXPECT_EQ(ramps[2][10], 243);
    mb_frame_gamma_ramps(g.data(), 0, ramps);  // gamma tables switched off
    EXPECT_TRUE(identity(ramps));
    // Only red entries 1..255 decide whether the tables were written.
    std::fill(g.begin(), g.end(), 0);
    // These bytes are red entry 0 and green entry 1, neither of which counts, so the ramps stay
    // the identity.
    g[0x201] = 9;
    g[0x201 + 512 + 2] = 9;
    mb_frame_gamma_ramps(g.data(), 1, ramps);
    EXPECT_TRUE(identity(ramps));
}

TEST(MbFrame, PicturePercentages) {
    uint8_t ramps[3][256];
    // A pattern other than the identity, so that a ramp rebuilt from scratch at 100 percent would
    // be noticed.
    for (int c = 0; c < 3; c++)
        for (int i = 0; i < 256; i++) ramps[c][i] = (uint8_t)(i ^ 0x55);
    uint8_t before[3][256];
    memcpy(before, ramps, sizeof ramps);
    mb_frame_pic_adjust(ramps, {100, 100, 100});
    EXPECT_EQ(memcmp(before, ramps, sizeof ramps), 0);

    for (int c = 0; c < 3; c++)
        for (int i = 0; i < 256; i++) ramps[c][i] = (uint8_t)i;
    // Gamma 200 means an exponent of 100 / 200, a square root: entry 128 becomes sqrt(128 / 255) *
    // 255 = 180.7, rounded to 181.
    mb_frame_pic_adjust(ramps, {100, 200, 100});
    EXPECT_EQ(ramps[0][64], 128);
    EXPECT_EQ(ramps[1][128], 181);
    EXPECT_EQ(ramps[2][255], 255);
    for (int i = 0; i < 256; i++) EXPECT_EQ(ramps[0][i], (int)(std::sqrt(i / 255.0) * 255.0 + 0.5));

    // gorin 0 flattens the ramp to the identity; bright 150 saturates at 255.
    for (int i = 0; i < 256; i++) ramps[0][i] = 0;
    mb_frame_pic_adjust(ramps, {0, 100, 150});
    // The zeroed ramp counts for nothing at gorin 0: entry 100 gives 100 * 1.5 = 150, and entry
    // 200 would give 300 and stops at 255.
    EXPECT_EQ(ramps[0][100], 150);
    EXPECT_EQ(ramps[0][200], 255);

    // Out-of-range percentages are clamped (gamma 0 would divide by zero).
    struct {
        MbPicPercent in, out;
    } cases[] = {{{-5, 0, 999}, {0, 50, 150}}, {{101, 201, 49}, {100, 200, 50}}, {{50, 100, 100}, {50, 100, 100}}};
    for (auto& c : cases) {
        MbPicPercent p = mb_pic_percent_clamped(c.in);
        EXPECT_EQ(p.gorin, c.out.gorin);
        EXPECT_EQ(p.gamma, c.out.gamma);
        EXPECT_EQ(p.bright, c.out.bright);
    }
    mb_frame_pic_adjust(ramps, {100, 0, 100});
    EXPECT_EQ(ramps[0][255], 255);
}

TEST(MbFrame, PaletteVectorAndScalarAgree) {
    std::vector<uint8_t> w(0x30000);
    uint32_t x = 1;
    // A generator with a fixed seed, so the bytes are the same in each run; the top byte of the
    // state is used.
    for (uint8_t& b : w) b = (uint8_t)((x = x * 1103515245u + 12345u) >> 24);
    std::vector<uint32_t> a(MB_PALETTE_ENTRIES), s(MB_PALETTE_ENTRIES);
    mb_frame_palette_convert(w.data(), a.data());
    mb_frame_palette_convert_scalar(w.data(), s.data());
    EXPECT_EQ(memcmp(a.data(), s.data(), a.size() * 4), 0);
    // The three colours lie 0x10000 bytes apart with two bytes per entry. Entry 3 takes the second
    // byte, at 2 * 3 + 1 = 7, from each and packs them as red, green, blue.
    EXPECT_EQ(s[3], (uint32_t)w[7] << 16 | (uint32_t)w[0x10007] << 8 | w[0x20007]);
    EXPECT_EQ(s[32767] >> 24, 0u);
}

}  // namespace
