// The software 3D pipeline's test scenes: the test game's 3D ROMs built in memory, one
// frame's video state made by hand, a renderer and its results, and model, polygon and
// direct entries.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "boards/mips/mb_3d_roms.h"
#include "boards/mips/mb_composite.h"
#include "boards/mips/mb_raster.h"
#include "boards/mips/mb_trifill.h"
#include "games/testgame_mips/testgame_mips_3d.h"
#include "platform/env.h"

// The test game's 3D ROMs, from memory (short images: only up to the last byte used).
inline void tm_build_3d_roms() {
    std::vector<std::vector<uint8_t>> files(TM_ROW_COUNT);
    // The generator names a ROM row, an offset and a byte. A row grows with zeros up to the
    // offset, so offset 9 in an empty row makes it 10 bytes long, and bytes sent twice to one
    // place are combined by OR.
    tm_3d_bytes([&](int r, uint64_t at, uint8_t b) {
        if (files[r].size() <= at) files[r].resize(at + 1);
        files[r][at] |= b;
    });
    Mb3dRomImages im{};
    im.pairs = 3;
    // Three pairs make six point images. The loop relies on their row constants being consecutive
    // from TM_ROW_POINT0H, as the texture loop does from TM_ROW_TEX0.
    for (int k = 0; k < 6; k++) {
        im.point[k] = files[TM_ROW_POINT0H + k].data();
        im.point_len[k] = files[TM_ROW_POINT0H + k].size();
    }
    im.tile_lo = files[TM_ROW_TILEMAP_LO].data();
    im.tile_lo_len = files[TM_ROW_TILEMAP_LO].size();
    im.tile_hi = files[TM_ROW_TILEMAP_HI].data();
    im.tile_hi_len = files[TM_ROW_TILEMAP_HI].size();
    for (int t = 0; t < 4; t++) {
        im.texture[t] = files[TM_ROW_TEX0 + t].data();
        im.texture_len[t] = files[TM_ROW_TEX0 + t].size();
    }
    // The image pointers lead into files, which lives until this function returns. ASSERT_EQ needs
    // a function returning void.
    ASSERT_EQ(mb_3d_roms_build(im), 1);
}

// A fixed colour as 0xRRGGBB: entry 0 is 0x1128C8 and entry 1 is 0x4689E5. The odd factors keep
// 256 neighbouring entries distinct; after that the colours repeat.
inline uint32_t tm_pal(int j) {
    return (uint32_t)((j * 53 + 17) & 0xFF) << 16 | (uint32_t)((j * 97 + 40) & 0xFF) << 8 | (uint32_t)((j * 29 + 200) & 0xFF);
}

// The scene owns the buffers that view() points into, so it must outlive the view, and a view
// taken before entries grows may hold a stale pointer.
struct Tm3dScene {
    uint8_t gorin[64]{};
    uint8_t gamma[3][256];
    std::vector<uint32_t> palette = std::vector<uint32_t>(32768);
    std::vector<uint8_t> video_palette = std::vector<uint8_t>(32768 * 4);  // the layer mix's 4-byte entries
    std::vector<uint8_t> text = std::vector<uint8_t>(0x20000, 0xFF);     // all pens transparent
    std::vector<uint8_t> ram3d = std::vector<uint8_t>(0x40000);
    uint16_t pcz[256]{};
    std::vector<MbRenderEntry> entries;
    uint32_t frame = 1;
    uint16_t scroll[1024]{};

    Tm3dScene() {
        // Gamma has no initialiser, so this identity table is what gives it values; colours pass
        // through unchanged.
        for (int c = 0; c < 3; c++)
            for (int i = 0; i < 256; i++) gamma[c][i] = (uint8_t)i;
        for (int j = 0; j < 32768; j++) set_pal(j, tm_pal(j));
        reg(31, 1);  // 3D layer on
    }
    // Registers are 16 bits, high byte first: reg(31, 1) puts 0 in byte 62 and 1 in byte 63. The
    // array has room for n from 0 to 31.
    void reg(int n, uint16_t v) {
        gorin[2 * n] = (uint8_t)(v >> 8);
        gorin[2 * n + 1] = (uint8_t)v;
    }
    // Writes both copies of an entry. Changing only one would make the 3D layer and the layer mix
    // disagree on the colour.
    void set_pal(int j, uint32_t rgb) {
        palette[j] = rgb;
        video_palette[4 * j + 1] = (uint8_t)(rgb >> 16);
        video_palette[4 * j + 2] = (uint8_t)(rgb >> 8);
        video_palette[4 * j + 3] = (uint8_t)rgb;
    }
    // Text tile 1 (pens 0..14 across, 15 clear) on map cells (col, row) of the 64 x 64 map.
    void text_cell(int col, int row, int colour) {
        for (int r = 0; r < 16; r++) {
            const uint8_t pat[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
            memcpy(&text[128 + 8 * r], pat, 8);
        }
        // The map fills the last 0x2000 bytes, two per cell, so col and row must stay below 64.
        // Column 2 of row 1 lies at 0x1E000 + 66 * 2 = 0x1E084.
        uint8_t* me = &text[0x1E000 + (row * 64 + col) * 2];
        // The colour takes the top four bits and the tile number the low ones: colour 3 gives
        // 0x3001.
        uint16_t e = (uint16_t)(colour << 12 | 1);
        me[0] = (uint8_t)(e >> 8);
        me[1] = (uint8_t)e;
    }
    MbFrameInput view() {
        MbFrameInput v{};
        v.gorin_regs = gorin;
        v.gamma = gamma;
        v.palette = palette.data();
        v.video.text_ram = text.data();
        v.video.palette = video_palette.data();
        v.video.gorin = gorin;
        // Scroll is copied where the other tables are passed by pointer, so later changes to it
        // need a new view.
        memcpy(v.video.scroll, scroll, sizeof scroll);
        v.video.scroll_base = 0;
        v.ram3d_c = ram3d.data();
        v.entries = entries.data();
        v.entry_count = (int32_t)entries.size();
        v.pcz_bank = pcz;
        v.frame = frame;
        v.depth = mb_depth_enabled();
        v.depth_tolerance = mb_depth_tolerance();
        v.gun_flash_pct = -1;
        return v;
    }
};

// Model m, identity matrix, at view (x, y, z) in 1.0 = 16384 units; 640 x 480 viewport.
inline MbRenderEntry tm_model_entry(int model, int32_t x, int32_t y, int32_t z) {
    MbRenderEntry e{};
    e.kind = MB_ENTRY_MODEL;
    e.vp_x = 320;
    e.vp_y = 240;
    e.focal = 320;
    e.model = (int16_t)model;
    e.scale = 1;
    // Elements 0, 4 and 8 are the diagonal of the 3 x 3 matrix, and 0x4000 is 16384, or 1.0.
    e.matrix[0] = e.matrix[4] = e.matrix[8] = 0x4000;
    e.vector[0] = x;
    e.vector[1] = y;
    e.vector[2] = z;
    return e;
}

// A polygon entry of up to four view-space vertices (1.0 = 16384).
inline MbRenderEntry tm_poly_entry(std::initializer_list<std::array<int32_t, 3>> pos, int32_t depth_word = 0,
                                   int32_t colour = 0x0500) {
    MbRenderEntry e{};
    e.kind = MB_ENTRY_POLY;
    e.vp_x = 320;
    e.vp_y = 240;
    e.focal = 320;
    // The vertex count goes in the high byte, 0x0400 for four, and must agree with nverts.
    e.poly_word = (uint16_t)(pos.size() << 8);
    e.nverts = (int32_t)pos.size();
    e.poly_colour = colour;
    e.poly_depth = depth_word;
    int k = 0;
    for (const auto& p : pos) {
        e.pos_x[k] = p[0];
        e.pos_y[k] = p[1];
        e.pos_z[k] = p[2];
        e.uv_u[k] = 16 * k;
        e.uv_v[k] = 8 * k;
        e.vshade[k] = 64;
        k++;
    }
    return e;
}

struct Tm3dTest : ::testing::Test {
    static inline MbRenderer* r = nullptr;
    static inline MbRasterResults* res = nullptr;
    static inline std::vector<uint32_t>* pic = nullptr;
    static void SetUpTestSuite() {
        // googletest runs this once for each suite derived from the fixture; the null checks let
        // them all share one renderer, result set and picture.
        if (!r) r = mb_renderer_new();
        if (!res) res = mb_raster_results_new();
        if (!pic) pic = new std::vector<uint32_t>(MB_PIXELS);
    }
    void SetUp() override {
        if (!mb_3d_roms().loaded) tm_build_3d_roms();
        reread_switches();
    }
    // After a setenv: the environment is read again at the next use.
    static void reread_switches() {
        // The environment cache is cleared before the switches the modules have kept, so that
        // their next read finds the new values.
        env_reset_for_test();
        mb_raster_reset_switches_for_test();
        mb_composite_reset_switches_for_test();
        mb_trifill_reset_switches_for_test();
    }
    void render(Tm3dScene& s) { mb_raster_render(r, s.view(), res->out(), 0); }
    // Works on the results the last render left in res, so render must come first with the same
    // scene, and px is read after both.
    void compose(Tm3dScene& s) { mb_composite(r, s.view(), res->out(), pic->data()); }
    uint32_t px(int x, int y) const { return (*pic)[y * MB_PIC_W + x]; }
};
