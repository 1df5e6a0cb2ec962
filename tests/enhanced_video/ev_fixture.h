// Shared set-up of the enhanced video tests: big-endian pokes into the video memories and
// a sprite ROM from the test game's generator.
#pragma once
#include <cstdint>
#include <vector>

#include "boards/enhanced/eb_mixer.h"
#include "boards/enhanced/eb_sprite.h"
#include "boards/enhanced/eb_text.h"

inline void ev_put32(uint8_t* mem, uint32_t word, uint32_t v) {
    for (int i = 0; i < 4; i++) mem[4 * word + (uint32_t)i] = (uint8_t)(v >> (24 - 8 * i));
}
inline void ev_put16(uint8_t* mem, uint32_t half, uint32_t v) {
    mem[2 * half] = (uint8_t)(v >> 8);
    mem[2 * half + 1] = (uint8_t)v;
}

// The test game's picture scene written through the board's map into a fresh board, the
// mixer state built from it, and its text layer rasterised into rgba (640 x 480 x 4).
void ev_scene_text(std::vector<uint8_t>* rgba);

// Sprite memories, palette, ROM and the results of one build.
struct EvSprites {
    std::vector<uint8_t> spr = std::vector<uint8_t>(0x30000);
    std::vector<uint8_t> vics = std::vector<uint8_t>(0x10000);
    std::vector<uint8_t> pal = std::vector<uint8_t>(0x18000);
    std::vector<uint8_t> rom;
    uint32_t ctl[32] = {};
    EbSpriteState st{};
    EbMixerState mix{};
    EbSpriteBlock blocks[1024];
    int count = 0;

    // A ROM of tiles patterned by te_sprite_pixel; the palette gives red = pen (the
    // palette index's low byte), green = palette number, blue = 0x40.
    explicit EvSprites(uint32_t tiles = 64);
    ~EvSprites();
    // W[0..3]: base, last, 480-line mode; X and Y adjusts 0. Clip window 0 open.
    void header(int base, int last, bool lines480 = true, bool off = false);
    void clip(int k, int left, int right, int top, int bottom);
    void entry(int i, const uint32_t w[6]);
    // x and y on the picture (the offsets are added), tile size, rows x cols, flags of w2.
    void sprite(int i, int x, int y, int cw, int ch, int rows, int cols, uint32_t w2_flags, uint32_t tile,
                uint32_t key, uint32_t w5 = 0, uint32_t w3_low = 0);
    int build();
    std::vector<uint8_t> raster(const EbSpriteBlock& b);
};

// The hidden GL context of the GL tests, opened on first use; false when there is none.
bool ev_gl_open();
// The render target of w x h begun on it (its "[GL]" lines swallowed); the width given.
int ev_gl_target(int w, int h);
