// Video timing, the Tilko registers and scroll table, the text layer and the layer mix.
#include <gtest/gtest.h>

#include <vector>

#include "tests/mips/mips_board_fixture.h"

namespace {

using MipsVideo = MbBoardFixture;

TEST_F(MipsVideo, PowerOnStartsInVblankOfFrameZero) {
    EXPECT_EQ(mb_irq_line_level(MB_IRQ_VBLANK), 1);
    EXPECT_EQ(mb_video_ticks(), 390720u);
    uint64_t to_end = to_tick(427350);
    EXPECT_EQ(mb_video_instructions_to_event(), to_end);
    advance(to_end - 1);
    EXPECT_EQ(mb_irq_line_level(MB_IRQ_VBLANK), 1);
    advance(1);
    EXPECT_EQ(mb_irq_line_level(MB_IRQ_VBLANK), 0);
    EXPECT_EQ(mb_video_current_line(), 0u);
    uint64_t to_start = to_tick(818070);
    EXPECT_EQ(mb_video_instructions_to_event(), to_start);
    advance(to_start - 1);
    EXPECT_EQ(cpu->frame, 0u);
    advance(1);
    EXPECT_EQ(cpu->frame, 1u);
    EXPECT_EQ(mb_irq_line_level(MB_IRQ_VBLANK), 1);
    EXPECT_EQ(mb_video_current_line(), 480u);
    // The vblank acknowledge clears the line once per vblank.
    w16(0xD00000A, 0);
    EXPECT_EQ(mb_irq_line_level(MB_IRQ_VBLANK), 0);
    mb_irq_set_line(MB_IRQ_VBLANK, 1);
    w16(0xD00000A, 0);
    EXPECT_EQ(mb_irq_line_level(MB_IRQ_VBLANK), 1);
}

TEST_F(MipsVideo, CompareLineAndBeamRegisters) {
    to_line(200);
    w16(0x6820008, 100);  // already passed: the next frame's line 100
    uint32_t frame = cpu->frame;
    to_line(99);
    EXPECT_EQ(mb_irq_line_level(MB_IRQ_TILKO), 0);
    EXPECT_EQ(cpu->frame, frame + 1);
    to_line(100);
    EXPECT_EQ(mb_irq_line_level(MB_IRQ_TILKO), 1);
    EXPECT_EQ(r16(0xD000002) & 0x400, 0x400);
    EXPECT_EQ(r16(0x682000A), 200);
    EXPECT_EQ(mb_irq_line_level(MB_IRQ_TILKO), 0);  // the first read acknowledges
    EXPECT_EQ(r16(0x682000A), 200);
    EXPECT_EQ(r16(0x682000C), 0);
    w16(0x6820008, 300);  // later in this frame
    to_line(300);
    EXPECT_EQ(mb_irq_line_level(MB_IRQ_TILKO), 1);
    EXPECT_EQ(r16(0x682000C), 1);
    EXPECT_EQ(mb_irq_line_level(MB_IRQ_TILKO), 0);
    to_line(490);
    EXPECT_EQ(r16(0x682000A), 981);  // vblank: line x 2 + 1
    EXPECT_EQ(r16(0x682000C), 1);
    w16(0x6820008, 511);  // off: its event only clears the line
    mb_irq_set_line(MB_IRQ_TILKO, 1);
    to_line(511);
    EXPECT_EQ(mb_irq_line_level(MB_IRQ_TILKO), 0);
}

TEST_F(MipsVideo, ScrollTableFollowsTheBeam) {
    w16(0x6820000, 0x500);  // a, in the vblank before the picture
    to_line(100);
    w16(0x6820000, 0x123);  // b
    w16(0x6820002, 0x10);
    uint16_t table[1024] = {};
    uint32_t base = 0;
    to_line(478);
    mb_scroll_latch();  // fills to 480, not 482
    mb_scroll_table_copy(table, &base);
    EXPECT_EQ(base, 0x10u);
    for (uint32_t i = 0; i < 480; i++) {
        uint16_t want = (uint16_t)(((i < 104 ? 0x500u : 0x123u) - 860) & 0x3FF);
        ASSERT_EQ(table[(0x10 + 4 + i) & 0x3FF], want) << i;
    }
    // Copied again at vblank start: the same lines; the next visible period starts anew.
    to_line(480);
    mb_scroll_table_copy(table, &base);
    EXPECT_EQ(table[0x10 + 4], (0x500 - 860) & 0x3FF);
    to_line(0);
    w16(0x6820000, 0x200);
    to_line(480);
    mb_scroll_table_copy(table, &base);
    // Lines up to the beam (+4) keep the value they were drawn with.
    for (uint32_t i : {0u, 3u}) EXPECT_EQ(table[(0x10 + 4 + i) & 0x3FF], (0x123 - 860) & 0x3FF) << i;
    for (uint32_t i : {4u, 479u}) EXPECT_EQ(table[(0x10 + 4 + i) & 0x3FF], (0x200 - 860) & 0x3FF) << i;
    EXPECT_EQ(mb_scroll_x_reg(), 0x200u);
    EXPECT_EQ(mb_scroll_y_reg(), 0x10u);
}

TEST_F(MipsVideo, BeamAndScrollLogLines) {
    setenv("TM_VPLOG", "1", 1);
    setenv("TM_SCROLLLOG", "1", 1);
    setenv("TM_GORINLOG", "1", 1);
    mb_bus_reset_for_test();  // the Gorin switch is the bus's, read at first use
    mb_video_reset();
    ::testing::internal::CaptureStderr();
    to_line(10);
    r16(0x682000A);
    r16(0x682000A);  // once a frame
    w16(0x6820000, 0x42);  // frame 0: before the logged frames
    to_line(490);  // vblank start: frame 1
    to_line(20);
    w16(0x6820000, 0x43);
    r16(0x682000A);
    cpu->pc = 0x80000010;
    mb_board_write(0x6A08034, 2, 0x1234);
    mb_board_write(0x6A08040, 2, 0x1234);  // past the first 64 bytes: not logged
    std::string err = ::testing::internal::GetCapturedStderr();
    for (const char* k : {"TM_VPLOG", "TM_SCROLLLOG", "TM_GORINLOG"}) unsetenv(k);
    EXPECT_EQ(err,
              "[VP] 0 10\n"
              "[SCROLL] frame 1 line 20 x=0043\n"
              "[VP] 1 20\n"
              "GORIN W 06A08034 2 00001234 pc 80000010 frame 1\n");
}

struct Layer {
    std::vector<uint8_t> text = std::vector<uint8_t>(0x20000);
    std::vector<uint8_t> palette = std::vector<uint8_t>(0x30000);
    std::vector<uint8_t> gorin = std::vector<uint8_t>(0x800);
    std::vector<uint16_t> pens = std::vector<uint16_t>(640 * 480, 0xFFFF);
    std::vector<uint8_t> ids = std::vector<uint8_t>(640 * 480, 0);
    MbVideoState s{};
    Layer() {
        s.text_ram = text.data();
        s.palette = palette.data();
        s.gorin = gorin.data();
        // Every tile all-transparent but tile 1: pixel (x, y) = (x + y) % 15.
        for (uint32_t t = 0; t < 1024; t++)
            for (int b = 0; b < 128; b++) text[t * 128 + b] = 0xFF;
        for (int r = 0; r < 16; r++)
            for (int p = 0; p < 16; p++) {
                uint8_t& byte = text[128 + r * 8 + p / 2];
                uint8_t v = (uint8_t)((r + p) % 15);
                byte = (p & 1) ? (uint8_t)((byte & 0xF0) | v) : (uint8_t)((byte & 0x0F) | v << 4);
            }
    }
    void map(int row, int col, uint16_t entry) {
        text[0x1E000 + (row * 64 + col) * 2] = (uint8_t)(entry >> 8);
        text[0x1E000 + (row * 64 + col) * 2 + 1] = (uint8_t)entry;
    }
    uint16_t pen(int x, int y) const { return pens[y * 640 + x]; }
};

TEST(MipsText, TilesMirrorsBankAndScroll) {
    Layer L;
    L.map(0, 0, 0x3001);  // colour 3, tile 1
    L.map(0, 1, 0x3C01);  // turned by 180 degrees
    L.map(1, 0, 0x0400 | 0x0001);  // mirrored horizontally
    L.gorin[0x37] = 0x85;          // bank 5 (bit 7 ignored)
    mb_tilko_text_render(&L.s, L.pens.data(), L.ids.data());
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            uint16_t plain = (uint16_t)((x + y) % 15 | 3 << 4 | 5 << 8);
            ASSERT_EQ(L.pen(x, y), plain) << x << "," << y;
            ASSERT_EQ(L.pen(16 + x, y), (uint16_t)((30 - x - y) % 15 | 3 << 4 | 5 << 8)) << x << "," << y;
            ASSERT_EQ(L.pen(x, 16 + y), (uint16_t)((15 - x + y) % 15 | 5 << 8)) << x << "," << y;
        }
    EXPECT_EQ(L.ids[0], MB_LAYER_TEXT);
    // Pen 15 and all-ones tiles leave the output alone.
    EXPECT_EQ(L.pen(40, 40), 0xFFFF);
    EXPECT_EQ(L.ids[40 * 640 + 40], 0);
    // Scroll: X moves the plane left, the base moves it up, both wrap.
    std::fill(L.pens.begin(), L.pens.end(), 0xFFFF);
    for (int i = 0; i < 1024; i++) L.s.scroll[i] = 1020;
    L.s.scroll_base = 1020;
    mb_tilko_text_render(&L.s, L.pens.data(), L.ids.data());
    EXPECT_EQ(L.pen(4, 4) & 0xF, 0);  // plane (0, 0)
    EXPECT_EQ(L.pen(5, 6) & 0xF, 3);
}

TEST(MipsMix, PaletteFadeAndAlpha) {
    Layer L;
    std::vector<uint32_t> pic(640 * 480, 0x102030);
    auto set_pal = [&](uint32_t pen, uint32_t rgb) {
        L.palette[pen * 4 + 1] = (uint8_t)(rgb >> 16);
        L.palette[pen * 4 + 2] = (uint8_t)(rgb >> 8);
        L.palette[pen * 4 + 3] = (uint8_t)rgb;
    };
    set_pal(0x21, 0xFF8000);
    set_pal(0x22, 0x404040);
    L.pens[0] = 0x21;
    L.ids[0] = 4;
    L.pens[1] = 0x22;
    L.ids[1] = 4;
    L.pens[2] = 0x21;
    L.ids[2] = 2;  // another layer
    L.gorin[0x35] = 2;  // fade enabled, amount 0: unchanged
    mb_gorin_mix_layer(&L.s, pic.data(), L.pens.data(), L.ids.data(), 4);
    EXPECT_EQ(pic[0], 0xFF8000u);
    EXPECT_EQ(pic[1], 0x404040u);
    EXPECT_EQ(pic[2], 0x102030u);
    // Fade a = 127 towards white.
    L.gorin[0x33] = 127;
    L.gorin[0x2D] = L.gorin[0x2F] = L.gorin[0x31] = 255;
    mb_gorin_mix_layer(&L.s, pic.data(), L.pens.data(), L.ids.data(), 4);
    uint32_t r = (128 * 255 + 255 * 128) >> 8, g = (128 * 255 + 0x80 * 128) >> 8, b = (128 * 255) >> 8;
    EXPECT_EQ(pic[0], r << 16 | g << 8 | b);
    // Alpha f = 255 on pens with low nibble 2: the picture stays (almost) as it was.
    L.gorin[0x33] = 0;
    L.gorin[0x2B] = 255;
    L.gorin[0x29] = 2;
    L.gorin[0x25] = 0xF0;
    L.gorin[0x27] = 0xF1;
    pic[1] = 0x102030;
    mb_gorin_mix_layer(&L.s, pic.data(), L.pens.data(), L.ids.data(), 4);
    EXPECT_EQ(pic[1], 0x102030u);
    EXPECT_EQ(pic[0], 0xFF8000u);  // pen 0x21 does not qualify
}

}  // namespace
