// Board-free picture pieces every family's GL picture shares: the palette cache the atlas
// bakes from, fog density, the text-layer quads, the picture's GL state and the PPM writer.
#include "render/frame_draw.h"

#include <GL/gl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "render/gl_functions.h"
#include "render/widescreen.h"

namespace {
// Keeps one decoded palette for readers to share and offers small stateless helpers for drawing
// and saving a picture. render_palette_update turns raw palette RAM into g_pal, which others read
// through render_palette_cache, and a bank's version tells them when its colours changed. The
// drawing helpers and the PPM writer call through gl_funcs, so they need a current context.
PaletteCache g_pal;
}  // namespace

const PaletteCache* render_palette_cache() { return &g_pal; }

// The RAM holds red, green and blue in three planes, each plane bytes apart. The 128 banks of 256
// entries use 32768 bytes per plane, so a smaller spacing is refused and the cache stays as it
// was.
void render_palette_update(const uint8_t* ram, int plane) {
    if (!ram || plane < 32768) return;
    uint8_t bank[256][3];
    for (int b = 0; b < 128; b++) {
        for (int i = 0; i < 256; i++) {
            const int o = b * 256 + i;
            bank[i][0] = ram[o];
            bank[i][1] = ram[plane + o];
            bank[i][2] = ram[2 * plane + o];
        }
        // The version moves only on a real change, so an unchanged bank does not look stale to its
        // readers.
        if (memcmp(bank, g_pal.rgb[b], sizeof bank) != 0) {
            memcpy(g_pal.rgb[b], bank, sizeof bank);
            g_pal.version[b]++;
        }
    }
    g_pal.valid = 1;
}

int render_fog_density(const FogSample* f, int depth) {
    if (f->table) {
        // Depth 4660 gives entry 18; a table value of 40 with offset 10 then returns 205, where
        // 255 means no fog.
        int i = depth >> 8;
        i = i < 0 ? 0 : (i > 8191 ? 8191 : i);
        const int v = f->table[i] + f->table_offset;
        return v < 1 ? 255 : 255 - (v > 255 ? 255 : v);
    }
    return f->factor < 0 ? 255 : f->factor;
}

void render_layer_quad(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1) {
    GlFunctions& f = gl_funcs;
    f.glTexCoord2f(s0, t0);
    f.glVertex2f(x0, y0);
    f.glTexCoord2f(s1, t0);
    f.glVertex2f(x1, y0);
    f.glTexCoord2f(s1, t1);
    f.glVertex2f(x1, y1);
    f.glTexCoord2f(s0, t1);
    f.glVertex2f(x0, y1);
}
void render_draw_layer_hud_split(uint32_t texture) {
    GlFunctions& f = gl_funcs;
    f.glEnable(GL_TEXTURE_2D);
    f.glBindTexture(GL_TEXTURE_2D, texture);
    f.glColor4f(1, 1, 1, 1);
    f.glBegin(GL_QUADS);
    HudRun runs[kHudCellCols];
    for (int r = 0; r < kHudCellRows; r++) {
        const int n = render_hud_split_runs(r, runs);
        for (int i = 0; i < n; i++)
            render_layer_quad((float)runs[i].x0, (float)runs[i].y0, (float)runs[i].x1, (float)runs[i].y1, runs[i].s0,
                       runs[i].t0, runs[i].s1, runs[i].t1);
    }
    f.glEnd();
    f.glDisable(GL_TEXTURE_2D);
}

void render_picture_state(int w, int h, float left, float right) {
    GlFunctions& f = gl_funcs;
    f.glViewport(0, 0, w, h);
    f.glMatrixMode(GL_PROJECTION);
    f.glLoadIdentity();
    f.glOrtho(left, right, 480, 0, -1, 1);
    f.glMatrixMode(GL_MODELVIEW);
    f.glLoadIdentity();
    f.glDisable(GL_DEPTH_TEST);
    f.glDisable(GL_CULL_FACE);
    f.glDisable(GL_SCISSOR_TEST);
    f.glDisable(GL_BLEND);
    f.glEnable(GL_ALPHA_TEST);
    f.glAlphaFunc(GL_GREATER, 0.1f);
    f.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    f.glColorMask(1, 1, 1, 1);
}

bool render_write_ppm(const char* path, int w, int h) {
    if (!path || w <= 0 || h <= 0 || w > 16384 || h > 16384 || !gl_funcs.glReadPixels) return false;
    const size_t row = (size_t)w * 3;
    uint8_t* buf = (uint8_t*)malloc(row * (size_t)h);
    if (!buf) return false;
    // Rows must be packed tightly to fit buf: at width 5 the default alignment of 4 would write 16
    // bytes per row instead of 15.
    gl_funcs.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl_funcs.glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, buf);
    FILE* fp = fopen(path, "wb");
    if (!fp) {
        free(buf);
        return false;
    }
    bool ok = fprintf(fp, "P6\n%d %d\n255\n", w, h) > 0;
    // GL returns the bottom row first and PPM wants the top row first.
    for (int y = h - 1; y >= 0 && ok; y--) ok = fwrite(buf + (size_t)y * row, 1, row, fp) == row;
    ok = fclose(fp) == 0 && ok;
    free(buf);
    return ok;
}
