/*
 * Gives renderer tests a known starting point: generated video ROMs, blank board memory and a
 * renderer reset to its first frame. A test fills a TexRoms, has it written to the scratch folder
 * and loaded through g_render_desc, then pokes palette, map and scroll bytes into board memory.
 * SetUp and TearDown bracket this, so the scratch folder, the environment switches and the frame
 * source do not outlive a test. Colours take two steps: bytes in board memory first,
 * refresh_palette after them.
 */
#include "tests/render2/r2_fixture.h"

#include <cstdlib>
#include <cstring>

#include "core/m68k_memory.h"
#include "render/video_roms.h"
#include "sound/dsp_board.h"
#include "tests/kit/scene_kit.h"
#include "tests/render2/fake_gl.h"

uint32_t g_test_frame = 1;
uint32_t test_frame_source() { return g_test_frame; }

// The shifts turn texels into 16-texel cells, and the row goes first: u = 48, v = 0 is row 0,
// column 3.
void TexRoms::cell(int bank, int u, int v, uint16_t tile, uint8_t nib) {
    scene_kit::texture_map_cell(map, attr, bank, v >> 4, u >> 4, tile, nib);
}

bool load_video_roms(const std::string& dir, const TexRoms& t) {
    if (!scene_kit::write_file(dir + "/t0.bin", t.lane0) || !scene_kit::write_file(dir + "/map.bin", t.map) ||
        !scene_kit::write_file(dir + "/attr.bin", t.attr))
        return false;
    const char* planes[3] = {"p0.bin", "p1.bin", "p2.bin"};
    std::vector<int32_t> words(16, 0);
    words[7] = -2;
    if (!scene_kit::write_point_rom_planes(dir, words, planes)) return false;
    g_render_desc.cg_roms[0] = "t0.bin";
    g_render_desc.ccr_rom_low = "map.bin";
    g_render_desc.ccr_rom_high = "attr.bin";
    g_render_desc.point_roms[0] = planes[0];
    g_render_desc.point_roms[4] = planes[1];
    g_render_desc.point_roms[8] = planes[2];
    g_render_desc.point_rom_banks = 1;
    testing::internal::CaptureStdout();
    // The result is held in a variable so that the capture is ended on failure too.
    bool ok = dsp_load_point_roms(dir.c_str()) && render_load_video_roms(dir.c_str());
    testing::internal::GetCapturedStdout();
    return ok;
}

void set_colour(int bank, int i, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = board_mem()->palette;
    // Red, green and blue lie in blocks of 32768 bytes: bank 5, entry 9 is written at 1289, 34057
    // and 66825.
    p[bank * 256 + i] = r;
    p[32768 + bank * 256 + i] = g;
    p[65536 + bank * 256 + i] = b;
}

void refresh_palette() { render_palette_update(board_mem()->palette, 32768); }

void clear_render_env() {
    for (const char* v : {"VANTOMIR_TEXATLAS", "ENG_ATLAS_DIM", "ENG_ATLAS_PREALLOC", "ENG_TEX_BUDGET",
                          "ENG_TEX_BUDGETLOG", "ENG_TEX_TIERSTICKY", "ENG_TEX_TIERFALLBACK", "ENG_TEX_CAPLOG",
                          "ENG_NOBATCH", "ENG_FOG2PASS", "ENG_WIDE_BACKDROP", "ENG_RUNSTATS", "ZV_SEAMTEST",
                          "ZV_SEAMSKIP", "ZV_TEXEL_CENTRE", "ZV_NO_TEXT", "ZV_NO_LUT", "ENG_HUD_CENTER"})
        unsetenv(v);
}

void R2Test::SetUp() {
    RenderTest::SetUp();
    // Clearing has to come before the two settings below, since the cleared list names both of
    // them.
    clear_render_env();
    setenv("ENG_ATLAS_DIM", "1024", 1);
    setenv("ENG_ATLAS_PREALLOC", "1", 1);
    fake_gl_install();
    atlas_reset_for_tests();
    gl_batch_reset_for_tests();
    render_frame_reset_for_tests();
    g_test_frame = 1;
    atlas_set_frame_source(test_frame_source);
    memset(board_mem()->palette, 0, kPaletteBytes);
    memset(board_mem()->mixer, 0, kMixerBytes);
    memset(board_mem()->czram, 0, kCzramBytes);
    memset(board_mem()->char_ram, 0, kCharRamBytes);
    memset(board_mem()->text_attr, 0, kTextAttrBytes);
    refresh_palette();
    atlas_opaque = 0;
    dir = make_temp_dir();
}

void R2Test::TearDown() {
    atlas_reset_for_tests();
    atlas_set_frame_source(nullptr);
    remove_dir(dir);
    clear_render_env();
}

int fog_red(const RenderQuad*, FogSample* f) {
    f->r = 255;
    f->g = 0;
    f->b = 0;
    f->factor = 100;
    return 1;
}

void map_entry(int row, int col, uint16_t e) {
    // Entries are two bytes, high byte first, 64 to a row: (3, 5) lies 394 bytes past the
    // patterns.
    uint8_t* p = board_mem()->char_ram + kCharPatternBytes + (row * 64 + col) * 2;
    p[0] = (uint8_t)(e >> 8);
    p[1] = (uint8_t)e;
}

void scroll_origin() {
    board_mem()->text_attr[0] = 860 >> 8;
    board_mem()->text_attr[1] = 860 & 0xFF;
}

void quiet_atlas_reset() {
    testing::internal::CaptureStdout();
    atlas_reset();
    testing::internal::GetCapturedStdout();
}
