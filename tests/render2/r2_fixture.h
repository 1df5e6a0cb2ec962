// Set-up shared by the atlas, batcher and frame-draw tests: the recording GL, clean
// atlas, batcher and frame state, and video ROMs generated into a scratch folder.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/atlas.h"
#include "render/frame_draw.h"
#include "render/quad_draw.h"
#include "tests/render/render_fixture.h"

// Texture memory and map contents before they are written out.
struct TexRoms {
    std::vector<uint8_t> lane0 = std::vector<uint8_t>(2u << 20, 0);
    std::vector<uint8_t> map = std::vector<uint8_t>(2u << 20, 0);
    std::vector<uint8_t> attr = std::vector<uint8_t>(512u << 10, 0);
    // Map cell of bank at texel (u, v) -> tile with attribute nibble.
    void cell(int bank, int u, int v, uint16_t tile, uint8_t nib = 0);
    // Tile t filled by fn(row, col).
    template <class F>
    void tile(int t, F fn) {
        for (int r = 0; r < 16; r++)
            for (int c = 0; c < 16; c++) lane0[(size_t)t * 256 + r * 16 + c] = (uint8_t)fn(r, c);
    }
};

// Writes the ROMs and loads them as the game's video ROMs; true on success.
bool load_video_roms(const std::string& dir, const TexRoms& t);

// Palette bank b colour i in the board memory and the cache.
void set_colour(int bank, int i, uint8_t r, uint8_t g, uint8_t b);
void refresh_palette();

extern uint32_t g_test_frame;
uint32_t test_frame_source();

// Text-plane map entry at (row, col) in the board's character RAM.
void map_entry(int row, int col, uint16_t e);
// Scroll so that screen (0, 0) shows text-plane column 0.
void scroll_origin();

// atlas_reset with its page-size line kept out of the test output.
void quiet_atlas_reset();

// Fog callback: pure red at the fixed visibility 100/255.
int fog_red(const RenderQuad* q, FogSample* f);

// Environment switches the renderer reads once; cleared at every set-up.
void clear_render_env();

class R2Test : public RenderTest {
protected:
    std::string dir;
    void SetUp() override;
    void TearDown() override;
};
