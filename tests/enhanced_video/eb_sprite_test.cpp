// The sprite list, blocks and their pixels.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "boards/enhanced/eb_memory.h"
#include "games/testgame_enhanced/testgame_enhanced_video.h"
#include "tests/enhanced_video/ev_fixture.h"

namespace {

// Channels are ints, so the expected values can be written as plain arithmetic and a failed
// comparison prints numbers rather than characters.
struct Px {
    int r, g, b, a;
};
// Rows are packed at b.width pixels of four bytes, so px has to come from rastering this same
// block. x and y are relative to the block's top left corner, not to the picture, and are not
// range checked.
Px at(const std::vector<uint8_t>& px, const EbSpriteBlock& b, int x, int y) {
    const uint8_t* p = px.data() + ((size_t)y * b.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}
std::string rect(const EbSpriteBlock& b) {
    return std::to_string(b.x) + "," + std::to_string(b.y) + " " + std::to_string(b.width) + "x" +
           std::to_string(b.height);
}

// Bits of entry word 2. EvSprites::sprite() ORs them in beside the row count (bits 0-2) and the
// column count (bits 4-6), so they must stay clear of both fields.
constexpr uint32_t kFlipY = 0x8, kFlipX = 0x80, kAnchorBottom = 0x100, kAnchorRight = 0x200;

// The setup writes the sprite list, the runner at the end of the test builds it, and the check
// then sees count and blocks. A check may edit the list and call build() again, which replaces
// both.
struct SpriteCase {
    const char* name;
    std::function<void(EvSprites&)> setup;
    std::function<void(EvSprites&)> check;
};

TEST(EbSprite, EdgeCases) {
    const SpriteCase cases[] = {
        {"32 x 32 at (100, 100): 33 x 33 with the last row and column transparent",
         [](EvSprites& s) { s.header(0, 0), s.sprite(0, 100, 100, 32, 32, 1, 1, 0, 5, 0x10); },
         [](EvSprites& s) {
             ASSERT_EQ(s.count, 1);
             // A block that is not clipped is one pixel wider and higher than its tiles: 1 x 32 +
             // 1 = 33.
             EXPECT_EQ(rect(s.blocks[0]), "100,100 33x33");
             const auto px = s.raster(s.blocks[0]);
             for (int i = 0; i < 33; i++) {
                 EXPECT_EQ(at(px, s.blocks[0], 32, i).a, 0) << i;
                 EXPECT_EQ(at(px, s.blocks[0], i, 32).a, 0) << i;
             }
             for (int x = 0; x < 32; x++) {
                 EXPECT_EQ(at(px, s.blocks[0], x, 0).r, 5) << "row 0 holds the tile number";
                 // The fixture's palette gives red the low byte of the pen, and on the rows
                 // checked below row 0 the pen is the pattern column. Red therefore tells which
                 // column was sampled, which the later cases rely on.
                 EXPECT_EQ(at(px, s.blocks[0], x, 31).r, x);
                 EXPECT_EQ(at(px, s.blocks[0], x, 31).a, 255);
             }
         }},
        {"240-line mode: y 100 lands at 200 over 64 rows",
         [](EvSprites& s) { s.header(0, 0, false), s.sprite(0, 100, 100, 32, 32, 1, 1, 0, 7, 0x10); },
         [](EvSprites& s) {
             ASSERT_EQ(s.count, 1);
             // Only the vertical axis doubles: y is 100 x 2 = 200 and the height 32 x 2 + 1 = 65,
             // while x and the width stay as in 480-line mode.
             EXPECT_EQ(rect(s.blocks[0]), "100,200 33x65");
             const auto px = s.raster(s.blocks[0]);
             EXPECT_EQ(at(px, s.blocks[0], 3, 0).r, 7);
             EXPECT_EQ(at(px, s.blocks[0], 3, 1).r, 7) << "each pattern row twice";
             EXPECT_EQ(at(px, s.blocks[0], 3, 2).r, 3);
             EXPECT_EQ(at(px, s.blocks[0], 3, 63).a, 255);
             EXPECT_EQ(at(px, s.blocks[0], 3, 64).a, 0);
         }},
        {"half zoom samples columns 1, 3 ... 31",
         [](EvSprites& s) { s.header(0, 0), s.sprite(0, 10, 10, 16, 32, 1, 1, 0, 2, 0x10); },
         [](EvSprites& s) {
             ASSERT_EQ(s.count, 1);
             const auto px = s.raster(s.blocks[0]);
             // 16 output pixels cover 32 pattern columns, so the step is 2 and sampling starts at
             // column 1: output 0 reads 1, output 15 reads 31.
             for (int l = 0; l < 16; l++) EXPECT_EQ(at(px, s.blocks[0], l, 9).r, 2 * l + 1) << l;
         }},
        {"x flip anchored right: right edge at x, pattern mirrored",
         [](EvSprites& s) { s.header(0, 0), s.sprite(0, 300, 50, 32, 32, 1, 1, kFlipX | kAnchorRight, 2, 0x10); },
         [](EvSprites& s) {
             ASSERT_EQ(s.count, 1);
             const EbSpriteBlock& b = s.blocks[0];
             EXPECT_EQ(b.x + b.width - 1, 300);
             // With the right anchor the block ends on x itself: 300 - 32 = 268 is its first
             // column, and columns 268 to 300 make 33.
             EXPECT_EQ(rect(b), "268,50 33x33");
             const auto px = s.raster(b);
             EXPECT_EQ(at(px, b, 0, 5).a, 0) << "the extra column is on the left";
             EXPECT_EQ(at(px, b, 1, 5).r, 31);
             EXPECT_EQ(at(px, b, 32, 5).r, 0);
         }},
        {"y flip anchored at the bottom, two rows of tiles",
         [](EvSprites& s) { s.header(0, 0), s.sprite(0, 20, 300, 32, 32, 2, 1, kFlipY | kAnchorBottom, 3, 0x10); },
         [](EvSprites& s) {
             ASSERT_EQ(s.count, 1);
             const EbSpriteBlock& b = s.blocks[0];
             // Bottom anchor: 2 x 32 + 1 = 65 rows ending at 300, so the top is 300 - 64 = 236.
             // Tile 4 fills block rows 1-32 and tile 3 rows 33-64, each upside down.
             EXPECT_EQ(rect(b), "20,236 33x65");
             const auto px = s.raster(b);
             EXPECT_EQ(at(px, b, 6, 0).a, 0) << "the extra row is at the top";
             EXPECT_EQ(at(px, b, 6, 64).r, 3) << "tile 3's row 0 at the bottom";
             EXPECT_EQ(at(px, b, 6, 33).r, 6);
             EXPECT_EQ(at(px, b, 6, 32).r, 4) << "tile 4 (second row) lies above it, flipped";
             EXPECT_EQ(at(px, b, 6, 31).r, 6);
         }},
        {"0xFE with bit 23 clear: priority and shaded at 254; set: priority, no shade",
         [](EvSprites& s) {
             s.header(0, 1);
             s.mix.fog_colour[0] = 200;
             // Both entries have 0xFE in the low byte of word 5 and differ there only in bit 23.
             // The first has the higher key, so it becomes blocks[0].
             s.sprite(0, 0, 0, 32, 32, 1, 1, 0, 1, 0x20, 0x0000FE);
             s.sprite(1, 0, 100, 32, 32, 1, 1, 0, 1, 0x10, 0x8000FE);
         },
         [](EvSprites& s) {
             ASSERT_EQ(s.count, 2);
             EXPECT_EQ(s.blocks[0].prio, 1);
             EXPECT_EQ(s.blocks[1].prio, 1);
             const auto shaded = s.raster(s.blocks[0]);
             // The weights are 255 - 254 = 1 for the pixel and 254 + 1 = 255 for the fog colour.
             // They add up to 256, hence the shift by 8: (20 + 51000) >> 8 = 199.
             EXPECT_EQ(at(shaded, s.blocks[0], 20, 5).r, (20 * 1 + 200 * 255) >> 8);
             const auto plain = s.raster(s.blocks[1]);
             EXPECT_EQ(at(plain, s.blocks[1], 20, 5).r, 20);
         }},
        {"last below base: only the vics groups",
         [](EvSprites& s) {
             // Base 5 above last 3 leaves the sprite list empty, so the valid entry written at 5
             // must not show up in the count.
             s.header(5, 3);
             s.sprite(5, 0, 0, 32, 32, 1, 1, 0, 1, 0x10);
             // Group 0: 2 entries at word 0x100 (words 0-3) and 0x800 (words 4-5); group 1: 1 entry.
             s.ctl[16] = 2 << 4, s.ctl[18] = 0x100 << 2, s.ctl[22] = 0x800 << 2;
             s.ctl[24] = 1 << 4, s.ctl[26] = 0x200 << 2, s.ctl[30] = 0x900 << 2;
             // m 0 and 1 are the two entries of group 0, m 2 is the single entry of group 1.
             // Position, tile and key all rise with m, so each block can be traced back to its
             // entry.
             for (uint32_t m = 0; m < 3; m++) {
                 const uint32_t a = m < 2 ? 0x100 + 4 * m : 0x200, b = m < 2 ? 0x800 + 2 * m : 0x900;
                 ev_put32(s.vics.data(), a, (45 + 50 * m) << 16 | 42);
                 ev_put32(s.vics.data(), a + 1, 32u << 16 | 32);
                 ev_put32(s.vics.data(), a + 2, 0x00FF0011);
                 ev_put32(s.vics.data(), a + 3, (10 + m) << 16);
                 ev_put32(s.vics.data(), b, 0x30 + m);
             }
         },
         [](EvSprites& s) {
             ASSERT_EQ(s.count, 3);
             EXPECT_EQ(eb_spr_entry_count(), 3);
             // Blocks are sorted by falling key across both groups: key 0x32 (tile 12) from group
             // 1 comes before 0x31 and 0x30 from group 0.
             EXPECT_EQ(s.blocks[0].tile, 12);
             EXPECT_EQ(s.blocks[2].tile, 10);
             EXPECT_EQ(s.blocks[2].x, 0);
             EXPECT_EQ(s.blocks[1].x, 50);
             // Register 12 bit 24 turns both groups off.
             s.ctl[12] = 1u << 24;
             // The change takes effect because build() loads the control registers again before it
             // makes the blocks.
             EXPECT_EQ(s.build(), 0);
         }},
        {"equal keys: the later entry is drawn first",
         [](EvSprites& s) {
             s.header(0, 2);
             s.sprite(0, 0, 0, 8, 8, 1, 1, 0, 1, 0x300);
             s.sprite(1, 0, 0, 8, 8, 1, 1, 0, 1, 0x100);
             s.sprite(2, 0, 0, 8, 8, 1, 1, 0, 1, 0x300);
         },
         [](EvSprites& s) {
             ASSERT_EQ(s.count, 3);
             // The two entries with key 0x300 come before the one with 0x100, and between them
             // index 2 precedes index 0.
             EXPECT_EQ(s.blocks[0].index, 2);
             EXPECT_EQ(s.blocks[1].index, 0);
             EXPECT_EQ(s.blocks[2].index, 1);
             EXPECT_EQ(s.blocks[2].key, 0x100);
         }},
        {"a clip window",
         [](EvSprites& s) {
             s.header(0, 0);
             s.clip(3, 120 + 45, 130 + 45, 110 + 42, 115 + 42);  // guest units, before the offsets
             // Bits 24 and up of word 2 pick the clip window, here the window 3 set above.
             s.sprite(0, 100, 100, 32, 32, 1, 1, 3u << 24, 6, 0x10);
         },
         [](EvSprites& s) {
             ASSERT_EQ(s.count, 1);
             // Both window edges are inclusive: 120 to 130 is 11 columns and 110 to 115 is 6 rows.
             // The extra transparent row and column fall outside the window.
             EXPECT_EQ(rect(s.blocks[0]), "120,110 11x6");
             const auto px = s.raster(s.blocks[0]);
             // Clipping must not shift the pattern: the block starts at 120 and the sprite at 100,
             // so the first pixel is column 20 and the last column 30.
             EXPECT_EQ(at(px, s.blocks[0], 0, 0).r, 20);
             EXPECT_EQ(at(px, s.blocks[0], 10, 5).r, 30);
         }},
        {"a window outside the picture gives no block; a picture edge clips",
         [](EvSprites& s) {
             s.header(0, 1);
             // The window starts at x 700, beyond the 640 pixel wide picture, so entry 0 vanishes
             // and the one remaining block belongs to entry 1.
             s.clip(1, 700 + 45, 800 + 45, 0, 500);
             s.sprite(0, 100, 100, 32, 32, 1, 1, 1u << 24, 6, 0x10);
             s.sprite(1, 620, 470, 32, 32, 1, 1, 0, 6, 0x10);
         },
         [](EvSprites& s) {
             ASSERT_EQ(s.count, 1);
             // Cut at the picture edge: 640 - 620 = 20 columns and 480 - 470 = 10 rows are left of
             // 33 x 33.
             EXPECT_EQ(rect(s.blocks[0]), "620,470 20x10");
         }},
        {"tile tables and a tile past the ROM",
         [](EvSprites& s) {
             s.header(0, 0);
             const uint32_t w[6] = {45u << 16 | 42, 32u << 16 | 32, 0x00030021, 1u << 16, 0x10, 0};  // select 3, 1 x 2
             s.entry(0, w);
             // The table value is added to the entry's tile number: 1 + 2 = 3, which row 0 of the
             // pattern shows as red 3 in the check. Select 3 starts 4 x 3 values into the table.
             ev_put16(s.spr.data(), 0x400 + 4 * 3 + 0, 2);     // tile 1 + 2
             ev_put16(s.spr.data(), 0x400 + 4 * 3 + 1, 0xFFFF);  // far past the ROM
         },
         [](EvSprites& s) {
             ASSERT_EQ(s.count, 1);
             EXPECT_EQ(rect(s.blocks[0]), "0,0 65x33");
             const auto px = s.raster(s.blocks[0]);
             EXPECT_EQ(at(px, s.blocks[0], 4, 0).r, 3);
             // The second tile's number lies past the ROM, so its columns 32-63 must stay
             // transparent, just like the extra column 64.
             for (int x = 32; x < 65; x++) EXPECT_EQ(at(px, s.blocks[0], x, 3).a, 0) << x;
         }},
        {"list off, zero size and the 1023-entry limit",
         [](EvSprites& s) {
             s.header(0, 0, true, true);
             s.sprite(0, 0, 0, 8, 8, 1, 1, 0, 1, 0x10);
         },
         [](EvSprites& s) {
             EXPECT_EQ(s.count, 0);
             s.header(0, 0);
             s.sprite(0, 0, 0, 0, 8, 1, 1, 0, 1, 0x10);
             EXPECT_EQ(s.build(), 0) << "zero width";
             s.header(0, 1023);
             EXPECT_EQ(s.build(), 0) << "1024 entries are refused";
             // Base 1 to last 1023 is 1023 entries, the largest list accepted. One entry more,
             // base 0 to 1023, gives no blocks at all.
             s.header(1, 1023);
             s.sprite(1023, 0, 0, 8, 8, 1, 1, 0, 1, 0x10);
             EXPECT_EQ(s.build(), 1);
             // The entry count covers the whole list, while build() returned 1 because the other
             // 1022 entries have zero size.
             EXPECT_EQ(eb_spr_entry_count(), 1023);
         }},
    };
    for (const SpriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own fixture. The constructor registers a ROM and an empty list, and
        // the destructor withdraws the ROM, so no case sees another's sprites.
        EvSprites s;
        c.setup(s);
        // build() gives -1 when the state cannot be loaded, while 0 blocks is a valid result that
        // some cases expect.
        ASSERT_GE(s.build(), 0);
        c.check(s);
    }
}

TEST(EbSprite, ShadeFadeAndAlpha) {
    EvSprites s;
    s.header(0, 0);
    // Three different values per colour, so that swapped channels or a mix-up of fog and fade
    // would change the result.
    s.mix.fog_colour[0] = 0, s.mix.fog_colour[1] = 100, s.mix.fog_colour[2] = 200;
    s.mix.fade_colour[0] = 255, s.mix.fade_colour[1] = 0, s.mix.fade_colour[2] = 16;
    s.mix.fade_amount = 0x40;
    struct {
        const char* name;
        // In w5 the low byte is the shade level and 0x010000 selects palette 1, so pen 9 reads
        // colour 0x109, which is (9, 1, 0x40). The high byte of w3_low is the translucency level:
        // 0x40 gives alpha 255 - 0x40 = 0xBF.
        uint32_t w5, w3_low;
        // An alpha_palette of 0 makes the level apply to all pens. With 1, matching the sprite's
        // palette, it applies only to alpha_pen.
        uint8_t flags, alpha_palette, alpha_pen;
        int pen;  // the sampled column
        Px expect;
    } cases[] = {
        {"plain", 0x010000, 0, 0, 0, 0, 9, {9, 1, 0x40, 255}},
        {"shade 0x80", 0x010080, 0, 0, 0, 0, 9,
         {(9 * 127 + 0 * 129) >> 8, (1 * 127 + 100 * 129) >> 8, (0x40 * 127 + 200 * 129) >> 8, 255}},
        {"fade for layers", 0x010000, 0, 2, 0, 0, 9,
         {(9 * 191 + 255 * 65) >> 8, (1 * 191 + 0) >> 8, (0x40 * 191 + 16 * 65) >> 8, 255}},
        {"w5 bit 15 fades without the mixer bit", 0x018000, 0, 0, 0, 0, 9,
         {(9 * 191 + 255 * 65) >> 8, (1 * 191 + 0) >> 8, (0x40 * 191 + 16 * 65) >> 8, 255}},
        {"fade quad bit alone does not fade sprites", 0x010000, 0, 1, 0, 0, 9, {9, 1, 0x40, 255}},
        {"shade then fade", 0x010080, 0, 2, 0, 0, 9,
         {(((9 * 127) >> 8) * 191 + 255 * 65) >> 8, ((((1 * 127 + 100 * 129) >> 8) * 191)) >> 8,
          ((((0x40 * 127 + 200 * 129) >> 8) * 191) + 16 * 65) >> 8, 255}},
        {"translucency on all pens", 0x010000, 0x40 << 8, 0, 0, 0, 9, {9, 1, 0x40, 0xBF}},
        {"one pen of the alpha palette", 0x010000, 0x40 << 8, 0, 1, 9, 9, {9, 1, 0x40, 0xBF}},
        {"other pens of the alpha palette stay opaque", 0x010000, 0x40 << 8, 0, 1, 9, 10, {10, 1, 0x40, 255}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.sprite(0, 0, 0, 32, 32, 1, 1, 0, 1, 0x10, c.w5, c.w3_low);
        s.mix.flags = c.flags;
        s.mix.sprite_alpha_palette = c.alpha_palette;
        s.mix.sprite_alpha_pen = c.alpha_pen;
        ASSERT_EQ(s.build(), 1);
        const auto px = s.raster(s.blocks[0]);
        // Row 3 is used because row 0 holds the tile number instead of the column.
        const Px p = at(px, s.blocks[0], c.pen, 3);
        EXPECT_EQ(p.r, c.expect.r);
        EXPECT_EQ(p.g, c.expect.g);
        EXPECT_EQ(p.b, c.expect.b);
        EXPECT_EQ(p.a, c.expect.a);
    }
}

TEST(EbSprite, NothingWithoutRomOrState) {
    EvSprites s;
    s.header(0, 0);
    s.sprite(0, 0, 0, 8, 8, 1, 1, 0, 1, 0x10);
    // Withdraws the ROM the fixture's constructor registered; the list itself is still valid.
    eb_spr_set_rom(nullptr, 0, 0);
    EXPECT_EQ(s.build(), 0);
    EXPECT_EQ(eb_spr_build_blocks(nullptr, nullptr, s.blocks, 1024), 0);
    EbSpriteState empty{};
    EXPECT_EQ(eb_spr_build_blocks(&empty, nullptr, s.blocks, 1024), 0);
    // A short spr image: words beyond it read as 0, so the list is empty.
    eb_spr_set_rom(s.rom.data(), s.rom.size(), 0);
    // 16 bytes hold just the four header words. They still announce entry 0, but its size reads as
    // 0 and so it gives no block.
    ASSERT_EQ(eb_spr_load(&s.st, s.spr.data(), 16, nullptr, 0, s.ctl, s.pal.data()), 1);
    EXPECT_EQ(eb_spr_build_blocks(&s.st, nullptr, s.blocks, 1024), 0);
    // The block limit.
    s.header(0, 9);
    // Ten visible sprites against room for four: the result is capped at the limit passed in.
    for (int i = 0; i < 10; i++) s.sprite(i, 10 * i, 0, 8, 8, 1, 1, 0, 1, 0x10);
    ASSERT_EQ(eb_spr_load(&s.st, s.spr.data(), s.spr.size(), nullptr, 0, s.ctl, s.pal.data()), 1);
    EXPECT_EQ(eb_spr_build_blocks(&s.st, nullptr, s.blocks, 4), 4);
    // A missing state clears the buffer and draws nothing.
    std::vector<uint8_t> px(9 * 9 * 4, 0xEE);
    eb_spr_raster_block(nullptr, nullptr, &s.blocks[0], px.data(), 1);
    for (uint8_t v : px) ASSERT_EQ(v, 0);
}

// The list option: group 0's count from the low byte of V[P].
TEST(EbSprite, ListOptionCount) {
    EvSprites s;
    // A last of -1 leaves the normal list empty, so the blocks counted below come from the vics
    // group alone.
    s.header(0, -1);
    s.ctl[16] = 0;
    s.ctl[18] = (0x1000 | 0x40) << 2;  // P = 0x1000, A = 0x1040
    s.ctl[22] = 0x2000 << 2;
    ev_put32(s.vics.data(), 0x1000, 0x00000002);  // 3 entries
    // Four entries are written but the count byte 2 means three, so reading one too many would
    // show.
    for (uint32_t m = 0; m < 4; m++) {
        ev_put32(s.vics.data(), 0x1040 + 4 * m, (45 + 40 * m) << 16 | 42);
        ev_put32(s.vics.data(), 0x1041 + 4 * m, 8u << 16 | 8);
        ev_put32(s.vics.data(), 0x1042 + 4 * m, 0x00FF0011);
    }
    // The last argument switches the list option on; the fixture's constructor registered the ROM
    // with it off.
    eb_spr_set_rom(s.rom.data(), s.rom.size(), 1);
    EXPECT_EQ(s.build(), 3);
    eb_spr_set_rom(s.rom.data(), s.rom.size(), 0);
    EXPECT_EQ(s.build(), 0) << "without the option the count register (0) holds";
}

// The test game's scene written through the board's map.
TEST(EbSprite, TestGameScene) {
    eb_board_reset_for_tests();
    te_video_scene([](uint32_t a, int size, uint32_t v) { eb_mem_write(a, size, v); });
    EbBoardMemory* m = eb_board_mem();
    std::vector<uint8_t> rom(2048 * kEbSprTileBytes);
    te_sprite_rom_image(rom.data(), rom.size());
    eb_spr_set_rom(rom.data(), rom.size(), 0);
    const uint16_t* banks[4] = {m->czram[0], m->czram[1], m->czram[2], m->czram[3]};
    // The live mixer state has to be updated from the registers the scene wrote before
    // eb_mix_live() is used for blocks and pixels.
    eb_mix_update(m->mix, m->czattr, banks);
    EbSpriteState st;
    ASSERT_EQ(eb_spr_load(&st, m->spr, sizeof m->spr, m->vics, sizeof m->vics, m->vicsctl, m->pal), 1);
    EbSpriteBlock blocks[16];
    ASSERT_EQ(eb_spr_build_blocks(&st, eb_mix_live(), blocks, 16), 3);
    EXPECT_EQ(rect(blocks[0]), "300,200 33x33");  // key 0x200020
    EXPECT_EQ(rect(blocks[1]), "100,100 33x33");
    EXPECT_EQ(rect(blocks[2]), "568,300 33x33");
    // Sized for 33 x 33, which fits blocks[0] and blocks[2], so the same buffer serves both.
    std::vector<uint8_t> px(33 * 33 * 4);
    eb_spr_raster_block(&st, eb_mix_live(), &blocks[0], px.data(), 1);
    // Half zoom over 2 x 2 tiles; palette 2 is the alpha palette, so only pen 5 is translucent.
    const uint8_t* p = px.data() + (5 * 33 + 2) * 4;  // column 5 of the pattern
    EXPECT_EQ(p[0], 8 * 5);
    EXPECT_EQ(p[1], 80);
    EXPECT_EQ(p[3], 0xBF);
    p = px.data() + (5 * 33 + 3) * 4;  // column 7
    EXPECT_EQ(p[0], 8 * 7);
    EXPECT_EQ(p[3], 255);
    eb_spr_raster_block(&st, eb_mix_live(), &blocks[2], px.data(), 1);
    p = px.data() + (5 * 33 + 32) * 4;  // mirrored: column 0, shaded at 0x80 towards (0, 0, 0x80)
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], (120 * 127) >> 8);
    EXPECT_EQ(p[2], (255 * 127 + 0x80 * 129) >> 8);
    // The registration is global and this ROM is a local vector, so it is withdrawn before the
    // vector goes away.
    eb_spr_set_rom(nullptr, 0, 0);
}

}  // namespace
