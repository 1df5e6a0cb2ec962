// The older board's video: sprite RAM mirrors, sprite evaluation and drawing, the polygon
// sink and its rasteriser, the software mixer, and golden pictures of synthetic scenes.
#include "boards/older/ob_video.h"
#include "boards/older/ob_gl_layer.h"
#include "boards/older/ob_sky_chain.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/older/ob_video_scene.h"

namespace {

using namespace ob_scene;

void make_palette() {
    for (int i = 0; i < 0x8000; i++) {
        int sub = i & 0x1FFF, hue = (sub >> 8) & 31, lo = sub & 0xFF;
        int r = (hue * 53 + lo / 2) & 0xFF, g = lo, b = (hue * 97 + 64) & 0xFF;
        if (i >= 0x6000) {
            r = std::min(255, r + 90), g = std::min(255, g + 90), b = std::min(255, b + 90);
        } else if (i >= 0x4000) {
            r /= 3, g /= 3, b /= 3;
        }
        pal_a[i] = (uint16_t)(r << 8 | g);
        pal_b[i] = (uint16_t)b;
    }
    pal_a[0x00FF] = 0x0010;
    pal_b[0x00FF] = 0x0040;
}

class ObVideo : public ::testing::Test {
protected:
    void SetUp() override {
        reset_sprites();
        make_palette();
        make_tiles();
        ob_video_bind(pal_a, pal_b, sram, sregs, &venable);
        ob_video_set_wide_hud(false);
        ob_video_set_wide_backdrop(0);
        ob_video_set_software(true);
        ob_video_on_frame_end();
        ob_video_on_frame_end();
    }
    uint16_t pic(int x, int y) { return ob_video_picture_index()[at(x, y)]; }
};

TEST_F(ObVideo, SpriteRamMirrors) {
    ob_video_sprite_ram_write(sram, 0x8005, 0x1234, 0xFFFF);
    EXPECT_EQ(sram[0x8005], 0x1234);
    EXPECT_EQ(sram[0x0005], 0x1234);
    ob_video_sprite_ram_write(sram, 0xA010, 0xAB00, 0xFF00);
    EXPECT_EQ(sram[0xA010], 0xAB00);
    EXPECT_EQ(sram[0x1010], 0xAB00);
    ob_video_sprite_ram_write(sram, 0xA200, 0x5555, 0xFFFF);  // past the mirror
    EXPECT_EQ(sram[0x1200], 0);
    ob_video_sprite_ram_write(sram, 0x9000, 0x7777, 0xFFFF);
    EXPECT_EQ(sram[0x1000], 0x100);
}

TEST_F(ObVideo, EvaluationOffSpritesAndListEnd) {
    map_entry(1, 100, 1, 1);
    tiles(100, {1});
    sprite(0, 1, 0, 10, 10, 0, 16, 1, 0);   // width 0
    sprite(1, 1, 0, 10, 10, 16, 0, 1, 0);   // height 0
    sprite(2, 1, 0, 10, 10, 16, 16, 1, 0);  // on
    list({0, 1, 2});
    ob_video_draw_sprites();
    int n;
    const ObSprite* s = ob_video_sprites(&n);
    ASSERT_EQ(n, 3);
    EXPECT_TRUE(s[0].off);
    EXPECT_TRUE(s[1].off);
    EXPECT_FALSE(s[2].off);
    // A first entry with the end bit: exactly one sprite.
    sram[0x1000] = 0x102;
    ob_video_draw_sprites();
    ob_video_sprites(&n);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(ob_video_sprite_layer()[at(10, 10)], 0x0100 | 2);
}

TEST_F(ObVideo, EvaluationSharesSizeWithRemainders) {
    // 3 tiles across 40 pixels: 13, 13, 14; 2 rows down 33: 16, 17.
    map_entry(1, 200, 3, 2);
    tiles(200, {1, 1, 0x8000, 2, 2, 2});
    sprite(0, 1, 0, 100, 50, 40, 33, 2, 1);
    list({0});
    ob_video_draw_sprites();
    const ObSprite& s = ob_video_sprites(nullptr)[0];
    ASSERT_EQ(s.tiles, 6);
    EXPECT_EQ(s.tile[0].x >> 16, 100);
    EXPECT_EQ(s.tile[1].x >> 16, 113);
    EXPECT_EQ(s.tile[4].x >> 16, 113);
    EXPECT_EQ(s.tile[5].x >> 16, 126);
    EXPECT_EQ(s.tile[3].y >> 16, 66);
    EXPECT_EQ(s.tile[0].sx, 40 * 0x10000 / 48);
    EXPECT_EQ(s.tile[5].sx, 14 * 0x10000 / 16);
    EXPECT_EQ(s.tile[3].sy, 17 * 0x10000 / 16);
    EXPECT_EQ(s.tile[2].code, 0x8000);  // kept, not drawn
    const uint16_t* l = ob_video_sprite_layer();
    EXPECT_EQ(l[at(130, 50)], kObLayerEmpty);
    EXPECT_NE(l[at(130, 70)], kObLayerEmpty);
    EXPECT_NE(l[at(139, 82)], kObLayerEmpty);  // 126 + 14 columns, 66 + 17 rows
    EXPECT_EQ(l[at(140, 82)], kObLayerEmpty);
    EXPECT_EQ(l[at(139, 83)], kObLayerEmpty);
}

TEST_F(ObVideo, FlippedTilesStayInsideTheirTile) {
    // Tile 6 holds pen = y * 16 + x: a flipped copy starts at the last column and row.
    map_entry(1, 300, 1, 1);
    tiles(300, {6});
    sprite(0, 1, 0, 40, 40, 16, 16, 0, 0, 0, true, true);
    list({0});
    ob_video_draw_sprites();
    const uint16_t* l = ob_video_sprite_layer();
    // Flipped, the tile lies left of and above the origin.
    EXPECT_EQ(l[at(24, 24)] & 0xFF, 254);  // source (15, 15)
    EXPECT_EQ(l[at(39, 39)] & 0xFF, 0);
    EXPECT_EQ(l[at(24, 39)] & 0xFF, 15);  // source (15, 0)
    // The last tile of the image, flipped and zoomed, reads nothing past it.
    tiles(300, {0x3FFF});
    sprite(0, 1, 0, 40, 40, 23, 9, 0, 0, 0, true, true);
    ob_video_draw_sprites();
    EXPECT_EQ(ob_video_sprite_layer()[at(30, 35)], kObLayerEmpty);
}

TEST_F(ObVideo, ClipWindowAndScroll) {
    map_entry(1, 100, 1, 1);
    tiles(100, {2});
    clip_window(3, 110, 120, 0, 479);
    sprite(0, 1, 0, 100, 100, 32, 32, 0, 0, 3);
    list({0});
    sregs[1] = 5;  // x scroll moves sprite and clip window together
    ob_video_draw_sprites();
    const uint16_t* l = ob_video_sprite_layer();
    EXPECT_EQ(l[at(104, 100)], kObLayerEmpty);
    EXPECT_NE(l[at(105, 100)], kObLayerEmpty);
    EXPECT_NE(l[at(115, 100)], kObLayerEmpty);
    EXPECT_EQ(l[at(116, 100)], kObLayerEmpty);
}

TEST_F(ObVideo, BackFacesAreDroppedAndTheListPublishedAtFrameEnd) {
    ObPolyQuad front = rect(-10, -10, 10, 10, 100, 5);
    ObPolyQuad back = quad({-10, -10, 100, 10, -10, 100, 10, 10, 100, -10, 10, 100}, 5);
    ob_video_on_polygon(&back);
    ob_video_on_polygon(&front);
    EXPECT_EQ(ob_video_quad_count(), 0);
    ob_video_on_frame_end();
    int n;
    const uint16_t* colours;
    const int32_t* depths;
    const ObPolyQuad* q = ob_video_quads(&n, &colours, &depths);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(q[0].x[0], -10);
    EXPECT_EQ(depths[0], 100);
    EXPECT_EQ(colours[0], (5 | 0x3E00 | 0x100) - ((100 >> 2) & 0x1E00));
    EXPECT_EQ(ob_video_polygon_colour()[at(248, 240)], colours[0]);
    EXPECT_EQ(ob_video_polygon_colour()[at(258, 250)], 0);  // right and bottom ends exclusive
    ob_video_on_frame_end();
    EXPECT_EQ(ob_video_quad_count(), 0);
    EXPECT_EQ(ob_video_polygon_colour()[at(248, 240)], 0);
}

TEST_F(ObVideo, DepthAndFogTable) {
    struct Case {
        int z;
        uint16_t attr;
        int depth;
        uint16_t colour;
    } cases[] = {
        {0, 0x07, 0, 0x3F07},            {-1, 0x07, 0, 0x3F07},  // sum -4 is below -3
        {0x2000, 0x207, 0x2000, 0x3607}, {0x7FFF, 0x0AA, 0x7FFF, 0x3FAA - 0x1E00},
    };
    for (const Case& c : cases) {
        ObPolyQuad q = rect(-4, -4, 4, 4, c.z, c.attr);
        ob_video_on_polygon(&q);
        ob_video_on_frame_end();
        int n;
        const uint16_t* colours;
        const int32_t* depths;
        ob_video_quads(&n, &colours, &depths);
        ASSERT_EQ(n, 1);
        EXPECT_EQ(depths[0], c.depth) << c.z;
        EXPECT_EQ(colours[0], c.colour) << c.z;
    }
}

TEST_F(ObVideo, QuadOverflowIsCounted) {
    uint32_t before = ob_video_quad_overflow();
    ob_video_set_software(false);
    ObPolyQuad q = rect(-1, -1, 1, 1, 0, 1);
    for (int i = 0; i < kObMaxQuads + 1; i++) ob_video_on_polygon(&q);
    ob_video_on_frame_end();
    EXPECT_EQ(ob_video_quad_count(), kObMaxQuads);
    EXPECT_EQ(ob_video_quad_overflow() - before, 1u);
}

TEST_F(ObVideo, TriangleFillRowsSpansAndDepth) {
    double flat[6] = {10.2, 20.7, 50.0, 20.1, 30.0, 20.9};  // truncated top = bottom
    ob_video_fill_triangle(flat, 9, 0);
    double tri[6] = {10.0, 10.0, 20.0, 10.0, 10.0, 20.0};
    ob_video_fill_triangle(tri, 7, 50);
    double nearer[6] = {10.0, 10.0, 30.0, 10.0, 10.0, 30.0};
    ob_video_fill_triangle(nearer, 8, 60);  // farther: only where nothing was
    double off[6] = {-100.5, -50.0, 600.0, -50.0, -100.5, 700.0};  // clipped to the screen
    ob_video_fill_triangle(off, 3, 0x7FFF);
    ob_video_on_frame_end();
    const uint16_t* c = ob_video_polygon_colour();
    EXPECT_EQ(c[at(19, 20)], 8);
    EXPECT_EQ(c[at(10, 10)], 7);
    EXPECT_EQ(c[at(19, 10)], 7);
    EXPECT_EQ(c[at(15, 15)], 8);  // past the span's exclusive end
    EXPECT_EQ(c[at(11, 19)], 8);  // the first's last row ends at column 11
    EXPECT_EQ(c[at(0, 0)], 3);
    EXPECT_EQ(c[at(0, 479)], 3);
    EXPECT_EQ(ob_video_polygon_depth()[at(10, 10)], 50);
}

TEST_F(ObVideo, MixerRulesTable) {
    // Polygon at columns 100..199; sprites of 1 x 16 tiles stacked per case.
    ObPolyQuad q = rect(100 - 248, 0 - 240, 200 - 248, 480 - 240, 0, 0x22);
    ob_video_on_polygon(&q);
    ob_video_on_frame_end();
    uint16_t poly = ob_video_polygon_colour()[at(150, 10)];
    map_entry(1, 100, 1, 1);
    tiles(100, {6});
    // tile 6 row 0: pens 0..15, so column 0 is shadow and column 1 highlight.
    struct Case {
        int pri, colour, x;  // sprite left edge
        int px;              // column tested, its pen = px - x
        uint16_t want;
        uint8_t id;
    } cases[] = {
        {2, 3, 20, 20, (15 - 3) << 8, 3 | kObLayerShadeBit},               // shadow over nothing
        {2, 3, 20, 21, (15 - 3) << 8 | 1, 3 | kObLayerShadeBit},           // highlight over nothing
        {2, 3, 20, 25, 0x1000 + (15 - 3) * 256 + 5, 3},                    // plain pen
        {2, 3, 120, 125, poly, kObLayerPolygon},                           // polygon over group 2
        {0, 4, 130, 130, (uint16_t)((poly & 0x1FFF) | 0x4000), 1 | kObLayerShadeBit},
        {0, 4, 130, 131, (uint16_t)((poly & 0x1FFF) | 0x6000), 1 | kObLayerShadeBit},
        {3, 5, 140, 147, 0x1000 + (15 - 5) * 256 + 7, 4},                  // group 3 over polygon
        {1, 5, 300, 305, 0x00FF, 0},                                       // group 1 never shown
    };
    int n = 0;
    for (const Case& c : cases) {
        sprite(n, 1, 0, c.x, 10 + 20 * n, 16, 1, c.colour, c.pri);
        n++;
    }
    for (int i = 0; i < n; i++) sram[0x1000 + i] = (uint16_t)(i | (i == n - 1 ? 0x100 : 0));
    ob_video_compose(kObComposeSoftware);
    for (int i = 0; i < n; i++) {
        const Case& c = cases[i];
        int y = 10 + 20 * i;
        EXPECT_EQ(pic(c.px, y), c.want) << i;
        EXPECT_EQ(ob_video_layer_ids()[at(c.px, y)], c.id) << i;
    }
    EXPECT_EQ(ob_video_polygon_flags()[at(150, 300)], 1);
    EXPECT_EQ(ob_video_polygon_flags()[at(130, 90)], 0);
    const uint8_t* rgb = ob_video_rgb() + 3 * at(150, 300);
    EXPECT_EQ(rgb[0], pal_a[poly] >> 8);
    EXPECT_EQ(rgb[1], pal_a[poly] & 0xFF);
    EXPECT_EQ(rgb[2], pal_b[poly] & 0xFF);
}

TEST_F(ObVideo, TransparentPensAndColourZeroShowNothing) {
    double tri[6] = {0, 0, 100, 0, 0, 100};
    ob_video_fill_triangle(tri, 0, 10);  // colour 0: never shown
    ObPolyQuad q = rect(200 - 248, 0 - 240, 300 - 248, 100 - 240, 0, 0x33);
    ob_video_on_polygon(&q);
    ob_video_on_frame_end();
    uint16_t poly = ob_video_polygon_colour()[at(250, 50)];
    map_entry(1, 100, 1, 1);
    tiles(100, {3});  // the arrow: pen 255 around it
    sprite(0, 1, 0, 240, 40, 16, 16, 2, 3);
    list({0});
    ob_video_compose(kObComposeSoftware);
    EXPECT_EQ(pic(10, 10), 0x00FF);
    EXPECT_EQ(pic(240, 48), poly);  // (0, 8) of the arrow is transparent
    EXPECT_NE(pic(248, 41), poly);
}

TEST_F(ObVideo, PictureOffIsBlack) {
    ObPolyQuad q = rect(-100, -100, 100, 100, 0, 0x33);
    ob_video_on_polygon(&q);
    ob_video_on_frame_end();
    venable = 0;
    ob_video_compose(kObComposeSoftware);
    const uint8_t* rgb = ob_video_rgb();
    bool all_black = true;
    for (int i = 0; i < kObScreenPixels; i++) all_black &= pic(i % kObScreenW, i / kObScreenW) == 0xFFFF;
    for (int i = 0; i < kObRgbBytes; i++) all_black &= rgb[i] == 0;
    EXPECT_TRUE(all_black);
}

TEST_F(ObVideo, DepthTestedGroupZero) {
    pal_b[0] |= 0x100;
    // Near polygon on the left, far one on the right; a shadow and a plain sprite over both.
    ObPolyQuad near_q = rect(0 - 248, 0 - 240, 100 - 248, 100 - 240, 0x0100, 0x11);
    ObPolyQuad far_q = rect(100 - 248, 0 - 240, 200 - 248, 100 - 240, 0x7000, 0x11);
    ob_video_on_polygon(&near_q);
    ob_video_on_polygon(&far_q);
    ob_video_on_frame_end();
    map_entry(1, 100, 1, 1);
    tiles(100, {4});  // shadow disc, colour 0 -> threshold 0x7FC0, colour 15 -> 0x0510
    sprite(0, 1, 0, 40, 40, 120, 16, 15, 0);
    list({0});
    ob_video_compose(kObComposeSoftware);
    EXPECT_EQ(pic(50, 48) & 0x7000, 0x3000);  // near: depth below the threshold, polygon kept
    EXPECT_EQ(pic(150, 48) & 0x7000, 0x4000);  // far: shadowed
    EXPECT_EQ(ob_video_layer_ids()[at(150, 48)], kObLayerDepthSprite);
    EXPECT_EQ(pic(150, 200), 0x00FF);
    EXPECT_EQ(pic(50, 41), pic(50, 41));
}

TEST_F(ObVideo, LoadsAndInterleavesSpriteRoms) {
    std::string dir = ::testing::TempDir() + "ob_video_roms";
    mkdir(dir.c_str(), 0755);
    const char* names[8] = {"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7"};
    std::vector<uint8_t> file(0x80000);
    for (int k = 0; k < 8; k++) {
        for (size_t j = 0; j < file.size(); j++) file[j] = (uint8_t)(k * 16 + (j & 15));
        std::string p = dir + "/" + names[k];
        FILE* f = fopen(p.c_str(), "wb");
        ASSERT_TRUE(f);
        fwrite(file.data(), 1, k == 7 ? 100 : file.size(), f);
        fclose(f);
    }
    EXPECT_FALSE(ob_video_load_sprite_roms(dir.c_str(), names));  // the last one is short
    const uint8_t* rom = ob_video_sprite_rom();
    EXPECT_EQ(rom[0], 0x00);
    EXPECT_EQ(rom[1], 0x10);
    EXPECT_EQ(rom[4 * 5 + 3], 0x35);
    EXPECT_EQ(rom[0x200000 + 4 * 2 + 2], 0x62);
    names[0] = "none";
    EXPECT_FALSE(ob_video_load_sprite_roms(dir.c_str(), names));
}

// The GL mixer's rule for one pixel: its texel against the polygon index P and depth Z.
uint16_t gl_mix(uint32_t texel, uint16_t p, uint16_t z) {
    uint16_t low = (uint16_t)texel, op = (uint16_t)(texel >> 16);
    if (!p) return low;
    auto pass = [&](uint16_t s) { return (s & 0x5000) ? kObDepthSpriteThreshold[(s >> 8) & 15] <= z : s < 0x1000; };
    if (op < 0x8000) return op;
    if (op <= 0xFFFA) return pass((uint16_t)(op - 0x8000)) ? (uint16_t)(op - 0x8000) : p;
    uint16_t shadow = (uint16_t)(0x4000 + p % 8192), light = (uint16_t)(0x6000 + p % 8192);
    switch (op) {
    case kObOpShadow: return shadow;
    case kObOpHighlight: return light;
    case kObOpDepthShadow: return pass(shadow) ? shadow : p;
    case kObOpDepthHighlight: return pass(light) ? light : p;
    default: return p;
    }
}

TEST_F(ObVideo, TexelTable) {
    struct Case {
        uint16_t v;
        bool depth;
        uint32_t texel;
    } cases[] = {
        {0xFFFF, false, 0xFFFF00FF},
        {0x1305, false, 0xFFFF00FF},                        // group 1
        {0x2301, false, 0xFFFF0000u | (12 << 8 | 1)},       // group 2 highlight: P shows
        {0x0300, false, 0xFFFE0000u | (12 << 8)},           // shadow
        {0x0300, true, 0xFFFC0000u | (12 << 8)},            // shadow, depth-tested
        {0x3301, true, 0xFFFD0000u | (12 << 8 | 1)},        // group 3 is never depth-tested
        {0x03FF, false, 0xFFFF0000u | (12 << 8 | 0xFF)},    // pen 255
        {0x0342, false, (0x1C42u << 16) | 0x1C42},          // opaque
        {0x0342, true, ((0x8000u + 0x1C42) << 16) | 0x1C42},
        {0x2342, false, 0xFFFF0000u | 0x1C42},
    };
    for (const Case& c : cases) EXPECT_EQ(ob_video_texel_of(c.v, c.depth), c.texel) << std::hex << c.v;
    // Through the mixer rule: a shadow over polygon 0x0123 shows 0x4123; a depth-tested
    // sprite of threshold 0x0510 shows over Z >= 0x0510 only.
    EXPECT_EQ(gl_mix(ob_video_texel_of(0x0300, false), 0x0123, 0), 0x4123);
    uint32_t d = ob_video_texel_of(0x0000 | 0 << 8 | 0x42, true);  // f = 0x1F42: threshold T[15]
    EXPECT_EQ(gl_mix(d, 0x2222, 0x0510), 0x1F42);
    EXPECT_EQ(gl_mix(d, 0x2222, 0x050F), 0x2222);
}

TEST_F(ObVideo, GlFrameOffAndWideHudShift) {
    venable = 0;
    ob_video_compose(kObComposeGl);
    EXPECT_FALSE(ob_video_gl_picture_on());
    venable = 0x40;
    map_entry(884, 100, 1, 1);
    tiles(100, {2});
    sprite(0, 884, 0, 10, 100, 16, 16, 1, 3);   // left HUD sprite: moved by -e
    sprite(1, 884, 0, 470, 100, 16, 16, 1, 3);  // right: +e
    sprite(2, 884, 0, 240, 200, 16, 16, 1, 3);  // centre: stays
    list({0, 1, 2});
    ob_video_set_wide_hud(true);
    ob_video_set_wide_backdrop(40);
    ob_video_compose(kObComposeGl);
    int w2 = ob_video_texel_width();
    ASSERT_EQ(w2, 576);
    const uint32_t* t = ob_video_texels();
    auto at_board = [&](int x, int y) { return t[y * w2 + x + 40]; };
    EXPECT_EQ(at_board(-30, 100), ob_video_texel_of(0x3100 | 32, false));
    EXPECT_EQ(at_board(10, 100), 0xFFFF00FFu);  // not in the 496 columns
    EXPECT_NE(at_board(510, 100), 0xFFFF00FFu);
    EXPECT_EQ(at_board(470, 100), 0xFFFF00FFu);
    EXPECT_NE(at_board(240, 200), 0xFFFF00FFu);
    EXPECT_EQ(at_board(-40, 0), 0xFFFF00FFu);
    ob_video_set_wide_hud(false);
    ob_video_set_wide_backdrop(0);
    ob_video_compose(kObComposeGl);
    EXPECT_EQ(ob_video_texel_width(), kObScreenW);
}

// ---- The sky chain in the wide margins ----

class ObSky : public ObVideo {
protected:
    static constexpr int kE = 100, kY = 100;
    void SetUp() override {
        ObVideo::SetUp();
        ob_sky_chain_reset();
        map_entry(700, 710, 1, 1);  // a lone entry: no tile-map guesses
        tiles(710, {6});
        ob_video_set_wide_backdrop(kE);
    }
    void TearDown() override { ob_video_set_wide_backdrop(0); }
    // One frame of 16-column slices: slice colours at x0, x0 + 16, ...
    void frame(int x0, std::initializer_list<int> colours, int map = 700) {
        int n = 0;
        std::vector<int> blocks;
        for (int c : colours) {
            sprite(n, map, 0, x0 + 16 * n, kY, 16, 16, c, 2);
            blocks.push_back(n++);
        }
        memset(sram + 0x1000, 0, 0x100 * 2);
        for (size_t i = 0; i < blocks.size(); i++)
            sram[0x1000 + i] = (uint16_t)(blocks[i] | (i + 1 == blocks.size() ? 0x100 : 0));
        ob_video_compose(kObComposeGl);
    }
    // The texel at board column x (may be in a margin), tile row r.
    uint32_t texel(int x, int r = 3) {
        return ob_video_texels()[(kY + r) * ob_video_texel_width() + x + kE];
    }
    // Tile 6's pen at column c, row r, in the given colour.
    static uint32_t slice_texel(int colour, int c, int r = 3) {
        int pen = r * 16 + c;
        return ob_video_texel_of((uint16_t)(0x2000 | colour << 8 | (pen == 255 ? 254 : pen)), false);
    }
};

TEST_F(ObSky, NoChainExtendsNothing) {
    frame(0, {1});  // one slice
    EXPECT_EQ(ob_sky_chain_stats().length, 0);
    sprite(0, 700, 0, 0, kY, 16, 16, 1, 2);
    sprite(1, 700, 0, 17, kY, 16, 16, 2, 2);  // one column off
    list({0, 1});
    ob_video_compose(kObComposeGl);
    EXPECT_EQ(ob_sky_chain_stats().length, 0);
    EXPECT_EQ(texel(-8), 0xFFFF00FFu);
}

TEST_F(ObSky, LearnedNeighboursAreDrawnInTheMargins) {
    frame(300, {1, 2, 3, 4, 5, 6});  // A..F learnt as neighbours
    EXPECT_EQ(ob_sky_chain_stats().length, 6);
    // Scrolled: the chain is F G at the left edge; E, D, C, B follow leftwards, at most 4.
    frame(0, {6, 7});
    const ObSkyStats& s = ob_sky_chain_stats();
    EXPECT_EQ(s.length, 2);
    EXPECT_EQ(s.drawn_left, 4);
    EXPECT_FALSE(s.missing_left);
    EXPECT_TRUE(s.missing_right);  // G has no known right neighbour and no tile-map guess
    for (int k = 1; k <= 4; k++)
        for (int c : {0, 9, 15}) EXPECT_EQ(texel(-16 * k + c), slice_texel(6 - k, c)) << k << " " << c;
    EXPECT_EQ(texel(-16 * 5 + 4), 0xFFFF00FFu);  // A: past the fourth
    EXPECT_EQ(texel(-1, 16), 0xFFFF00FFu);         // below the slices
}

TEST_F(ObSky, WalkStopsAtASliceWithTwoNeighbours) {
    frame(300, {1, 2, 3, 4, 5, 6});
    frame(300, {9, 3});  // C learns a second left neighbour
    frame(0, {6, 7});
    EXPECT_EQ(ob_sky_chain_stats().drawn_left, 3);  // E, D, C
    EXPECT_EQ(texel(-48 + 5), slice_texel(3, 5));
    EXPECT_EQ(texel(-64 + 5), 0xFFFF00FFu);
}

TEST_F(ObSky, TileMapNeighboursAreGuessed) {
    // A run of four equal entries 600..603; the chain shows 601 and 602 at the left edge.
    for (int e = 0; e < 4; e++) map_entry(600 + e, 610 + e, 1, 1);
    tiles(610, {2, 6, 6, 3});
    sprite(0, 601, 0, 0, kY, 16, 16, 1, 2);
    sprite(1, 602, 0, 16, kY, 16, 16, 2, 2);
    list({0, 1});
    ob_video_compose(kObComposeGl);
    const ObSkyStats& s = ob_sky_chain_stats();
    EXPECT_EQ(s.length, 2);
    EXPECT_EQ(s.guessed_left, 1);
    EXPECT_EQ(s.guessed_right, 1);
    // Entry 600's tile 2 (a gradient, pen 32 + 8x + y) left of the chain.
    EXPECT_EQ(texel(-16 + 5), ob_video_texel_of(0x2100 | (32 + 40 + 3), false));
    // A tile-map neighbour with no tile where the member has one is refused.
    ob_sky_chain_reset();
    sram[0x4000 + 610] = 0x8000;
    ob_video_compose(kObComposeGl);
    EXPECT_EQ(ob_sky_chain_stats().guessed_left, 0);
    EXPECT_TRUE(ob_sky_chain_stats().missing_left);
    EXPECT_EQ(texel(-16 + 5), 0xFFFF00FFu);
}

// A slice's id as the chain learns it: one tile (code 6, entry 700's), priority 2.
uint32_t slice_id(uint16_t bank, int colour) {
    uint32_t h = (0x811C9DC5u ^ 6u) * 16777619u;
    uint32_t h2 = (h ^ bank) * 16777619u;
    uint32_t k = 2u << 16 | 1u << 4 | (uint32_t)colour;
    return h2 == k ? 1u : (h2 ^ k) * 16777619u;
}

// A full cache of 32 slices: a new id takes the entry numbered by its low 5 bits, and the
// slice learnt there is forgotten; the others stay.
TEST_F(ObSky, AFullCacheReplacesTheEntryOfTheNewIdsLowBits) {
    struct Slice {
        uint16_t bank;
        int colour;
    };
    auto chain = [&](int x0, const std::vector<Slice>& slices) {
        memset(sram + 0x1000, 0, 0x100 * 2);
        for (size_t n = 0; n < slices.size(); n++) {
            sprite((int)n, 700, slices[n].bank, x0 + 16 * (int)n, kY, 16, 16, slices[n].colour, 2);
            sram[0x1000 + n] = (uint16_t)(n | (n + 1 == slices.size() ? 0x100 : 0));
        }
        ob_video_compose(kObComposeGl);
    };
    // Banks from 0x1000 on point at transparent tiles: only A and B show.
    auto filler = [](int i) { return Slice{(uint16_t)(0x1000 + i), 0}; };
    // A slice whose id falls on entry want and is none of the ids used so far.
    auto on_entry = [&](int want, int from) {
        for (int i = from;; i++)
            if ((slice_id((uint16_t)(0x1000 + i), 0) & 31) == (uint32_t)want) return filler(i);
    };
    for (int replaced : {0, 7}) {
        ob_sky_chain_reset();
        chain(300, {{0, 1}, {0, 2}});  // A in entry 0, B (A as its only left neighbour) in 1
        for (int f = 0; f < 30; f += 6) {
            std::vector<Slice> row;
            for (int i = f; i < f + 6; i++) row.push_back(filler(i));
            chain(300, row);  // entries 2..31
        }
        Slice n1 = on_entry(replaced, 100), n2 = on_entry(20, 1000);
        chain(300, {n1, n2});  // N2 replaces a filler
        // B at the left edge: A is drawn left of it only while A is still learnt.
        chain(0, {{0, 2}, on_entry(25, 2000)});
        EXPECT_EQ(ob_sky_chain_stats().length, 2);
        EXPECT_EQ(ob_sky_chain_stats().drawn_left, replaced == 0 ? 0 : 1) << replaced;
        EXPECT_EQ(texel(-16 + 5), replaced == 0 ? 0xFFFF00FFu : slice_texel(1, 5)) << replaced;
        EXPECT_EQ(texel(5), slice_texel(2, 5));
    }
}

// ---- Golden pictures ----

bool read_file(const std::string& p, std::vector<uint8_t>* out) {
    FILE* f = fopen(p.c_str(), "rb");
    if (!f) return false;
    out->resize(64 + kObRgbBytes);
    size_t n = fread(out->data(), 1, out->size(), f);
    out->resize(n);
    fclose(f);
    return true;
}

// Every pixel of the GL rule equals the software mixer's on the same frame.
void expect_gl_rule_matches_software() {
    ASSERT_TRUE(ob_video_gl_picture_on());
    ASSERT_EQ(ob_video_texel_width(), kObScreenW);
    const uint32_t* t = ob_video_texels();
    const uint16_t* pc = ob_video_polygon_colour();
    const uint16_t* pz = ob_video_polygon_depth();
    const uint16_t* pic = ob_video_picture_index();
    int bad = 0;
    for (int i = 0; i < kObScreenPixels; i++)
        if (gl_mix(t[i], pc[i], pc[i] ? pz[i] : 0) != pic[i] && bad++ < 3)
            ADD_FAILURE() << "pixel " << i % kObScreenW << "," << i / kObScreenW << ": texel " << std::hex << t[i]
                          << " P " << pc[i] << " software " << pic[i];
    EXPECT_EQ(bad, 0);
    const uint8_t* pal = ob_video_palette_bytes();
    EXPECT_EQ(pal[3 * 0x1234], pal_a[0x1234] >> 8);
    EXPECT_EQ(pal[3 * 0x7FFF + 2], pal_b[0x7FFF] & 0xFF);
}

class ObVideoGolden : public ObVideo {
protected:
    void check(const char* name) {
        ob_video_compose(kObComposeSoftware | kObComposeGl);
        expect_gl_rule_matches_software();
        std::string out = ::testing::TempDir() + name + ".ppm";
        ASSERT_TRUE(ob_video_write_ppm(out.c_str()));
        std::vector<uint8_t> got, want;
        ASSERT_TRUE(read_file(out, &got));
        const char* head = "P6\n496 480\n255\n";
        ASSERT_EQ(got.size(), strlen(head) + kObRgbBytes);
        ASSERT_EQ(memcmp(got.data(), head, strlen(head)), 0);
        std::string golden = std::string(ENG_OLDER_GOLDEN) + "/" + name + ".ppm";
        if (getenv("ENG_UPDATE_GOLDEN")) {
            FILE* f = fopen(golden.c_str(), "wb");
            ASSERT_TRUE(f);
            fwrite(got.data(), 1, got.size(), f);
            fclose(f);
            return;
        }
        ASSERT_TRUE(read_file(golden, &want)) << golden;
        EXPECT_TRUE(got == want) << name << " differs from its golden picture; see " << out;
    }
    void sky_and_polygons() {
        // Group 2 sky of equal slices behind, three overlapping polygons in front.
        map_entry(10, 1000, 8, 2);
        for (int i = 0; i < 16; i++) sram[0x4000 + 1000 + i] = 2;
        sprite(0, 10, 0, 0, 0, 496, 120, 6, 2);
        ObPolyQuad a = rect(-200, -60, 40, 180, 0x1000, 0x40);
        ObPolyQuad b = quad({-60, -160, 0x0800, -160, 120, 0x0800, 180, 200, 0x3000, 120, -100, 0x3000}, 0x280);
        ObPolyQuad c = quad({100, -40, 0x0200, 60, 60, 0x0200, 230, 90, 0x0200, 220, -30, 0x0200}, 0x0C0);
        ObPolyQuad hidden = quad({-10, -10, 0, 10, -10, 0, 10, 10, 0, -10, 10, 0}, 0x10);  // back face
        for (const ObPolyQuad* q : {&a, &b, &c, &hidden}) ob_video_on_polygon(q);
        ob_video_on_frame_end();
    }
};

TEST_F(ObVideoGolden, Sprites) {
    map_entry(1, 100, 1, 1);
    map_entry(2, 110, 2, 2, 8, -8);
    map_entry(3, 120, 4, 1);
    tiles(100, {3});
    tiles(110, {1, 2, 3, 1});
    tiles(120, {6, 0x8000, 6, 1});
    clip_window(1, 300, 420, 200, 330);
    sprite(0, 1, 0, 20, 20, 16, 16, 1, 0);                      // plain
    sprite(1, 1, 0, 60, 20, 48, 48, 2, 0, 0, true, false);      // zoomed, flipped across
    sprite(2, 1, 0, 140, 20, 24, 64, 3, 3, 0, false, true);     // stretched, flipped down
    sprite(3, 2, 0, 40, 120, 100, 70, 4, 0);                    // 2 x 2 with offsets
    sprite(4, 2, 0, 200, 120, 37, 53, 5, 2, 0, true, true);     // odd size, both flips
    sprite(5, 3, 0, 280, 180, 200, 40, 6, 0, 1);                // clipped
    sprite(6, 1, 1, 20, 300, 9, 7, 7, 0);                       // tiny, bank 1 (tile 4)
    sprite(7, 3, 0, 400, 440, 200, 64, 8, 3);                   // off the right and bottom
    sprite(8, 1, 0, -8, -8, 32, 32, 9, 0);                      // off the left and top
    list({0, 1, 2, 3, 4, 5, 6, 7, 8});
    check("ob_video_sprites");
}

TEST_F(ObVideoGolden, Polygons) {
    map_entry(1, 100, 1, 1);
    sky_and_polygons();
    list({0});  // no sprites in front
    sram[0x1000] = 0x100 | 1;
    sprite(1, 1, 0, 0, 0, 0, 0, 0, 0);
    check("ob_video_polygons");
}

TEST_F(ObVideoGolden, SpritesOverPolygons) {
    sky_and_polygons();
    map_entry(1, 100, 1, 1);
    tiles(100, {4});
    map_entry(2, 101, 1, 1);
    tiles(101, {5});
    map_entry(3, 102, 2, 1);
    tiles(102, {6, 3});
    sprite(1, 1, 0, 60, 180, 120, 120, 0, 0);   // shadow over polygons and sky
    sprite(2, 2, 0, 250, 150, 100, 100, 0, 0);  // highlight
    sprite(3, 3, 0, 300, 320, 160, 80, 10, 3);  // group 3 on top
    sprite(4, 3, 0, 100, 380, 160, 80, 11, 1);  // group 1: not shown
    list({0, 1, 2, 3, 4});
    check("ob_video_mixed");
}

TEST_F(ObVideoGolden, DepthTestedSprites) {
    pal_b[0] |= 0x400;
    sky_and_polygons();
    map_entry(1, 100, 1, 1);
    tiles(100, {4});
    map_entry(2, 101, 2, 1);
    tiles(101, {6, 1});
    for (int i = 0; i < 8; i++) sprite(1 + i, 1, 0, 10 + 60 * i, 200, 56, 56, i * 2, 0);  // thresholds vary
    sprite(9, 2, 0, 40, 300, 400, 60, 3, 0);
    list({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    check("ob_video_depth");
}

}  // namespace
