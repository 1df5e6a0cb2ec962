// The MIPS test game's 3D ROM contents: a few models in the point ROM (a textured quad, a
// shaded triangle, a morph pair and a lit quad) and a few texture tiles of 8-, 4- and
// 2-bit texels with their tile-map entries. The generator writes them into sparse files
// of the real sizes; tests build the same images in memory.
#pragma once
#include <cstdint>
#include <vector>

#include "games/testgame_mips/testgame_mips.h"

// Point-ROM word positions and model numbers.
enum : uint32_t {
    TM_MODEL_QUAD = 0,      // 8-bit texels, full brightness, tile (0, 0)
    TM_MODEL_TRI = 1,       // 4-bit texels (cmode 2), per-vertex shade, stencil, tile (1, 0)
    TM_MODEL_MORPH_A = 2,   // 2-bit texels (cmode 4), a unit square ...
    TM_MODEL_MORPH_B = 3,   // ... and the same square twice as wide
    TM_MODEL_LIT = 4,       // lit quad (normals towards the eye)
    TM_MODEL_COUNT = 5,
    TM_MODEL_GAME = 7,      // the test game's own models: the morph pair again
    TM_MODEL_GAME2 = 8,
    TM_MODEL_BASE = 0x1000, // model m's list at TM_MODEL_BASE + 0x100 m
};

struct TmPointWord {
    uint32_t index, value;
};

// Header and second word of a model polygon.
inline uint32_t tm_poly_f(uint32_t cmode, uint32_t light, uint32_t n, bool last) {
    return cmode << 28 | light << 19 | (last ? 1u : 0u) << 16 | n << 8;
}
inline uint32_t tm_poly_k(uint32_t bank, bool facing, bool stencil = false) {
    return bank << 24 | (stencil ? 1u : 0u) << 11 | (facing ? 1u : 0u) << 5;
}
// A vertex: 24-bit position, 12-bit texel coordinates spread over the three words.
inline void tm_vertex(std::vector<TmPointWord>& w, uint32_t at, int32_t x, int32_t y, int32_t z, uint32_t u,
                      uint32_t v) {
    w.push_back({at, (u >> 8) << 28 | ((v >> 8) & 0xF) << 24 | ((uint32_t)x & 0xFFFFFF)});
    w.push_back({at + 1, (u & 0xFF) << 24 | ((uint32_t)y & 0xFFFFFF)});
    w.push_back({at + 2, (v & 0xFF) << 24 | ((uint32_t)z & 0xFFFFFF)});
}

// Positions are 1.0 = 0x4000 in model space.
inline std::vector<TmPointWord> tm_3d_point_words() {
    std::vector<TmPointWord> w;
    for (uint32_t m = 0; m < TM_MODEL_COUNT; m++) w.push_back({m, TM_MODEL_BASE + 0x100 * m});
    // The game's display list draws models 7 and 8 (8 as the morph target of 7).
    w.push_back({TM_MODEL_GAME, TM_MODEL_BASE + 0x100 * TM_MODEL_MORPH_A});
    w.push_back({TM_MODEL_GAME2, TM_MODEL_BASE + 0x100 * TM_MODEL_MORPH_B});
    const int32_t S = 0x4000;
    auto quad = [&](uint32_t m, uint32_t cmode, uint32_t light, int32_t wx, uint32_t u0, uint32_t v0, uint32_t bank) {
        uint32_t a = TM_MODEL_BASE + 0x100 * m;
        w.push_back({a, tm_poly_f(cmode, light, 4, true)});
        w.push_back({a + 1, tm_poly_k(bank, true)});
        uint32_t at = a + 2;
        if (light == 3) {
            for (uint32_t k = 0; k < 4; k++) w.push_back({at + k, (uint32_t)(-256 & 0x3FF)});  // nz = -256
            at += 4;
        } else {
            w.push_back({at, 0x40302010u});  // colour word (shades when light is 0 or 1)
            at += 1;
        }
        // Anticlockwise on the screen (view y is up), the winding the facing test keeps.
        tm_vertex(w, at, -wx, S, 0, u0, v0);
        tm_vertex(w, at + 3, -wx, -S, 0, u0, v0 + 15);
        tm_vertex(w, at + 6, wx, -S, 0, u0 + 15, v0 + 15);
        tm_vertex(w, at + 9, wx, S, 0, u0 + 15, v0);
    };
    quad(TM_MODEL_QUAD, 0, 2, S, 0, 0, 1);
    {
        uint32_t a = TM_MODEL_BASE + 0x100 * TM_MODEL_TRI;
        w.push_back({a, tm_poly_f(2, 0, 3, true)});
        w.push_back({a + 1, tm_poly_k(2, false, true)});
        w.push_back({a + 2, 0x40302000u});
        tm_vertex(w, a + 3, 0, S, 0, 16, 0);
        tm_vertex(w, a + 6, S, -S, 0, 31, 15);
        tm_vertex(w, a + 9, -S, -S, 0, 16, 15);
    }
    quad(TM_MODEL_MORPH_A, 4, 2, S, 32, 0, 3);
    quad(TM_MODEL_MORPH_B, 4, 2, 2 * S, 32, 0, 3);
    quad(TM_MODEL_LIT, 0, 3, S, 0, 0, 4);
    return w;
}

// Tiles: (0,0) 8-bit texels x + 16 y, (1,0) 4-bit texels (high nibble x, low nibble y),
// (2,0) a mixed tile read as 2-bit texels (37 x + 11 y), (3,0) the 8-bit tile again with its
// rows flipped.
struct TmTile {
    uint32_t entry, tile, attributes;
};
inline constexpr TmTile tm_3d_tiles[] = {{0, 1, 0}, {1, 2, 0}, {2, 3, 0}, {3, 1, 1}};
inline uint8_t tm_3d_texel(uint32_t tile, uint32_t x, uint32_t y) {
    if (tile == 1) return (uint8_t)(x + 16 * y);
    if (tile == 2) return (uint8_t)(x << 4 | y);
    if (tile == 3) return (uint8_t)(x * 37 + y * 11);
    return 0;
}

// The bytes of the 3D rows (row, offset, byte) over zero-filled files; a byte may come
// more than once and is then ORed (two tile-map nibbles share one).
template <class Put>
void tm_3d_bytes(Put put) {
    for (const TmPointWord& p : tm_3d_point_words()) {
        uint32_t pair = p.index / 0x200000, i = p.index % 0x200000;
        int hi = TM_ROW_POINT0H + 2 * (int)pair, lo = hi + 1;
        put(hi, 2ull * i, (uint8_t)(p.value >> 16));
        put(hi, 2ull * i + 1, (uint8_t)(p.value >> 24));
        put(lo, 2ull * i, (uint8_t)p.value);
        put(lo, 2ull * i + 1, (uint8_t)(p.value >> 8));
    }
    for (const TmTile& t : tm_3d_tiles) {
        put(TM_ROW_TILEMAP_LO, 2ull * t.entry, (uint8_t)t.tile);
        put(TM_ROW_TILEMAP_LO, 2ull * t.entry + 1, (uint8_t)(t.tile >> 8));
        uint32_t nib = ((t.tile >> 16) & 1) | t.attributes << 1;
        put(TM_ROW_TILEMAP_HI, t.entry / 2, (uint8_t)((t.entry & 1) ? nib : nib << 4));
    }
    for (uint32_t tile = 1; tile <= 3; tile++)
        for (uint32_t y = 0; y < 16; y++)
            for (uint32_t x = 0; x < 16; x++) put(TM_ROW_TEX0, 256ull * tile + 16 * y + x, tm_3d_texel(tile, x, y));
}
