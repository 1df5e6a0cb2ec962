/*
 * Converts the sprite layer, one 16-bit value per pixel, into 32-bit texels by table lookup and
 * packs the two bound palettes into RGB bytes. ob_video_gl_frame does the work for a frame and the
 * accessors at the end hand out its results, so it has to run before them. With a wide backdrop it
 * first builds a broader copy of the layer, whose margins take the sky chain and the shifted
 * sprites. The state sits in one zeroed block allocated on first use.
 */
#include "boards/older/ob_gl_layer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "boards/older/ob_sky_chain.h"
#include "boards/older/ob_video.h"

namespace {

struct GlLayer {
    uint32_t table[2][0x10000];
    bool table_built[2];
    uint32_t texels[kObScreenPixels];
    uint32_t* wide_texels;  // (496 + 2 * 1024) x 480 at most, allocated on first use
    uint16_t* wide_layer;
    int width;
    uint8_t palette[kObPaletteTexW * kObPaletteTexH * 3];
    bool picture_on;
    bool depth_mode;
    const uint16_t* pal_a;
    const uint16_t* pal_b;
};

GlLayer* g_gl;

GlLayer& gl() {
    if (!g_gl) g_gl = (GlLayer*)calloc(1, sizeof(GlLayer));
    return *g_gl;
}

// Each mode's table is filled once and kept, since a texel depends on nothing but the value and
// the mode.
const uint32_t* table(bool d) {
    GlLayer& g = gl();
    if (!g.table_built[d]) {
        for (uint32_t v = 0; v < 0x10000; v++) g.table[d][v] = ob_video_texel_of((uint16_t)v, d);
        g.table_built[d] = true;
    }
    return g.table[d];
}

}  // namespace

// Bits 12-13 pick the group, bits 8-11 the colour (inverted here), the low byte the pen. 0x0305
// gives 0x1000 + 0xC00 + 5 = 0x1C05 in both halves, or op 0x9C05 in depth mode. The largest index
// is 0x1FFE, so depth-tested ops stay below the special ones.
uint32_t ob_video_texel_of(uint16_t v, bool d) {
    int group = (v >> 12) & 3, pen = v & 0xFF, colour = (v >> 8) & 15;
    uint32_t c = (uint32_t)(15 - colour) << 8, low, op;
    bool g2 = group == 2, dz = group == 0 && d;
    if (v == 0xFFFF || group == 1) {
        low = 0x00FF, op = kObOpPolygon;
    } else if (pen == 1) {
        low = c | 1, op = g2 ? kObOpPolygon : dz ? kObOpDepthHighlight : kObOpHighlight;
    } else if (pen == 255) {
        low = c | 0xFF, op = kObOpPolygon;
    } else if (pen == 0) {
        low = c, op = g2 ? kObOpPolygon : dz ? kObOpDepthShadow : kObOpShadow;
    } else {
        uint32_t f = 0x1000 + c + pen;
        low = f, op = g2 ? kObOpPolygon : dz ? 0x8000 + f : f;
    }
    return low | op << 16;
}

void ob_video_gl_frame(bool software_ran) {
    GlLayer& g = gl();
    const uint16_t* enable = ob_video_bound_enable();
    g.picture_on = enable && (*enable & 0x40);
    // Texels, width, palette and depth mode keep the values of the last frame that had a picture.
    if (!g.picture_on) return;
    if (!software_ran) ob_video_draw_sprites();
    g.depth_mode = ob_video_depth_sprite_mode();
    const uint32_t* t = table(g.depth_mode);
    const uint16_t* layer = ob_video_sprite_layer();
    int e = ob_video_wide_backdrop();
    if (e <= 0) {
        for (int i = 0; i < kObScreenPixels; i++) g.texels[i] = t[layer[i]];
        g.width = kObScreenW;
    } else {
        int w2 = kObScreenW + 2 * e;
        // Sized once for a margin of 1024 a side, so e may change between frames without a new
        // allocation.
        if (!g.wide_layer) {
            size_t n = (size_t)(kObScreenW + 2 * 1024) * kObScreenH;
            g.wide_layer = (uint16_t*)malloc(n * sizeof(uint16_t));
            g.wide_texels = (uint32_t*)malloc(n * sizeof(uint32_t));
        }
        uint16_t* wl = g.wide_layer;
        for (int y = 0; y < kObScreenH; y++) {
            uint16_t* row = wl + (size_t)y * w2;
            // The margins must be empty again each frame: the sky chain writes into empty pixels
            // only, and the buffer still holds the previous frame.
            std::fill(row, row + e, kObLayerEmpty);
            memcpy(row + e, layer + y * kObScreenW, kObScreenW * sizeof(uint16_t));
            std::fill(row + e + kObScreenW, row + w2, kObLayerEmpty);
        }
        ob_sky_chain_extend(wl, e);
        // The HUD sprites left out of the 496 columns, moved to the wide edges.
        int n;
        const ObSprite* sp = ob_video_sprites(&n);
        for (int i = 0; i < n; i++) {
            const ObSprite& s = sp[i];
            if (s.off || !s.shift) continue;
            for (int k = 0; k < s.tiles; k++)
                if (!(s.tile[k].code & 0x8000)) ob_video_draw_tile(wl, w2, s.shift, -e, kObScreenW - 1 + e, s, s.tile[k]);
        }
        for (size_t i = 0; i < (size_t)w2 * kObScreenH; i++) g.wide_texels[i] = t[wl[i]];
        g.width = w2;
    }
    const uint16_t* a = ob_video_bound_palette(0);
    const uint16_t* b = ob_video_bound_palette(1);
    uint8_t* o = g.palette;
    // Red and green are the high and low byte of palette 0, blue the low byte of palette 1: 0x1234
    // and 0x0056 give 12 34 56.
    for (int i = 0; i < 0x8000; i++, o += 3) {
        o[0] = a ? (uint8_t)(a[i] >> 8) : 0;
        o[1] = a ? (uint8_t)a[i] : 0;
        o[2] = b ? (uint8_t)b[i] : 0;
    }
}

const uint32_t* ob_video_texels() { return gl().width > kObScreenW ? gl().wide_texels : gl().texels; }
int ob_video_texel_width() { return gl().width ? gl().width : kObScreenW; }
const uint8_t* ob_video_palette_bytes() { return gl().palette; }
const uint16_t* ob_video_depth_thresholds() { return kObDepthSpriteThreshold; }
bool ob_video_gl_picture_on() { return gl().picture_on; }
bool ob_video_depth_mode() { return gl().depth_mode; }
