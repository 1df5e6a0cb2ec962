// The enhanced test game's picture: the pattern of its sprite ROM, and the sprite list,
// text map, palette and mixer tables that its program writes, as guest writes. The ROM
// generator, the pictures and the video tests share these.
#pragma once
#include <cstddef>
#include <cstdint>

// Sprite ROM: tile n holds in every byte its column (0..31), except row 0, which holds
// the tile number (low byte).
inline uint8_t te_sprite_pixel(uint32_t tile, int row, int col) { return row == 0 ? (uint8_t)tile : (uint8_t)col; }
inline void te_sprite_rom_image(uint8_t* img, size_t bytes) {
    for (size_t i = 0; i < bytes; i++) img[i] = te_sprite_pixel((uint32_t)(i >> 10), (int)((i >> 5) & 31), (int)(i & 31));
}

// Guest addresses of the video memories.
constexpr uint32_t kTeSpr = 0x980000;
constexpr uint32_t kTeVicsCtl = 0x940000;
constexpr uint32_t kTeMix = 0x824000;
constexpr uint32_t kTePal = 0x828000;
constexpr uint32_t kTeCgram = 0x880000;
constexpr uint32_t kTeTextMap = 0x89E000;
constexpr uint32_t kTeTmattr = 0x8A0000;
constexpr uint32_t kTeCzattr = 0x810000;
constexpr uint32_t kTeCzram = 0x810200;

// The sprite list: three sprites in 480-line mode, clip window 0 open.
struct TeSprite {
    uint32_t w[6];
};
inline constexpr uint32_t kTeSprXOffset = 45, kTeSprYOffset = 42;
inline constexpr TeSprite kTeSprites[] = {
    // 32 x 32, tile 1, palette 1, at (100, 100).
    {{(100 + kTeSprXOffset) << 16 | (100 + kTeSprYOffset), 32u << 16 | 32, 0x00FF0011, 1u << 16, 0x200010, 0x00010000}},
    // 2 x 2 tiles at half zoom from tile 4, translucency 0x40, palette 2, at (300, 200).
    {{(300 + kTeSprXOffset) << 16 | (200 + kTeSprYOffset), 16u << 16 | 16, 0x00FF0022, 4u << 16 | 0x40 << 8, 0x200020,
      0x00020000}},
    // x flip anchored right at x 600, tile 8, shade 0x80, palette 3.
    {{(600 + kTeSprXOffset) << 16 | (300 + kTeSprYOffset), 32u << 16 | 32, 0x00FF0291, 8u << 16, 0x100000, 0x00030080}},
};
inline constexpr int kTeSpriteCount = (int)(sizeof kTeSprites / sizeof kTeSprites[0]);

// The text layer: bank 8; tile 1 shows its column as the pen, tile 2 is a dark panel
// (pen 3, translucent); map row 0 has tile 1 in columns 0-3, and columns 0 and 39 of rows
// 0-29 (the picture's edges) hold the panel.
inline constexpr uint8_t kTeTextBank = 8;
inline constexpr uint16_t kTeTextMapEntries[][3] = {  // column, row, entry
    {1, 0, 0x0001}, {2, 0, 0x0001}, {3, 0, 0x1001},
};

// Mixer bytes: offset, value.
inline constexpr uint16_t kTeMixBytes[][2] = {
    {0x00, 0xFF}, {0x01, 0xFF}, {0x02, 0xFF},  // no colour scaling
    {0x05, 0x00}, {0x06, 0x00}, {0x07, 0x80},  // fog and shade colour
    {0x08, 0x10}, {0x09, 0x20}, {0x0A, 0x30},  // background
    {0x0F, 0x02}, {0x10, 0x05},                // palette 2: only pen 5 translucent
    {0x14, 0x03}, {0x15, 0x40},                // text pen 3 at level 0x40
    {0x1B, kTeTextBank},
};

// Every write of the scene through write (the board's guest store: address, size, value).
inline void te_video_scene(void (*write)(uint32_t addr, int size, uint32_t value)) {
    write(kTeSpr + 0, 4, 0x00040000);                                    // base 0, on, 480 lines
    write(kTeSpr + 4, 4, (uint32_t)(kTeSpriteCount - 1) << 16);          // last entry
    write(kTeSpr + 8, 4, 0);
    write(kTeSpr + 12, 4, 0);
    write(kTeSpr + 0x200, 4, 0x80007FFF);  // clip window 0: all
    write(kTeSpr + 0x204, 4, 0x80007FFF);
    for (int i = 0; i < kTeSpriteCount; i++) {
        for (int k = 0; k < 4; k++) write(kTeSpr + 0x4000 + 16 * (uint32_t)i + 4 * (uint32_t)k, 4, kTeSprites[i].w[k]);
        for (int k = 0; k < 2; k++) write(kTeSpr + 0x20000 + 8 * (uint32_t)i + 4 * (uint32_t)k, 4, kTeSprites[i].w[4 + k]);
    }
    // Sprite palettes 1-3 (pens 0-31): red = 8 x pen, green = 40 x palette, blue = 255 - 8 x pen.
    for (uint32_t p = 1; p <= 3; p++)
        for (uint32_t pen = 0; pen < 32; pen++) {
            const uint32_t n = p * 256 + pen;
            write(kTePal + n, 1, 8 * pen);
            write(kTePal + 0x8000 + n, 1, 40 * p);
            write(kTePal + 0x10000 + n, 1, 255 - 8 * pen);
        }
    // Text palette bank 8: colour row 0 pens 0-14 grey ramps, colour row 1 pen 3 dark.
    for (uint32_t pen = 0; pen < 15; pen++)
        for (uint32_t plane = 0; plane < 3; plane++) write(kTePal + plane * 0x8000 + kTeTextBank * 256 + pen, 1, 16 * pen + 8);
    for (uint32_t plane = 0; plane < 3; plane++) write(kTePal + plane * 0x8000 + kTeTextBank * 256 + 16 + 3, 1, 8 + 4 * plane);
    // cgram: tile 1 (pen = column), tile 2 (pen 3 everywhere), tile 3 (pen 15: the map's
    // empty cells).
    for (uint32_t row = 0; row < 16; row++)
        for (uint32_t b = 0; b < 8; b++) {
            write(kTeCgram + 128 + row * 8 + b, 1, (2 * b) << 4 | (2 * b + 1));
            write(kTeCgram + 256 + row * 8 + b, 1, 0x33);
            write(kTeCgram + 384 + row * 8 + b, 1, 0xFF);
        }
    for (uint32_t cy = 0; cy < 64; cy++)
        for (uint32_t cx = 0; cx < 64; cx++) {
            const bool panel = cy < 30 && (cx == 0 || cx == 39);
            write(kTeTextMap + 2 * (cy * 64 + cx), 2, panel ? 0x1002 : 0x0003);
        }
    for (const auto& e : kTeTextMapEntries) write(kTeTextMap + 2 * (e[1] * 64u + e[0]), 2, e[2]);
    write(kTeTmattr + 0, 2, 860);
    write(kTeTmattr + 2, 2, 0);
    for (const auto& m : kTeMixBytes) write(kTeMix + m[0], 1, m[1]);
}
