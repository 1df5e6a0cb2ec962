/*
 * Builds the input for the video tests and runs the board's own code over it. Sprite tests write a
 * header, clip windows and entries into an EvSprites object, call build() to load them and make
 * the blocks, then raster() to get one block's pixels. The text helper instead plays the test
 * game's scene through the board's memory map and rasters the text layer. The GL helpers open one
 * hidden context per process and set a render target on it. The board memory and the registered
 * sprite ROM are global, so tests must not overlap.
 */
#include "tests/enhanced_video/ev_fixture.h"

#include <gtest/gtest.h>

#include "boards/enhanced/eb_m68k.h"
#include "boards/enhanced/eb_memory.h"
#include "games/testgame_enhanced/testgame_enhanced_video.h"
#include "render/gl_context.h"
#include "render/render.h"

// The board library's 68K binding wants a program table; these tests run no 68K code.
const M68kDispatchTable eb_m68k_program_table = {nullptr, nullptr, nullptr, 0};

void ev_scene_text(std::vector<uint8_t>* rgba) {
    eb_board_reset_for_tests();
    te_video_scene([](uint32_t a, int size, uint32_t v) { eb_mem_write(a, size, v); });
    EbBoardMemory* m = eb_board_mem();
    const uint16_t* banks[4] = {m->czram[0], m->czram[1], m->czram[2], m->czram[3]};
    eb_mix_update(m->mix, m->czattr, banks);
    EbTextState st;
    eb_text_init(&st, m->cgram, m->pal, m->tmattr);
    rgba->assign(640 * 480 * 4, 0);
    eb_text_raster(&st, eb_mix_live(), rgba->data(), 0);
}

EvSprites::EvSprites(uint32_t tiles) : rom(tiles * kEbSprTileBytes) {
    te_sprite_rom_image(rom.data(), rom.size());
    // Three planes of 0x8000 bytes, red, green and blue. Colour 0x109 becomes (9, 1, 0x40), so red
    // shows the pen and green the palette.
    for (uint32_t i = 0; i < 0x8000; i++) {
        pal[i] = (uint8_t)i;
        pal[0x8000 + i] = (uint8_t)(i >> 8);
        pal[0x10000 + i] = 0x40;
    }
    eb_spr_set_rom(rom.data(), rom.size(), 0);
    header(0, -1);
}

EvSprites::~EvSprites() { eb_spr_set_rom(nullptr, 0, 0); }

// Call it before sprite(), which reads the line mode back from word 0. Window 0 is opened to the
// full 16-bit range, so entries that select no other window are not cut by it. Entries already
// written stay in place.
void EvSprites::header(int base, int last, bool lines480, bool off) {
    ev_put32(spr.data(), 0, (uint32_t)base | (off ? 0x10000u : 0) | (lines480 ? 0x40000u : 0));
    ev_put32(spr.data(), 1, (uint32_t)(last & 0xFFFF) << 16);
    ev_put32(spr.data(), 2, 0);
    ev_put32(spr.data(), 3, 0);
    clip(0, -32768, 32767, -32768, 32767);
}

void EvSprites::clip(int k, int left, int right, int top, int bottom) {
    // The casts to 16 bits keep a negative right edge from spilling its sign into the left half:
    // -32768 and 32767 pack to 0x80007FFF.
    ev_put32(spr.data(), 0x80 + 2 * (uint32_t)k, (uint32_t)(uint16_t)left << 16 | (uint16_t)right);
    ev_put32(spr.data(), 0x81 + 2 * (uint32_t)k, (uint32_t)(uint16_t)top << 16 | (uint16_t)bottom);
}

void EvSprites::entry(int i, const uint32_t w[6]) {
    // An entry is split over two areas: entry 1023 has words 0-3 at 0x1FFC and words 4-5 at
    // 0x87FE.
    for (uint32_t k = 0; k < 4; k++) ev_put32(spr.data(), 0x1000 + 4 * (uint32_t)i + k, w[k]);
    for (uint32_t k = 0; k < 2; k++) ev_put32(spr.data(), 0x8000 + 2 * (uint32_t)i + k, w[4 + k]);
}

void EvSprites::sprite(int i, int x, int y, int cw, int ch, int rows, int cols, uint32_t w2_flags, uint32_t tile,
                       uint32_t key, uint32_t w5, uint32_t w3_low) {
    const bool lines480 = (spr[1] & 0x04) != 0;  // W[0] bit 18
    // Adds the guest's screen offsets, so callers pass picture x and, in 480-line mode, picture y.
    // The sum for y is not masked and must not be negative, or it would overwrite x.
    const uint32_t w[6] = {(uint32_t)(x + 45) << 16 | (uint32_t)(y + (lines480 ? 42 : 21)),
                           (uint32_t)cw << 16 | (uint32_t)ch,
                           0x00FF0000u | (uint32_t)(cols & 7) << 4 | (uint32_t)(rows & 7) | w2_flags,
                           tile << 16 | w3_low,
                           key,
                           w5};
    entry(i, w);
}

int EvSprites::build() {
    // Loading each time picks up edits made since the last build. On failure count keeps its old
    // value.
    if (!eb_spr_load(&st, spr.data(), spr.size(), vics.data(), vics.size(), ctl, pal.data())) return -1;
    count = eb_spr_build_blocks(&st, &mix, blocks, 1024);
    return count;
}

std::vector<uint8_t> EvSprites::raster(const EbSpriteBlock& b) {
    // The 0xEE fill makes a pixel the raster leaves unwritten fail the tests for alpha 0. Uses the
    // state from the last build().
    std::vector<uint8_t> px((size_t)b.width * (size_t)b.height * 4, 0xEE);
    eb_spr_raster_block(&st, &mix, &b, px.data(), 1);
    return px;
}

bool ev_gl_open() {
    // -1 means not tried yet. A failed attempt is remembered and not repeated.
    static int state = -1;
    if (state < 0) {
        gl_set_lookup(nullptr);
        state = gl_open_hidden("ev", 64, 64) ? 1 : 0;
    }
    return state == 1;
}

int ev_gl_target(int w, int h) {
    int tw = 0, th = 0;
    // Flushed first so that earlier output does not land in the capture, whose text is dropped.
    fflush(stdout);
    testing::internal::CaptureStdout();
    gl_target_begin(gl_headless_window(), w, h, &tw, &th);
    testing::internal::GetCapturedStdout();
    return tw;
}
