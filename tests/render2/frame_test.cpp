// The frame draw's pieces on the recording GL: palette cache and its change counters, the
// fog callback and density, the seam colour, text layers (colour, shadow, palette bank,
// flips, the tile-map tiles), the final colour table, uploads only on change, the HUD shift.
#include <cstdlib>
#include <cstring>

#include "core/m68k_memory.h"
#include "render/scene_walk.h"
#include "render/video_roms.h"
#include "render/widescreen.h"
#include "tests/render2/fake_gl.h"
#include "tests/render2/r2_fixture.h"

namespace {

// Works directly on the emulated board memory: tests write tiles, map entries and mixer registers
// through m, then run the renderer's pieces and read its layers.
class Frame : public R2Test {
protected:
    BoardMemory* m = nullptr;
    void SetUp() override {
        R2Test::SetUp();
        m = board_mem();
    }
    // Tile t: every pixel pen, except (r0, c0) which gets pen0.
    void tile_fill(int t, int pen, int r0 = -1, int c0 = -1, int pen0 = 0) {
        for (int r = 0; r < 16; r++)
            for (int c = 0; c < 16; c++) {
                const int v = (r == r0 && c == c0) ? pen0 : pen;
                // A tile takes 128 bytes: 16 rows of 8 bytes, two pixels a byte with the even
                // column in the high nibble. Tile 1, row 0, column 1 is the low nibble of byte
                // 128. The other nibble is kept.
                uint8_t& b = m->char_ram[t * 128 + r * 8 + c / 2];
                b = (c & 1) ? (uint8_t)((b & 0xF0) | v) : (uint8_t)((b & 0x0F) | v << 4);
            }
    }
    // Pen 15 is the clear pen. Tiles from 960 up share their memory with the tile map, so they are
    // left out of the fill and the map is cleared separately, with each entry pointing at the
    // blank tile 0.
    void blank_text() {
        for (int t = 0; t < 1024; t++)
            if (t < 960) tile_fill(t, 15);
        for (int i = 0; i < 4096; i++) map_entry(i / 64, i % 64, 0);
    }
    const uint8_t* colour_px(int x, int y) { return render_text_colour_layer() + (y * 640 + x) * 4; }
    const uint8_t* shadow_px(int x, int y) { return render_text_shadow_layer() + (y * 640 + x) * 4; }
};

// A refresh without a change must leave the version alone, and a change must raise that of its own
// bank by one. The cast lets the 16-bit counter wrap from 65535 to 0.
TEST_F(Frame, PaletteCacheCountsChangesPerBank) {
    const PaletteCache* pc = render_palette_cache();
    const uint16_t v3 = pc->version[3], v4 = pc->version[4];
    refresh_palette();
    EXPECT_EQ(pc->version[3], v3);
    set_colour(3, 17, 1, 2, 3);
    refresh_palette();
    EXPECT_EQ(pc->version[3], (uint16_t)(v3 + 1));
    EXPECT_EQ(pc->version[4], v4);
    EXPECT_EQ(pc->rgb[3][17][0], 1);
    EXPECT_EQ(pc->rgb[3][17][2], 3);
    EXPECT_TRUE(pc->valid);
}

TEST_F(Frame, FogCallbackAndDensity) {
    // Each fog table has 8192 densities, so this is table 2 at depth 100. Density 40 gives the
    // factor 255 - 40 = 215.
    m->czram[2 * 8192 + 100] = 40;
    m->mixer[0x84 + 2] = 3;  // table 2 & 3 -> colour 2
    m->mixer[0x100 + 2] = 10;
    m->mixer[0x180 + 2] = 20;
    m->mixer[0x200 + 2] = 30;
    struct Case {
        const char* name;
        uint32_t colour;
        int table, depth;
        int result, factor;
    } cases[] = {
        {"fogged", 0, 2, 100, 1, 215},
        {"bit 15: never fogged", 0x8000, 2, 100, 0, -1},
        {"density 0: none", 0, 2, 101, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderQuad q;
        render_quad_init(&q);
        q.colour = c.colour;
        q.fog_table = (uint8_t)c.table;
        q.fog_depth = (uint16_t)c.depth;
        // The factor starts at -1, so finding -1 afterwards shows that the callback left it alone
        // when it reported no fog.
        FogSample f{0, 0, 0, nullptr, 0, -1};
        EXPECT_EQ(render_fog_cb(&q, &f), c.result);
        EXPECT_EQ(f.factor, c.factor);
        if (c.result) {
            EXPECT_EQ(f.r, 10);
            EXPECT_EQ(f.g, 20);
            EXPECT_EQ(f.b, 30);
        }
    }
    uint8_t table[8192] = {};
    table[0] = 0;
    table[3] = 100;
    table[8191] = 250;
    // The result is visibility, 255 minus the clamped density: depth 768 reads entry 3, so 255 -
    // 100 = 155. Depths outside the table use its ends: 1 << 30 reads entry 8191, where 250 + 10
    // is clamped to 255 and leaves 0. Without a table the factor is returned, and -1 means
    // unfogged, 255.
    struct D {
        const uint8_t* table;
        int offset, factor, depth, want;
    } ds[] = {
        {table, 0, 0, 3 * 256, 155}, {table, 0, 0, 0, 255},      {table, 10, 0, 0, 245},
        {table, 10, 0, 1 << 30, 0},  {table, -5, 0, -50, 255},   {nullptr, 0, 77, 0, 77},
        {nullptr, 0, -1, 0, 255},
    };
    for (const D& d : ds) {
        FogSample f{0, 0, 0, d.table, d.offset, d.factor};
        EXPECT_EQ(render_fog_density(&f, d.depth), d.want) << d.depth << " " << d.offset;
    }
}

TEST_F(Frame, SeamColourFromThePick) {
    RenderQuad q;
    render_quad_init(&q);
    q.pick = 1;
    float r, g, b, a;
    EXPECT_EQ(render_seamtest_colour_cb(&q, &r, &g, &b, &a), 1);
    // With pick 1 the product is the multiplier itself. Its top byte is 158, so red is 158 / 340 +
    // 0.25, about 0.715. Since 255 / 340 is 0.75, the channels stay within 0.25..1.
    const uint32_t h = 0x9E3779B1u;
    EXPECT_FLOAT_EQ(r, (float)(h >> 24) / 340.0f + 0.25f);
    EXPECT_FLOAT_EQ(b, (float)((h >> 8) & 255) / 340.0f + 0.25f);
    EXPECT_FLOAT_EQ(a, 1.0f);
}

TEST_F(Frame, TextLayersColourShadowAndFlips) {
    blank_text();
    scroll_origin();
    tile_fill(1, 13, 0, 1, 3);  // pen 13, pixel (row 0, col 1) pen 3
    tile_fill(2, 13);            // colour 0xFD with the high nibble F
    // The entry's top nibble becomes the high nibble of the colour and the pen its low one: 1 with
    // pen 13 gives 0x1D. The low bits choose the tile.
    map_entry(0, 0, 0x1001);                 // colour 0x1D / 0x13
    map_entry(0, 1, 0x1001 | 0x400);         // flipped in x: pen 3 at column 14
    map_entry(0, 2, 0x1001 | 0x800);         // flipped in y: pen 3 at row 15
    map_entry(0, 3, 0xF002);                 // shadow colour 0xFD
    map_entry(1, 0, 0x0000 | 1000);          // a tile-map tile (960..1023): reads the map area, stays in it
    set_colour(4, 0x13, 50, 60, 70);
    set_colour(4, 0x1D, 1, 2, 3);
    set_colour(4, 0xFD, 9, 8, 7);
    // Text colours come from the palette bank named here, which is why the colours above are set
    // in bank 4.
    m->mixer[7] = 4;  // text bank
    m->mixer[8 + 3] = 128;  // shadow colour 1 red
    m->mixer[9 + 3] = 64;
    m->mixer[10 + 3] = 32;
    struct Case {
        bool shadow_on;
    } cases[] = {{false}, {true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shadow_on);
        // Must be written before the scene walk below, which latches it for the layer build.
        m->mixer[0] = c.shadow_on;
        // The frame's latched mixer values come from the scene walk.
        TexRoms t;
        ASSERT_TRUE(load_video_roms(dir, t));
        render_scene_walk(0);
        bool cu = false, su = false;
        render_build_text_layers(&cu, &su);
        EXPECT_TRUE(cu);
        EXPECT_EQ(su, c.shadow_on);
        EXPECT_EQ(colour_px(1, 0)[0], 50);
        EXPECT_EQ(colour_px(0, 0)[0], 1);
        EXPECT_EQ(colour_px(0, 0)[3], 255);
        EXPECT_EQ(colour_px(16 + 14, 0)[0], 50);
        EXPECT_EQ(colour_px(32 + 1, 15)[0], 50);
        EXPECT_EQ(colour_px(100, 100)[3], 0);  // pen 15 is clear
        EXPECT_EQ(render_hud_mask()[100 * 640 + 100], 0);
        EXPECT_EQ(render_hud_mask()[0], 1);
        // The pixel of colour 0xFD goes to one layer or the other: with shadows on it leaves the
        // colour layer clear, with shadows off it is drawn as ordinary text and the shadow layer
        // stays at 255.
        if (c.shadow_on) {
            EXPECT_EQ(shadow_px(48, 0)[0], 128);
            EXPECT_EQ(shadow_px(48, 0)[2], 32);
            EXPECT_EQ(colour_px(48, 0)[3], 0);
        } else {
            EXPECT_EQ(colour_px(48, 0)[0], 9);
            EXPECT_EQ(shadow_px(48, 0)[0], 255);
        }
    }
}

TEST_F(Frame, FinalColourTableFromTheGains) {
    TexRoms t;
    ASSERT_TRUE(load_video_roms(dir, t));  // no gamma ROMs named: straight ramps
    // A gain of 0x100 is one, and results are cut, not rounded: 77 * 0x80 / 0x100 = 38.5 gives 38.
    // At 0x200, 200 is clamped to 255, and input 0 gives 2 just like input 1.
    struct Case {
        int r, g, b;
        int channel, j, want;
    } cases[] = {
        {0x100, 0x100, 0x100, 2, 200, 200}, {0x100, 0x100, 0x80, 0, 77, 77}, {0x100, 0x100, 0x80, 2, 77, 38},
        {0x200, 0x100, 0x100, 0, 0, 2},     {0x200, 0x100, 0x100, 0, 1, 2},  {0x200, 0x100, 0x100, 0, 200, 255},
    };
    for (const Case& c : cases) {
        // Each gain is split over two registers, high byte first.
        m->mixer[0x11] = (uint8_t)(c.r >> 8);
        m->mixer[0x12] = (uint8_t)c.r;
        m->mixer[0x13] = (uint8_t)(c.g >> 8);
        m->mixer[0x14] = (uint8_t)c.g;
        m->mixer[0x15] = (uint8_t)(c.b >> 8);
        m->mixer[0x16] = (uint8_t)c.b;
        // Three runs of 256 entries: red, green, blue.
        uint8_t table[768];
        render_build_final_lut(table);
        EXPECT_EQ(table[c.channel * 256 + c.j], c.want) << c.r << " " << c.b << " " << c.j;
    }
}

TEST_F(Frame, LayersUploadOnlyWhenTheyChange) {
    setenv("ZV_NO_LUT", "1", 1);
    TexRoms t;
    ASSERT_TRUE(load_video_roms(dir, t));
    blank_text();
    scroll_origin();
    tile_fill(1, 3);
    map_entry(2, 2, 1);
    set_colour(0, 3, 10, 10, 10);
    set_colour(0, 4, 20, 20, 20);
    render_scene_walk(0);
    testing::internal::CaptureStdout();
    render_draw_frame(640, 480);
    // The same frame twice must cost one upload. Changing the tile from pen 3 to pen 4, which has
    // another colour, then brings the second.
    render_draw_frame(640, 480);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(render_layer_upload_count(), 1);
    tile_fill(1, 4);
    render_draw_frame(640, 480);
    EXPECT_EQ(render_layer_upload_count(), 2);
}

TEST_F(Frame, NothingWithoutVideoRoms) {
    // The frame draw has to give up before its clear when no ROMs are loaded.
    render_draw_frame(640, 480);
    EXPECT_EQ(fake_gl_count("glClear"), 0);
}

// The text layer is drawn in the split runs of the HUD blobs.
TEST_F(Frame, HudGlyphMovesIntoTheLeftMarginWithWideHud) {
    setenv("ZV_NO_LUT", "1", 1);
    TexRoms t;
    ASSERT_TRUE(load_video_roms(dir, t));
    blank_text();
    scroll_origin();
    map_entry(22, 2, 0xF0C0);  // the built-in HUD screen signature
    // The signature tile is made clear, so it marks the screen as a HUD without adding a visible
    // blob of its own.
    tile_fill(0xC0, 15);
    tile_fill(5, 3);
    map_entry(5, 1, 5);  // a glyph at x 16..31, far left of the centre
    // The margin is (854 - 640) / 2 = 107 on each side. The centre switch wins over wide_hud: with
    // both set the shift is 0.
    struct Case {
        int wide;
        const char* centre;
        int shift;
    } cases[] = {{1, nullptr, -107}, {1, "1", 0}, {0, nullptr, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shift);
        render_wide_reset_for_tests();
        set_env("ENG_HUD_CENTER", c.centre);
        wide_hud = c.wide;
        render_scene_walk(0);
        testing::internal::CaptureStdout();
        render_draw_frame(854, 480);
        testing::internal::GetCapturedStdout();
        EXPECT_FLOAT_EQ(render_wide_left(), -107.0f);
        HudRun runs[kHudCellCols];
        // Rows are counted in cells 4 pixels high; the glyph's map row 5 starts at y = 80, cell
        // row 20.
        int n = render_hud_split_runs(80 / 4, runs);
        if (c.shift) {
            ASSERT_GE(n, 1);
            // The glyph moves on screen from x 16 to -91, while s0 still points at 16 in the
            // 640-wide text layer, because the texture itself is not shifted.
            EXPECT_EQ(runs[0].x0, 16 + c.shift);
            EXPECT_FLOAT_EQ(runs[0].s0, 16.0f / 640.0f);
        } else {
            EXPECT_EQ(render_hud_shift(), 0);
        }
    }
    // wide_hud is a global, so the last case's 0 must not carry over into later tests.
    wide_hud = 1;
}

}  // namespace
