// Synthetic video scenes for the older board's tests: the bound palette and sprite RAM,
// patterned tiles, and writers for attribute blocks, tile-map entries, clip windows, the
// sprite list and polygon quads.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "boards/older/ob_video.h"

namespace ob_scene {

inline uint16_t pal_a[0x8000], pal_b[0x8000], sram[0x10000], sregs[4], venable;

inline int at(int x, int y) { return y * kObScreenW + x; }

// A tile image where every tile shows what it is: t1 a bordered checker, t2 a gradient,
// t3 an arrow pointing right and down (so flips show), t4 a shadow disc, t5 a highlight
// disc, t6 pens 0..255 row by row; the rest stay transparent.
inline void make_tiles() {
    uint8_t* rom = ob_video_sprite_rom();
    memset(rom, 0xFF, kObSpriteRomBytes);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            int i = y * 16 + x;
            bool edge = x == 0 || y == 0 || x == 15 || y == 15;
            rom[1 * 256 + i] = edge ? 2 : ((x / 4 + y / 4) & 1) ? 16 : 40;
            rom[2 * 256 + i] = (uint8_t)(32 + x * 8 + y);
            rom[3 * 256 + i] = (x >= y / 2 && x <= 15 - y / 2) || y >= 12 ? (uint8_t)(80 + y * 4) : 255;
            int dx = x - 8, dy = y - 8;
            bool disc = dx * dx + dy * dy < 49;
            rom[4 * 256 + i] = disc ? 0 : 255;
            rom[5 * 256 + i] = disc ? 1 : 255;
            rom[6 * 256 + i] = (uint8_t)(i == 255 ? 254 : i);
        }
}

// Attribute block n.
inline void sprite(int n, int map, int bank, int x, int y, int w, int h, int colour, int pri, int clip = 0,
                   bool hflip = false, bool vflip = false) {
    uint16_t* b = sram + n * 8;
    b[0] = (uint16_t)map;
    b[1] = (uint16_t)bank;
    b[2] = (uint16_t)(x & 0x7FF);
    b[3] = (uint16_t)(y & 0x7FF);
    b[4] = (uint16_t)(w | (hflip ? 0x8000 : 0));
    b[5] = (uint16_t)(h | (vflip ? 0x8000 : 0));
    b[6] = (uint16_t)(colour | pri << 4 | clip << 8);
}

// Tile-map entry e: tiles from m, ta x td, offsets in source pixels.
inline void map_entry(int e, int m, int ta, int td, int xoff = 0, int yoff = 0) {
    uint16_t* w = sram + 0x2000 + e * 4;
    w[0] = (uint16_t)m;
    w[1] = (uint16_t)((ta & 15) << 4 | (td & 15));
    w[2] = (uint16_t)(xoff < 0 ? 0x100 | -xoff : xoff);
    w[3] = (uint16_t)(yoff < 0 ? 0x100 | -yoff : yoff);
}

// Tile-map words m.. hold the codes.
inline void tiles(int m, std::initializer_list<int> codes) {
    for (int c : codes) sram[0x4000 + m++] = (uint16_t)c;
}

inline void clip_window(int n, int x0, int x1, int y0, int y1) {
    uint16_t* c = sram + 0x1200 + n * 4;
    c[0] = (uint16_t)x0, c[1] = (uint16_t)x1, c[2] = (uint16_t)y0, c[3] = (uint16_t)y1;
}

inline void list(std::initializer_list<int> blocks) {
    int i = 0, n = (int)blocks.size();
    for (int b : blocks) {
        sram[0x1000 + i] = (uint16_t)(b | (i + 1 == n ? 0x100 : 0));
        i++;
    }
}

inline ObPolyQuad quad(std::initializer_list<int> xyz, uint16_t attr) {
    ObPolyQuad q{};
    const int* p = xyz.begin();
    for (int k = 0; k < 4; k++) q.x[k] = p[3 * k], q.y[k] = p[3 * k + 1], q.z[k] = p[3 * k + 2];
    q.attr = attr;
    return q;
}

// Counter-clockwise on screen (y down) is the visible winding: c1 and c2 negative.
inline ObPolyQuad rect(int x0, int y0, int x1, int y1, int z, uint16_t attr) {
    return quad({x0, y0, z, x0, y1, z, x1, y1, z, x1, y0, z}, attr);
}

// Empty sprite RAM with every tile-map word "no tile", screen coordinates (the y scroll
// of -32 cancels the 32-line offset), clip window 0 the whole screen, one sprite (off).
inline void reset_sprites() {
    memset(sram, 0, sizeof sram);
    memset(sregs, 0, sizeof sregs);
    venable = 0x40;
    sregs[0] = (uint16_t)(-32 & 0x1FF);
    clip_window(0, 0, 495, 0, 479);
    for (int m = 0; m < 0x8000; m++) sram[0x4000 + m] = 0x8000;
    list({0});
}

}  // namespace ob_scene
