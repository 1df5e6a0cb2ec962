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

// What the program changes from frame to frame on top of te_video_scene.
// Two more sprites: entry 3 with the prio flag over the text's first line, entry 4 on the
// key of the near quad (model kTeModelNear), moving right two pixels a frame.
inline constexpr TeSprite kTeSpritePrio = {
    {(24 + kTeSprXOffset) << 16 | (0 + kTeSprYOffset), 32u << 16 | 32, 0x00FF0011, 1u << 16, 0x080000, 0x000100FE}};
inline constexpr uint32_t kTeNearQuadKey = 0x18F;  // the key of the near quad below
inline constexpr TeSprite kTeSpriteOnQuad = {
    {(0 + kTeSprXOffset) << 16 | (224 + kTeSprYOffset), 32u << 16 | 32, 0x00FF0011, 8u << 16, kTeNearQuadKey,
     0x00020000}};
inline constexpr int kTeFrameSpriteCount = kTeSpriteCount + 2;
inline int te_moving_sprite_x(uint32_t frame) { return 200 + (int)(2 * (frame % 100)); }
// The marquee: map row 2 holds tile 1 in four cells starting at column 1 + (frame / 2) % 34.
inline int te_marquee_column(uint32_t frame) { return 1 + (int)((frame / 2) % 34); }
// The fade: black ramping up by 2 a frame over frames 0-63 of every 128, none after;
// one frame of full white (te_flash_frame) in the unfaded half.
inline int te_fade_amount(uint32_t frame) { return frame % 128 < 64 ? (int)(2 * (frame % 128)) : -1; }
inline bool te_flash_frame(uint32_t frame) { return frame % 128 == 100; }
// The zone fog: zone 0 on for fog class 0, its table a ramp in cz bank 0 from offset 128.
inline constexpr uint16_t kTeFogCzattr[8] = {0x0080, 0, 0, 0, 0x0004, 0x0000, 0x0000, 0};
// The polygons: the test game's display list names two models (the tests hand their
// point data over until the video ROMs carry them).
inline constexpr int kTeModelFar = 70, kTeModelNear = 71;
inline constexpr int32_t kTeModelFarZ = 900, kTeModelNearZ = 400;

// The frame's writes: the scene, the two extra sprites, the moving one, the marquee,
// the fog tables, the fade or the flash.
inline void te_video_frame(void (*write)(uint32_t addr, int size, uint32_t value), uint32_t frame) {
    te_video_scene(write);
    write(kTeSpr + 4, 4, (uint32_t)(kTeFrameSpriteCount - 1) << 16);
    const TeSprite extra[2] = {kTeSpritePrio, kTeSpriteOnQuad};
    for (uint32_t i = 0; i < 2; i++) {
        const uint32_t n = (uint32_t)kTeSpriteCount + i;
        for (int k = 0; k < 4; k++) write(kTeSpr + 0x4000 + 16 * n + 4 * (uint32_t)k, 4, extra[i].w[k]);
        for (int k = 0; k < 2; k++) write(kTeSpr + 0x20000 + 8 * n + 4 * (uint32_t)k, 4, extra[i].w[4 + k]);
    }
    const uint32_t moving = (uint32_t)(te_moving_sprite_x(frame) + (int)kTeSprXOffset) << 16 | (224 + kTeSprYOffset);
    write(kTeSpr + 0x4000 + 16 * (uint32_t)(kTeSpriteCount + 1), 4, moving);
    const int c0 = te_marquee_column(frame);
    for (int c = 1; c < 39; c++) write(kTeTextMap + 2 * (2 * 64u + (uint32_t)c), 2, c >= c0 && c < c0 + 4 ? 0x0001 : 0x0003);
    for (uint32_t r = 0; r < 8; r++) write(kTeCzattr + 2 * r, 2, kTeFogCzattr[r]);
    for (uint32_t i = 0; i < 256; i++) write(kTeCzram + 2 * i, 2, i);
    const int amount = te_fade_amount(frame);
    const bool flash = te_flash_frame(frame);
    const uint32_t colour = flash ? 0xFF : 0x00;
    for (uint32_t k = 0; k < 3; k++) write(kTeMix + 0x16 + k, 1, colour);
    write(kTeMix + 0x19, 1, flash ? 0xFF : amount < 0 ? 0 : (uint32_t)amount);
    write(kTeMix + 0x1A, 1, flash || amount >= 0 ? 1 : 0);
}
