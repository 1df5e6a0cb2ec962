/*
 * Rasterises the scrolling tile layer on the CPU and stretches its dark edge shading into the
 * margins of wide pictures. For each frame eb_text_init binds the data, then eb_text_raster
 * resolves all 256 colour-row and pen pairs into finished pixels and copies them out tile row by
 * tile row. eb_text_scan_edges reads such a raster and stores the edge shades in s_edges;
 * eb_text_extend later uploads and draws them. The spot table, the edges and the pen table are
 * static, so they are shared by every text state.
 */
#include "boards/enhanced/eb_text.h"

#include <cstring>

#include "boards/enhanced/eb_compose.h"
#include "boards/enhanced/eb_mixer.h"
#include "platform/env.h"
#include "render/gl_functions.h"

namespace {
const uint16_t* s_spot = nullptr;
int s_spot_active = 0;
EbTextEdges s_edges = {{}, 0, -1, -1, 0};
int s_extend_on = -1;

// The pixel of every (colour row, pen) pair for the frame. A pixel the layer does not write
// keeps what the buffer holds before the raster (0, or the background with the fill), so
// every pixel can be stored.
void pen_table(const EbTextState* st, const EbMixerState* m, int fill, const uint8_t bg[3], uint32_t out[256]) {
    // Packs in memory order, so storing the word writes R, G, B, A on any host.
    auto pack = [](int r, int g, int b, int a) -> uint32_t {
        const uint8_t v[4] = {(uint8_t)r, (uint8_t)g, (uint8_t)b, (uint8_t)a};
        uint32_t u;
        memcpy(&u, v, 4);
        return u;
    };
    const uint32_t keep = fill ? pack(bg[0], bg[1], bg[2], 255) : 0;
    const int bank = m->text_bank & 0x7F;
    const int fade = (m->flags & 2) ? m->fade_amount : 0;
    const int g = m->text_level;
    const uint8_t* pal = st->pal;
    for (int e = 0; e < 256; e++) {
        out[e] = keep;
        // Pen 15 of every colour row is transparent.
        if ((e & 15) == 15) continue;
        int index = bank * 256 + e;
        if (s_spot_active) {
            // Each pen has four control words, chosen by the low two bank bits. Bit 0x80 makes the
            // pen a darkness mask; otherwise the low byte replaces the pen's palette index.
            const int c = s_spot[e * 4 + (bank & 3)];
            if (c & 0x80) {
                // Strength 0x40 at intensity 255 gives 16320, or 127 after the shift: black at
                // alpha 127, or with the fill a background scaled by 129/256. Without the fill,
                // products up to 127 shift to zero and leave the pixel unwritten.
                const int d = (c & 0x7F) * m->spot_intensity;
                if (fill) {
                    const int k = 256 - (d >> 7);
                    out[e] = pack(bg[0] * k / 256, bg[1] * k / 256, bg[2] * k / 256, 255);
                } else if (d > 127) {
                    out[e] = pack(0, 0, 0, (d >> 7) < 255 ? (d >> 7) : 255);
                }
                continue;
            }
            index = bank * 256 + (c & 0xFF);
        }
        int c[3] = {pal ? pal[index] : 0, pal ? pal[0x8000 + index] : 0, pal ? pal[0x10000 + index] : 0};
        if (fade)
            for (int k = 0; k < 3; k++) c[k] = (c[k] * (255 - fade) + m->fade_colour[k] * fade) / 255;
        const int lo = index & 0xFF;
        // Tested on the index after any spot replacement, so a remapped pen follows its new
        // colour. A pen is translucent by its low four bits or by lying in the inclusive range.
        const bool translucent =
            g != 0 && ((index & 0xF) == (m->text_pen & 0xF) || (m->text_range_low <= lo && lo <= m->text_range_high));
        int a = translucent ? 255 - g : 255;
        // With the fill the blend over the background is done here and the pixel becomes opaque;
        // otherwise the alpha leaves it to the compositor.
        if (fill && translucent) {
            for (int k = 0; k < 3; k++) c[k] = (c[k] * (255 - g) + bg[k] * g) / 255;
            a = 255;
        }
        out[e] = pack(c[0], c[1], c[2], a);
    }
}
}  // namespace

// Only the registers are copied. The text and palette pointers must stay valid until the raster is
// done.
int eb_text_init(EbTextState* st, const uint8_t* text_copy, const uint8_t* pal, const uint16_t tmattr[8]) {
    st->text = text_copy;
    st->pal = pal;
    memcpy(st->tmattr, tmattr, sizeof st->tmattr);
    st->enabled = 1;
    return 1;
}

// The table is kept by pointer and read at each raster, so it must stay valid while active.
void eb_video_set_spot(const uint16_t* spot, int enable) {
    s_spot = spot;
    s_spot_active = enable != 0 && spot != nullptr;
}

void eb_text_raster(const EbTextState* st, const EbMixerState* mix, uint8_t* rgba, int fill) {
    if (!st || !st->enabled || !st->text) {
        memset(rgba, 0, (size_t)kEbTextWidth * kEbTextHeight * 4);
        return;
    }
    static const EbMixerState kNoMixer{};
    const EbMixerState* m = mix ? mix : &kNoMixer;
    uint8_t bg[3] = {0, 0, 0};
    if (fill)
        for (int k = 0; k < 3; k++) bg[k] = m->colour_table[k][m->background[k]];
    static uint32_t pens[256];
    pen_table(st, m, fill, bg, pens);
    const uint8_t* text = st->text;
    const uint8_t* map = text + kEbTextMapOffset;
    // A register value of 860 puts map column 0 at the left edge. Both axes wrap after 1024
    // pixels, the size of the 64 x 64 tile map.
    const uint32_t xs = (uint16_t)(st->tmattr[0] - 860);
    const uint32_t ys = st->tmattr[1] & 0x3FF;
    // Every pixel is stored (see pen_table), one tile row of 16 pixels at a time.
    for (int r = 0; r < kEbTextHeight; r++) {
        const uint32_t ty = ys + (uint32_t)r;
        const uint32_t mrow = (ty >> 4) & 63;
        uint8_t* out = rgba + (size_t)r * kEbTextWidth * 4;
        int c = 0;
        while (c < kEbTextWidth) {
            const uint32_t tx = (xs + (uint32_t)c) & 0xFFFF;
            const uint32_t fx0 = tx & 15;
            // The first and last tiles may be partial: at scroll offset 5 the spans are 11, then
            // 39 of 16, then 5, adding up to 640.
            int span = 16 - (int)fx0;
            if (span > kEbTextWidth - c) span = kEbTextWidth - c;
            const uint8_t* cell = map + 2 * (mrow * 64 + ((tx >> 4) & 63));
            // The first cell byte holds the tile's top two bits, flip x (4), flip y (8) and the
            // colour row in its high nibble; the second holds the low tile bits. A tile takes 128
            // bytes, 8 per row, so tile 1023 ends exactly at the end of the text copy.
            const uint32_t attr = cell[0], tile = (attr & 3) * 256 + cell[1];
            const uint32_t fy = (attr & 8) ? (~ty & 15) : (ty & 15);
            const uint8_t* prow = text + tile * 128 + fy * 8;
            const uint32_t* lut = pens + (attr >> 4) * 16;
            uint32_t px[16];
            if (attr & 4) {
                for (int b = 0; b < 8; b++) {
                    // The high nibble is the left pixel, so the mirrored row is filled from index
                    // 15 downwards.
                    px[15 - 2 * b] = lut[prow[b] >> 4];
                    px[14 - 2 * b] = lut[prow[b] & 15];
                }
            } else {
                for (int b = 0; b < 8; b++) {
                    px[2 * b] = lut[prow[b] >> 4];
                    px[2 * b + 1] = lut[prow[b] & 15];
                }
            }
            memcpy(out + (size_t)c * 4, px + fx0, (size_t)span * 4);
            c += span;
        }
    }
}

EbTextEdges* eb_text_edges() { return &s_edges; }

void eb_text_scan_edges(const uint8_t* rgba) {
    static int counts[kEbTextWidth];
    memset(counts, 0, sizeof counts);
    for (int y = 0; y < kEbTextHeight; y++) {
        const uint8_t* row = rgba + (size_t)y * kEbTextWidth * 4;
        for (int x = 0; x < kEbTextWidth; x++) counts[x] += eb_text_is_shade(row + 4 * x);
    }
    s_edges.left_column = -1;
    // Each half is searched from its outer side inwards, so the outermost column with at least 240
    // shade pixels wins.
    for (int x = 0; x < 320 && s_edges.left_column < 0; x++)
        if (counts[x] > 239) s_edges.left_column = x;
    s_edges.right_column = -1;
    for (int x = 639; x >= 320 && s_edges.right_column < 0; x--)
        if (counts[x] > 239) s_edges.right_column = x;
    for (int y = 0; y < kEbTextHeight; y++) {
        const uint8_t* row = rgba + (size_t)y * kEbTextWidth * 4;
        for (int side = 0; side < 2; side++) {
            const int col = side == 0 ? s_edges.left_column : s_edges.right_column;
            uint8_t* o = s_edges.strip[y][side];
            // Rows where the edge column is not a shade become transparent, so gaps in the shading
            // continue into the margin.
            if (col >= 0 && eb_text_is_shade(row + 4 * col))
                memcpy(o, row + 4 * col, 4);
            else
                memset(o, 0, 4);
        }
    }
    s_edges.upload_pending = 1;
}

void eb_text_extend() {
    constexpr unsigned kTexture2d = 0x0DE1, kRgba = 0x1908, kUnsignedByte = 0x1401, kQuads = 0x0007;
    if (s_extend_on < 0) s_extend_on = env_flag("ENG_TEXT_EXTEND", ENV_UNLESS_ZERO) ? 1 : 0;
    const float left = eb_video_left_edge(), right = eb_video_right_edge();
    // No margin to fill when the picture's left edge is not at least half a pixel beyond column 0.
    if (!s_extend_on || left > -0.5f) return;
    const int lc = s_edges.left_column, rc = s_edges.right_column;
    if (lc < 0 && rc < 0) return;
    const GlFunctions& f = gl_funcs;
    if (!s_edges.texture) {
        eb_video_make_texture(&s_edges.texture);
        // A new texture has no contents yet, so the strip must be sent even if no scan is pending.
        s_edges.upload_pending = 1;
    }
    f.glBindTexture(kTexture2d, s_edges.texture);
    if (s_edges.upload_pending) {
        f.glTexImage2D(kTexture2d, 0, kRgba, 2, kEbTextHeight, 0, kRgba, kUnsignedByte, s_edges.strip);
        s_edges.upload_pending = 0;
    }
    // A margin quad over x0..x1 sampling one texel column of the strip, rows top to bottom.
    auto quad = [&f](float x0, float x1, float s) {
        f.glTexCoord2f(s, 0.0f);
        f.glVertex2f(x0, 0.0f);
        f.glTexCoord2f(s, 0.0f);
        f.glVertex2f(x1, 0.0f);
        f.glTexCoord2f(s, 1.0f);
        f.glVertex2f(x1, 480.0f);
        f.glTexCoord2f(s, 1.0f);
        f.glVertex2f(x0, 480.0f);
    };
    f.glBegin(kQuads);
    // The strip is two texels wide, and 0.25 and 0.75 are their centres, so filtering does not mix
    // left with right. The quads stop beside the edge columns, so those columns are not darkened
    // twice.
    if (lc >= 0) quad(left, (float)lc, 0.25f);
    if (rc >= 0) quad((float)(rc + 1), right, 0.75f);
    f.glEnd();
    // Puts the text texture back for whatever is drawn next.
    f.glBindTexture(kTexture2d, eb_video_textures()->text);
}
