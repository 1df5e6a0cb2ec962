// The base board's frame draw, fog callback and text layers (the board-free pieces are in
// layer_draw.cpp, so other families link no base-board object).
#include "render/frame_draw.h"

#include <GL/gl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/core_main.h"
#include "core/m68k_memory.h"
#include "platform/env.h"
#include "render/atlas.h"
#include "render/gl_functions.h"
#include "render/render_target.h"
#include "render/render_target_internal.h"
#include "render/scene_walk.h"
#include "render/video_roms.h"
#include "render/widescreen.h"

namespace {

constexpr int kW = 640, kH = 480;

// Both ends are inclusive and are compared with a quad's pick number, so a range whose b is below
// a matches nothing.
struct SeamRange {
    long a, b;
};

// State kept between frames. It has static storage because the arrays take about 2.7 MB and the
// members without an initialiser rely on starting at zero. A -1, or -2 for texel_centre, marks a
// switch that has not been read yet.
struct FrameDraw {
    uint8_t colour[kW * kH * 4];
    uint8_t shadow[kW * kH * 4];
    uint8_t mask[kW * kH];
    uint32_t colour_tex, shadow_tex;
    uint8_t* colour_copy;
    uint8_t* shadow_copy;
    bool atlas_reset_done;
    int seamtest = -1;
    int texel_centre = -2;
    int no_text = -1, no_lut = -1;
    bool seamskip_read;
    SeamRange skip[32];
    int skip_count;
    int uploads;
} g;

// The game's own name of a render switch (read once by each caller).
const char* sw(const char* suffix) {
    // The buffer is shared by all callers: use the returned name before calling sw again, as the
    // next call overwrites it.
    static char name[48];
    return core_switch_name(name, sizeof name, suffix);
}

int seamtest() {
    if (g.seamtest < 0) g.seamtest = (int)env_decimal(sw("SEAMTEST"), 0);
    return g.seamtest;
}

// Parses a comma-separated list of pick numbers and ranges: "7,20-25" stores {7, 7} and {20, 25}.
// Parsing ends at the first item that has no number or after 32 entries, and what was stored up to
// then stays in force.
void read_seamskip() {
    // Set before the lookup, so an absent switch is not looked up again for each quad.
    g.seamskip_read = true;
    const char* s = core_switch_text("SEAMSKIP");
    while (s && *s && g.skip_count < 32) {
        char* end = nullptr;
        long a = strtol(s, &end, 10);
        if (end == s) break;
        long bnd = a;
        s = end;
        if (*s == '-') {
            bnd = strtol(s + 1, &end, 10);
            s = end;
        }
        g.skip[g.skip_count++] = {a, bnd};
        const char* comma = strchr(s, ',');
        if (!comma) break;
        s = comma + 1;
    }
}

bool seam_skipped(int pick) {
    if (!g.seamskip_read) read_seamskip();
    for (int i = 0; i < g.skip_count; i++)
        if (pick >= g.skip[i].a && pick <= g.skip[i].b) return true;
    return false;
}

uint16_t be16(const uint8_t* p) { return (uint16_t)(p[0] << 8 | p[1]); }

}  // namespace

int render_layer_upload_count() { return g.uploads; }
const uint8_t* render_text_colour_layer() { return g.colour; }
const uint8_t* render_text_shadow_layer() { return g.shadow; }
const uint8_t* render_hud_mask() { return g.mask; }

// Returns 0 for a quad without fog, otherwise fills the colour and factor. Each of the four tables
// holds 8192 entries and the depth wraps inside its table: table 2 with depth 0x2005 reads entry 2
// x 8192 + 5 = 16389. A stored 0 means no fog; above that the factor falls as the entry grows, so
// 55 gives 200.
int render_fog_cb(const RenderQuad* q, FogSample* out) {
    if (!q || (q->colour & 0x8000)) return 0;
    const BoardMemory* m = board_mem();
    const int t = q->fog_table & 3;
    const int d = m->czram[t * 8192 + (q->fog_depth & 0x1FFF)];
    if (d == 0) return 0;
    const int c = t & m->mixer[0x84 + t];
    out->r = m->mixer[0x100 + c];
    out->g = m->mixer[0x180 + c];
    out->b = m->mixer[0x200 + c];
    out->table = nullptr;
    out->factor = 255 - d;
    return 1;
}

// Hashes a quad number into a stable colour, so neighbouring numbers look different and a quad
// keeps its colour while its number stays the same. Each channel takes one byte of the hash and
// lands in 0.25 to 1.0 (255 / 340 + 0.25), which avoids near-black. The two multipliers are
// negatives of each other modulo 2^32, so in mode 4 id n gets the colour that pick n + 1 gets in
// the other modes.
int render_seamtest_colour_cb(const RenderQuad* q, float* r, float* gg, float* b, float* a) {
    uint32_t h = seamtest() == 4 ? (uint32_t)~(uint32_t)q->id * 0x61C8864Fu : (uint32_t)q->pick * 0x9E3779B1u;
    *r = (float)(h >> 24) / 340.0f + 0.25f;
    *gg = (float)((h >> 16) & 255) / 340.0f + 0.25f;
    *b = (float)((h >> 8) & 255) / 340.0f + 0.25f;
    *a = 1.0f;
    return 1;
}

void render_upload_layer_texture(uint32_t* texture, const uint8_t* rgba, uint8_t** copy) {
    const size_t bytes = (size_t)kW * kH * 4;
    // An unchanged layer costs one memcmp and no upload. If the copy could not be allocated this
    // test fails, and the layer is uploaded on each call.
    if (*texture && *copy && memcmp(*copy, rgba, bytes) == 0) return;
    if (!*copy) *copy = (uint8_t*)malloc(bytes);
    if (*copy) memcpy(*copy, rgba, bytes);
    GlFunctions& f = gl_funcs;
    g.uploads++;
    if (!*texture) {
        f.glGenTextures(1, texture);
        f.glBindTexture(GL_TEXTURE_2D, *texture);
        gl_texture_nearest_clamped();
        f.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    } else {
        f.glBindTexture(GL_TEXTURE_2D, *texture);
        f.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    }
}

void render_draw_layer_texture(uint32_t texture) {
    if (render_hud_shift()) {
        render_draw_layer_hud_split(texture);
        return;
    }
    GlFunctions& f = gl_funcs;
    f.glEnable(GL_TEXTURE_2D);
    f.glBindTexture(GL_TEXTURE_2D, texture);
    f.glColor4f(1, 1, 1, 1);
    f.glBegin(GL_QUADS);
    render_layer_quad(0, 0, 640, 480, 0, 0, 1, 1);
    f.glEnd();
    f.glDisable(GL_TEXTURE_2D);
}

// Walks the screen pixel by pixel through a wrapping 1024 x 1024 plane of 64 x 64 cells. A map
// entry holds the pattern number in bits 0-9, the x and y flips in bits 10 and 11 and the palette
// in bits 12-15. Each opaque pixel goes to either the shadow or the colour layer and is marked in
// the mask. The shadow layer starts white because it is multiplied into the picture, where white
// changes nothing.
void render_build_text_layers(bool* colour_used, bool* shadow_used) {
    const BoardMemory* m = board_mem();
    const SceneFrameState* st = render_scene_state();
    const int text_bank = st ? st->text_bank : 0;
    const bool shadow_on = st && st->shadow_on;
    memset(g.mask, 0, sizeof g.mask);
    memset(g.shadow, 255, sizeof g.shadow);
    const int xs = (int)be16(m->text_attr), ys = (int)(be16(m->text_attr + 2) & 0x3FF);
    const uint8_t* map = m->char_ram + kCharPatternBytes;
    const uint8_t* pal = m->palette;
    bool cu = false, su = false;
    for (int y = 0; y < kH; y++) {
        const int row = y + ys;
        for (int x = 0; x < kW; x++) {
            uint8_t* cp = &g.colour[(y * kW + x) * 4];
            // Only alpha is cleared. The colour bytes of a transparent pixel keep older values,
            // and the alpha test drops them when the layer is drawn.
            cp[3] = 0;
            // This can be negative; the arithmetic shift and the masks then wrap it, so -1 becomes
            // cell column 63, pixel 15.
            const int col = x + xs - 860;
            const int e = ((row >> 4) & 63) * 64 + ((col >> 4) & 63);
            const uint16_t ent = be16(map + 2 * e);
            int px = col & 15, py = row & 15;
            if (ent & 0x400) px = 15 - px;
            if (ent & 0x800) py = 15 - py;
            // A pattern is 16 rows of 8 bytes, two pixels per byte with the left one in the high
            // nibble. Pattern 5, row 3, pixel 6 is byte 640 + 24 + 3 = 667, high nibble.
            const uint32_t off = (uint32_t)(ent & 0x3FF) * 128u + (uint32_t)py * 8u + (uint32_t)(px >> 1);
            const uint8_t byte = m->char_ram[off];
            const int pix = (px & 1) ? (byte & 15) : (byte >> 4);
            if (pix == 15) continue;
            const int c = (ent >> 12) << 4 | pix;
            // These are pixels 12 to 14 of palette 15; pixel 15 was already skipped as
            // transparent. Without shadow_on they are drawn as ordinary colours.
            if (shadow_on && c >= 0xFC && c <= 0xFE) {
                uint8_t* sp = &g.shadow[(y * kW + x) * 4];
                const int k = c - 0xFC;
                sp[0] = m->mixer[8 + 3 * k];
                sp[1] = m->mixer[9 + 3 * k];
                sp[2] = m->mixer[10 + 3 * k];
                sp[3] = 255;
                su = true;
            } else {
                const int i = (c + text_bank * 256) & 0x7FFF;
                cp[0] = pal[i];
                cp[1] = pal[32768 + i];
                cp[2] = pal[65536 + i];
                cp[3] = 255;
                cu = true;
            }
            g.mask[y * kW + x] = 1;
        }
    }
    *colour_used = cu;
    *shadow_used = su;
}

// Applies the mixer gain first (0x100 is 1.0, clamped to 255) and then the gamma ROM, if there is
// one. With gain 0x180, input 100 becomes 384 x 100 / 256 = 150, which then indexes the ROM.
void render_build_final_lut(uint8_t* table) {
    const uint8_t* mx = board_mem()->mixer;
    const int gains[3] = {be16(mx + 0x11), be16(mx + 0x13), be16(mx + 0x15)};
    for (int c = 0; c < 3; c++) {
        const uint8_t* rom = render_gamma(c);
        const int f = gains[c];
        for (int j = 0; j < 256; j++) {
            int k = j;
            if (!(gains[0] == 0x100 && gains[1] == 0x100 && gains[2] == 0x100)) {
                // A gain above 1.0 treats input 0 as 1, so black is lifted too: gain 0x200 turns 0
                // into 2.
                const int jj = (j == 0 && f > 0x100) ? 1 : j;
                k = (f * jj) >> 8;
                if (k > 255) k = 255;
            }
            table[c * 256 + j] = rom ? rom[k] : (uint8_t)k;
        }
    }
}

// Draws one frame in a fixed order: per-frame setup, clear, quads, shadow layer, colour layer,
// colour table. It does nothing until the video ROMs are loaded. A non-zero seam test replaces the
// background with magenta and leaves the text out, so gaps between quads show up.
void render_draw_frame(int w, int h) {
    if (!render_video_roms_loaded()) return;
    GlFunctions& f = gl_funcs;
    if (!g.atlas_reset_done) {
        g.atlas_reset_done = true;
        atlas_reset();
    }
    float wl, wr;
    render_wide_margin_rule(w, h, &wl, &wr);
    render_wide_set_span(wl, wr);
    BoardMemory* m = board_mem();
    render_palette_update(m->palette, 32768);
    const SceneFrameState* st = render_scene_state();
    RenderList* list = render_list();
    render_hud_shift_setup(st && st->hud_detected);
    render_set_quad_shift_hook(render_hud_quad_shift_cb);
    render_hud_collect_viewports(list->quads, list->count, 0, true);

    render_picture_state(w, h, wl, wr);
    const int seam = seamtest();
    if (seam) {
        f.glClearColor(1, 0, 1, 0);
    } else {
        // Entry 255 of the background bank, read from three planes of 32768 bytes. The mask keeps
        // the index at or below 0x7FFF. The clear alpha of 0 lets text cover the bare background
        // completely.
        const int bg = ((st ? st->bg_bank : 0) & 0x7F) * 256 + 255;
        f.glClearColor(m->palette[bg] / 255.0f, m->palette[32768 + bg] / 255.0f, m->palette[65536 + bg] / 255.0f,
                       0.0f);
    }
    f.glClear(GL_COLOR_BUFFER_BIT);

    if (g.texel_centre == -2) g.texel_centre = (int)env_decimal(sw("TEXEL_CENTRE"), 1);
    QuadDrawParams p{};
    p.use_bri = 1;
    p.fog = 1;
    p.fog_lit = 1;
    p.seam_white = (seam == 1 || seam == 2) ? 1 : 0;
    p.alpha_marks = 1;
    p.texel_centre = g.texel_centre;
    p.fog_cb = render_fog_cb;
    // Modes 1 and 2 draw white quads, modes 3 and up use the hashed colours, and mode 2 also logs
    // quads larger than a quarter of the picture.
    p.override_cb = seam >= 3 ? render_seamtest_colour_cb : nullptr;

    gl_batch_begin();
    for (int i = 0; i < list->count; i++) {
        const RenderQuad* q = &list->quads[i];
        if (seam) {
            if (seam_skipped(q->pick)) continue;
            if (seam == 2 && q->nvtx > 0) {
                int x0, x1, y0, y1;
                render_quad_pixel_bounds(q, &x0, &x1, &y0, &y1);
                if ((long)(x1 - x0) * (long)(y1 - y0) > 76800)
                    printf("[SEAMBIG] pick %d direct %d x %d..%d y %d..%d zsort %06X uv %d..%d %d..%d\n", q->pick,
                           q->direct, x0, x1, y0, y1, q->zsort, q->u_min, q->u_max, q->v_min, q->v_max);
            }
        }
        // Lives for this iteration only, so render_draw_quad must be done with it when it returns.
        RenderQuad wide;
        if (render_widen_screen_quad(q, &wide)) q = &wide;
        render_draw_quad(q, &p);
    }
    // The text blends against the alpha the quads leave in the framebuffer, so the batch has to
    // end before the layers are drawn.
    gl_batch_end();

    bool cu = false, su = false;
    // Built even when the text is not drawn, since the HUD blob search needs the mask.
    render_build_text_layers(&cu, &su);
    if (render_hud_shift()) render_hud_find_blobs(g.mask);
    if (g.no_text < 0) g.no_text = env_flag(sw("NO_TEXT"), ENV_EXACT_ONE) ? 1 : 0;
    if (!g.no_text && !seam) {
        f.glEnable(GL_BLEND);
        if (su) {
            render_upload_layer_texture(&g.shadow_tex, g.shadow, &g.shadow_copy);
            f.glDisable(GL_ALPHA_TEST);
            f.glColorMask(1, 1, 1, 0);
            // Multiplies the picture by the layer. Alpha writes are off so that the colour layer
            // still finds the quads' alpha.
            f.glBlendFunc(GL_ZERO, GL_SRC_COLOR);
            render_draw_layer_texture(g.shadow_tex);
            f.glColorMask(1, 1, 1, 1);
            f.glEnable(GL_ALPHA_TEST);
        }
        if (cu) {
            render_upload_layer_texture(&g.colour_tex, g.colour, &g.colour_copy);
            f.glColorMask(1, 1, 1, 0);
            // Destination alpha decides who wins: 0 shows the text, 1 keeps the picture. The alpha
            // test must be on again here, or transparent texels would blend in as well.
            f.glBlendFunc(GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA);
            render_draw_layer_texture(g.colour_tex);
            f.glColorMask(1, 1, 1, 1);
        }
    }
    f.glDisable(GL_BLEND);
    f.glDisable(GL_ALPHA_TEST);

    if (g.no_lut < 0) g.no_lut = env_flag(sw("NO_LUT"), ENV_EXACT_ONE) ? 1 : 0;
    if (!g.no_lut) {
        uint8_t table[768];
        render_build_final_lut(table);
        // Runs last, so the gains and gamma apply to the text as well as the quads.
        gl_post_lut(table, w, h);
    }
}

// Textures and their copies are kept, so after a reset an unchanged layer still skips its upload
// and the count stays 0.
void render_frame_reset_for_tests() {
    g.atlas_reset_done = false;
    g.seamtest = -1;
    g.texel_centre = -2;
    g.no_text = g.no_lut = -1;
    g.seamskip_read = false;
    g.skip_count = 0;
    g.uploads = 0;
}
