// The enhanced board's picture compositor: polygons and sprite blocks merged by key,
// the fade, the cached text layer with its sprite holes, HUD split and margin strip, and
// the final colour tables.
#include "boards/enhanced/eb_compose.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "boards/enhanced/eb_mixer.h"
#include "boards/enhanced/eb_sprite.h"
#include "boards/enhanced/eb_text.h"
#include "boards/enhanced/eb_video_frame.h"
#include "platform/env.h"
#include "render/atlas.h"
#include "render/frame_draw.h"
#include "render/gl_functions.h"
#include "render/quad_draw.h"
#include "render/render_list.h"
#include "render/render_target.h"
#include "render/video_roms.h"
#include "render/widescreen.h"

namespace {
constexpr unsigned kTexture2d = 0x0DE1, kRgba = 0x1908, kUnsignedByte = 0x1401;
constexpr unsigned kMinFilter = 0x2801, kMagFilter = 0x2800, kNearest = 0x2600;
constexpr unsigned kWrapS = 0x2802, kWrapT = 0x2803, kClampToEdge = 0x812F;
EbVideoTextures s_textures;
// The 4:3 span holds until the first picture sets its own.
float s_left = 0.0f, s_right = 640.0f;
}  // namespace

void eb_video_set_picture_edges(float left, float right) {
    s_left = left;
    s_right = right;
}
float eb_video_left_edge() { return s_left; }
float eb_video_right_edge() { return s_right; }

EbVideoTextures* eb_video_textures() { return &s_textures; }

// The storage starts with undefined contents, so a caller must upload pixels before drawing.
// Layers fill all of it; a sprite block uses only the corner at texture coordinate 0,0.
void eb_video_make_texture(uint32_t* name) {
    const GlFunctions& f = gl_funcs;
    unsigned t = 0;
    f.glGenTextures(1, &t);
    f.glBindTexture(kTexture2d, t);
    f.glTexParameteri(kTexture2d, kMinFilter, kNearest);
    f.glTexParameteri(kTexture2d, kMagFilter, kNearest);
    f.glTexParameteri(kTexture2d, kWrapS, kClampToEdge);
    f.glTexParameteri(kTexture2d, kWrapT, kClampToEdge);
    f.glTexImage2D(kTexture2d, 0, kRgba, 640, 480, 0, kRgba, kUnsignedByte, nullptr);
    *name = t;
}

namespace {
constexpr unsigned kQuads = 0x0007, kBlend = 0x0BE2, kAlphaTest = 0x0BC0;
constexpr unsigned kSrcAlpha = 0x0302, kOneMinusSrcAlpha = 0x0303, kColorBufferBit = 0x4000;
constexpr int kW = 640, kH = 480, kPixels = kW * kH;
constexpr size_t kRgbaBytes = (size_t)kPixels * 4;

// The one set of working state, kept between pictures. Buffers are made on first use and then
// kept; a negative switch value means the environment has not been read yet.
struct Compose {
    bool atlas_reset_done;
    uint8_t* sprite_buf;
    // 1 where a priority sprite block left a visible pixel in this picture; the text gets a hole
    // there.
    uint8_t* prio_mask;      // kPixels
    uint8_t* prio_last;      // mask at the last text upload
    bool prio_dirty;
    // Whether the text texture now holds an image with sprite holes cut into it.
    bool prio_last_in_force;
    uint8_t* raster;
    // Raster pixels with non-zero alpha; at 0 the layer is not drawn.
    int raster_pixels;
    uint64_t key;
    bool key_valid;
    bool text_fresh;          // rasterised anew, not uploaded yet
    // With the split on, the shade is drawn across the picture unmoved and the rest goes over it
    // with the HUD shift.
    uint8_t* shade_layer;
    uint8_t* rest_layer;
    uint8_t* masked;
    bool split_active;
    int last_split = -1;      // split choice of the last upload
    uint8_t* solid;           // kPixels each
    uint8_t* dilated;
    uint8_t* tmp;
    int mixlog = -1, texel_centre = -2, txtedge = -1;
    EbComposeCounters counters;
} c;

// Allocates zeroed memory on the first call and does nothing later, so each pointer must always be
// passed with the same n. After a failure the pointer stays null and the next call tries again.
template <typename T>
bool alloc_once(T** p, size_t n) {
    if (!*p) *p = (T*)calloc(n, sizeof(T));
    return *p != nullptr;
}

// FNV-1a with the 64-bit prime, taking eight bytes a step (a byte a step for the tail):
// the text copy and palette are 224 KB a frame.
struct Fnv {
    uint64_t h = 0xCBF29CE484222325ull;
    // Twelve bytes take one 8-byte step and four single ones. Words are read in the machine's byte
    // order and the grouping affects the result, so a key is only good for comparison within one
    // run.
    void add(const void* data, size_t n) {
        const uint8_t* p = (const uint8_t*)data;
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            memcpy(&w, p + i, 8);
            h = (h ^ w) * 0x100000001B3ull;
        }
        for (; i < n; i++) h = (h ^ p[i]) * 0x100000001B3ull;
    }
    void byte(uint8_t b) { add(&b, 1); }
};

// Everything that can change the raster has to go into this key; an input left out would leave old
// text on the screen until something else changed.
uint64_t text_key(const EbMixerState* m) {
    const EbTextState* ts = eb_video_text_state();
    Fnv f;
    f.add(ts->text, kEbTextCopyBytes);
    f.add(ts->pal, 0x18000);
    f.add(ts->tmattr, 16);
    f.add(m->colour_factor, 3);
    f.add(m->colour_table, 768);
    f.byte(m->flags);
    const uint8_t regs[5] = {m->text_bank, m->text_level, m->text_range_low, m->text_range_high, m->text_pen};
    f.add(regs, 5);  // mix 0x1B, 0x15, 0x12, 0x13, 0x14
    f.add(&m->spot_intensity, 4);
    int in_force = 0;
    const uint16_t* spot = eb_video_spot(&in_force);
    f.byte((uint8_t)in_force);
    // The spot table counts only while it is in force, so writes to an idle table do not cause a
    // new raster.
    if (in_force == 1) f.add(spot, 4096);
    // Reduced to 0 or 1. With bit 1 of the flags clear, or an amount of 0, changes of the fade
    // colour leave the key alone.
    const uint8_t fade_layers = (m->flags & 2) && m->fade_amount != 0;
    f.byte(fade_layers);
    if (fade_layers) {
        f.add(m->fade_colour, 3);
        f.byte(m->fade_amount);
    }
    return f.h;
}

bool is_shade(const uint8_t* p) { return eb_text_is_shade(p); }
bool is_solid(const uint8_t* p) { return p[3] != 0 && !is_shade(p); }

// Shade and rest layers of the raster, and the shade filled in under solid pixels.
void split_analysis() {
    const EbVideoLayout* lay = eb_video_layout();
    // Cleared first, so each early return leaves the layer to be drawn in one piece.
    c.split_active = false;
    if (!lay || !lay->hud_signatures) return;
    if (!alloc_once(&c.solid, kPixels) || !alloc_once(&c.dilated, kPixels) || !alloc_once(&c.tmp, kPixels)) return;
    const uint8_t* r = c.raster;
    long shade = 0;
    for (int i = 0; i < kPixels; i++) {
        c.solid[i] = is_solid(r + 4 * i) ? 1 : 0;
        shade += is_shade(r + 4 * i);
    }
    // Runs before the shade threshold is tested, so the blob search also sees layers that end up
    // unsplit.
    render_hud_find_blobs(c.solid);
    // 38400 is one eighth of the 307200 pixels; exactly that many is still not enough.
    c.split_active = shade > 38400;
    if (!c.split_active) return;
    if (!alloc_once(&c.shade_layer, kRgbaBytes) || !alloc_once(&c.rest_layer, kRgbaBytes)) {
        c.split_active = false;
        return;
    }
    // Each pixel goes to one layer and leaves four zero bytes in the other, so the two drawn on
    // top of each other give the raster again.
    for (int i = 0; i < kPixels; i++) {
        const bool sh = is_shade(r + 4 * i);
        memcpy(c.shade_layer + 4 * i, sh ? r + 4 * i : (const uint8_t*)"\0\0\0\0", 4);
        memcpy(c.rest_layer + 4 * i, sh ? (const uint8_t*)"\0\0\0\0" : r + 4 * i, 4);
    }
    // 7 x 7 dilation of the solid mask: horizontal pass into tmp, vertical into dilated.
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            // The search stops at the first solid pixel within three columns, and columns outside
            // the picture count as empty. A lone solid pixel at x 10 marks x 7 to 13.
            uint8_t v = 0;
            for (int k = -3; k <= 3 && !v; k++) {
                const int xx = x + k;
                if (xx >= 0 && xx < kW) v = c.solid[y * kW + xx];
            }
            c.tmp[y * kW + x] = v;
        }
    // Working on tmp instead of the solid mask turns the two passes of seven into a full 7 x 7
    // square.
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            uint8_t v = 0;
            for (int k = -3; k <= 3 && !v; k++) {
                const int yy = y + k;
                if (yy >= 0 && yy < kH) v = c.tmp[yy * kW + x];
            }
            c.dilated[y * kW + x] = v;
        }
    for (int y = 0; y < kH; y++) {
        const uint8_t* row = r + (size_t)y * kW * 4;
        const uint8_t* solid = c.solid + y * kW;
        const uint8_t* dil = c.dilated + y * kW;
        for (int x = 0; x < kW; x++) {
            if (!solid[x]) continue;
            int from = -1;
            // Takes the nearest shade pixel in the row, up to 48 away, and the left one at equal
            // distance: for x 100 with shade at 97 and 103, k = 3 picks 97.
            for (int k = 1; k <= 48 && from < 0; k++) {
                if (x - k >= 0 && is_shade(row + 4 * (x - k))) from = x - k;
                else if (x + k < kW && is_shade(row + 4 * (x + k))) from = x + k;
            }
            if (from < 0) {
                // Steps over the solid run, then over shade that lies within the dilated edge of
                // solid pixels, and returns the first shade pixel beyond. It gives -1 when it
                // meets a clear pixel or the end of the row.
                auto walk = [&](int start, int step) {
                    int p = start;
                    while (p >= 0 && p < kW && solid[p]) p += step;
                    while (p >= 0 && p < kW && is_shade(row + 4 * p) && dil[p]) p += step;
                    return (p >= 0 && p < kW && is_shade(row + 4 * p)) ? p : -1;
                };
                const int l = walk(x - 1, -1);
                const int rr = x < kW - 1 ? walk(x + 1, 1) : -1;
                // Shade is needed on both sides, otherwise the pixel counts as lying outside the
                // shade. From x 300, with finds at 240 and 350, the right one wins at 50 against
                // 60.
                if (l >= 0 && rr >= 0) from = (x - l <= rr - x) ? l : rr;
            }
            // The source is the raster, not the layer being filled, so a filled pixel never feeds
            // another. With no source found the pixel stays transparent.
            if (from >= 0) memcpy(c.shade_layer + ((size_t)y * kW + x) * 4, row + 4 * from, 4);
        }
    }
}

// ENG_TXTEDGE names the one frame to print. It is read once, and unset, 0 or text that is not a
// number turns the log off, so frame 0 cannot be chosen.
void text_edge_log() {
    if (c.txtedge < 0) {
        const char* v = getenv("ENG_TXTEDGE");
        c.txtedge = v ? atoi(v) : 0;
    }
    if (c.txtedge == 0 || (uint32_t)c.txtedge != eb_video_frame_number()) return;
    const uint8_t* r = c.raster;
    for (int y = 0; y < kH; y += 40) {
        const uint8_t* a = r + ((size_t)y * kW) * 4;
        const uint8_t* m = r + ((size_t)y * kW + 320) * 4;
        const uint8_t* b = r + ((size_t)y * kW + 639) * 4;
        printf("[TXTEDGE] y %3d  left %3d %3d %3d a%3d   mid %3d %3d %3d a%3d   right %3d %3d %3d a%3d\n", y, a[0],
               a[1], a[2], a[3], m[0], m[1], m[2], m[3], b[0], b[1], b[2], b[3]);
    }
    long opaque = 0, translucent = 0;
    for (int y = 0; y < kH; y++)
        for (int x : {0, 639}) {
            const uint8_t al = r[((size_t)y * kW + x) * 4 + 3];
            opaque += al == 255;
            translucent += al >= 1 && al <= 254;
        }
    // 960 is the two edge columns, x 0 and 639, times 480 lines.
    printf("[TXTEDGE] edge columns: %ld opaque, %ld translucent of %d\n", opaque, translucent, 960);
}

// s1 and t1 give the part of the texture in use. The first uploaded row lands on the y0 edge.
void textured_quad(const GlFunctions& f, float x0, float y0, float x1, float y1, float s1, float t1) {
    f.glBegin(kQuads);
    f.glTexCoord2f(0, 0);
    f.glVertex2f(x0, y0);
    f.glTexCoord2f(s1, 0);
    f.glVertex2f(x1, y0);
    f.glTexCoord2f(s1, t1);
    f.glVertex2f(x1, y1);
    f.glTexCoord2f(0, t1);
    f.glVertex2f(x0, y1);
    f.glEnd();
}

void upload(const GlFunctions& f, uint32_t* tex, const uint8_t* rgba) {
    if (!*tex) eb_video_make_texture(tex);
    f.glBindTexture(kTexture2d, *tex);
    f.glTexSubImage2D(kTexture2d, 0, 0, 0, kW, kH, kRgba, kUnsignedByte, rgba);
}

// Interrupts the quad batch to draw with immediate calls. Both ways out rebind the batch arrays,
// because eb_video_compose() goes on to draw more quads.
void draw_sprite_block(const GlFunctions& f, const EbSpriteBlock* b) {
    gl_batch_end();
    // The buffer and the texture hold one 640 x 480 picture, so an empty or larger block is
    // dropped.
    if (!alloc_once(&c.sprite_buf, kRgbaBytes) || b->width <= 0 || b->height <= 0 || b->width > kW ||
        b->height > kH) {
        gl_batch_rebind_arrays();
        return;
    }
    eb_spr_raster_block(eb_video_sprite_state(), eb_mix_live(), b, c.sprite_buf, 1);
    // Marks the block's visible pixels for draw_text_layer(). The buffer is packed at b->width
    // pixels a row, while the mask has 640, and parts outside the picture are skipped.
    if (b->prio && alloc_once(&c.prio_mask, kPixels)) {
        for (int row = 0; row < b->height; row++) {
            const int y = b->y + row;
            if (y < 0 || y >= kH) continue;
            for (int col = 0; col < b->width; col++) {
                const int x = b->x + col;
                if (x >= 0 && x < kW && c.sprite_buf[((size_t)row * b->width + col) * 4 + 3])
                    c.prio_mask[y * kW + x] = 1;
            }
        }
        c.prio_dirty = true;
    }
    EbVideoTextures* t = eb_video_textures();
    if (!t->sprite) eb_video_make_texture(&t->sprite);
    f.glBindTexture(kTexture2d, t->sprite);
    f.glTexSubImage2D(kTexture2d, 0, 0, 0, b->width, b->height, kRgba, kUnsignedByte, c.sprite_buf);
    f.glEnable(kTexture2d);
    f.glDisable(kAlphaTest);
    f.glEnable(kBlend);
    f.glBlendFunc(kSrcAlpha, kOneMinusSrcAlpha);
    f.glColor4f(1, 1, 1, 1);
    // A block whose low 21 key bits are within the layout's limit belongs to the HUD. It moves as
    // one piece by the shift at its centre: x 600 and width 32 ask for the shift at 616.
    float d = 0;
    const EbVideoLayout* lay = eb_video_layout();
    if (render_hud_shift() && lay && (b->key & 0x1FFFFF) <= lay->hud_sprite_key_limit)
        d = (float)render_hud_shift_for_x(b->x + b->width * 0.5);
    const float x0 = (float)b->x + d, y0 = (float)b->y;
    // Only the uploaded corner is sampled: a block 64 wide ends at texture coordinate 0.1.
    textured_quad(f, x0, y0, x0 + (float)b->width, y0 + (float)b->height, b->width / 640.0f, b->height / 480.0f);
    f.glDisable(kBlend);
    f.glEnable(kAlphaTest);
    f.glDisable(kTexture2d);
    gl_batch_rebind_arrays();
}

void draw_text_layer(const GlFunctions& f) {
    // A return of 0 means either unchanged or no memory; key_valid tells them apart, since it is
    // set only once a raster exists.
    if (!eb_compose_text_prepare() && !c.key_valid) return;
    text_edge_log();
    if (c.raster_pixels == 0) return;
    EbVideoTextures* t = eb_video_textures();
    const bool split = c.split_active && render_hud_shift() != 0;
    const bool in_force = c.prio_dirty;  // a priority sprite was drawn this frame
    // The change of in_force matters both ways: the first picture with a priority sprite needs
    // holes, and the first one without must get the full text back.
    bool need = c.text_fresh || !t->text || in_force != c.prio_last_in_force || (int)split != c.last_split;
    // With sprites in force on both pictures, the holes may still have moved. The full mask
    // compare runs only when nothing else has asked for an upload.
    if (!need && in_force && c.prio_last && memcmp(c.prio_mask, c.prio_last, kPixels) != 0) need = true;
    if (!t->text) eb_video_make_texture(&t->text);
    if (need) {
        const uint8_t* layer = split ? c.rest_layer : c.raster;
        const uint8_t* image = layer;
        if (in_force && alloc_once(&c.masked, kRgbaBytes)) {
            memcpy(c.masked, layer, kRgbaBytes);
            // Zero alpha is enough for a hole, as blending then leaves the picture beneath as it
            // was.
            for (int i = 0; i < kPixels; i++)
                if (c.prio_mask[i]) c.masked[4 * i + 3] = 0;
            image = c.masked;
        }
        upload(f, &t->text, image);
        if (split) upload(f, &t->shade, c.shade_layer);
        c.counters.text_uploads++;
        if (in_force && alloc_once(&c.prio_last, kPixels)) memcpy(c.prio_last, c.prio_mask, kPixels);
        c.prio_last_in_force = in_force;
        c.last_split = split;
        c.text_fresh = false;
    }
    f.glEnable(kTexture2d);
    f.glDisable(kAlphaTest);
    f.glEnable(kBlend);
    f.glBlendFunc(kSrcAlpha, kOneMinusSrcAlpha);
    f.glColor4f(1, 1, 1, 1);
    // Without a shift the layer is one plain quad. With a shift but no split the whole raster goes
    // through the HUD split; with both, the shade goes down first, then the extension, and the
    // text on top.
    if (!render_hud_shift()) {
        f.glBindTexture(kTexture2d, t->text);
        textured_quad(f, 0, 0, 640, 480, 1, 1);
        eb_text_extend();
    } else if (!split) {
        render_draw_layer_hud_split(t->text);
        eb_text_extend();
    } else {
        f.glBindTexture(kTexture2d, t->shade);
        textured_quad(f, 0, 0, 640, 480, 1, 1);
        eb_text_extend();
        render_draw_layer_hud_split(t->text);
    }
    f.glDisable(kBlend);
    f.glEnable(kAlphaTest);
    f.glDisable(kTexture2d);
}
}  // namespace

const EbComposeCounters* eb_compose_counters() { return &c.counters; }

// The key is checked first and the raster made only on a change. The split and the edge scan both
// read the new raster, so they follow it.
int eb_compose_text_prepare() {
    if (!alloc_once(&c.raster, kRgbaBytes)) return 0;
    const EbMixerState* m = eb_mix_live();
    const uint64_t key = text_key(m);
    // text_fresh is left alone here, so a raster that was made but never uploaded is still waiting
    // for its upload.
    if (c.key_valid && key == c.key) return 0;
    eb_text_raster(eb_video_text_state(), m, c.raster, 0);
    c.counters.text_rasters++;
    int n = 0;
    for (int i = 0; i < kPixels; i++) n += c.raster[4 * i + 3] != 0;
    c.raster_pixels = n;
    c.key = key;
    c.key_valid = true;
    c.text_fresh = true;
    split_analysis();
    eb_text_scan_edges(c.raster);
    return 1;
}

// Draws from back to front: background, quads and blocks, fade, text, then the colour tables. The
// edges and the HUD shift are set before any drawing because the later steps read them.
void eb_video_compose(int w, int h) {
    if (!eb_video_has_point_data()) return;
    const GlFunctions& f = gl_funcs;
    if (!c.atlas_reset_done) {
        c.atlas_reset_done = true;
        atlas_reset();
    }
    atlas_opaque = 1;
    // The mask is cleared only after a picture that used it; prio_dirty is set only once the mask
    // is allocated, so the pointer is good here.
    if (c.prio_dirty) {
        memset(c.prio_mask, 0, kPixels);
        c.prio_dirty = false;
    }
    const double ratio = (double)w / h;
    float left = 0.0f, right = 640.0f;
    // The limit lies 0.001 above 4:3, so sizes that miss it by rounding, and narrower ones, keep 0
    // to 640. At 1920 x 1080 the height of 480 gives a width of 853.3, so the span runs from
    // -106.7 to 746.7.
    if (ratio > 1.3343333333333331) {
        const double sp = (ratio * 480 - 640) * 0.5;
        left = (float)-sp;
        right = (float)(640 + sp);
    }
    eb_video_set_picture_edges(left, right);
    render_wide_set_span(left, right);

    int nq = 0, nb = 0;
    const RenderQuad* quads = eb_video_quads(&nq);
    const EbSpriteBlock* blocks = eb_video_blocks(&nb);
    const EbVideoLayout* lay = eb_video_layout();
    render_hud_shift_setup(eb_video_hud_detected() != 0);
    render_set_quad_shift_hook(render_hud_quad_shift_cb);
    render_hud_collect_viewports(quads, nq, lay ? lay->hud_band : -1, lay ? lay->depth0_rule != 0 : false);

    render_picture_state(w, h, left, right);
    f.glDisable(kTexture2d);

    // Without a valid mixer state the background colour is still used, but fog, fade and colour
    // tables are left out.
    const int valid = eb_mix_valid();
    const EbMixerState* m = eb_mix_live();
    if (c.mixlog < 0) c.mixlog = env_flag("ENG_MIXLOG", ENV_IS_SET) ? 1 : 0;
    if (c.mixlog)
        printf("[MIX] bg %02X%02X%02X fade %02X%02X%02X x%02X flags %02X quads %d sprites %d\n", m->background[0],
               m->background[1], m->background[2], m->fade_colour[0], m->fade_colour[1], m->fade_colour[2],
               m->fade_amount, m->flags, nq, nb);
    f.glClearColor(m->background[0] / 255.0f, m->background[1] / 255.0f, m->background[2] / 255.0f, 1.0f);
    f.glClear(kColorBufferBit);

    if (c.texel_centre == -2) c.texel_centre = (int)env_decimal("ENG_TEXEL_CENTRE", 1);
    QuadDrawParams p{};
    p.use_bri = 1;
    p.fog = valid ? 1 : 0;
    p.fog_lit = 0;
    p.seam_white = 0;
    p.alpha_marks = 0;
    p.texel_centre = c.texel_centre;
    p.fog_cb = eb_render_cz_hook;
    p.colour_cb = eb_render_fade_hook;
    p.wide_backdrop = 1;
    p.override_cb = nullptr;
    p.use_depth = 0;
    p.depth_cb = nullptr;

    gl_batch_begin();
    int qi = 0, bi = 0;
    // Merges two lists, larger key first, which needs both sorted from high to low. On a tie the
    // block is drawn first and the quad covers it. Blocks 500, 200 and quads 300, 200 come out as
    // block 500, quad 300, block 200, quad 200.
    while (qi < nq || bi < nb) {
        if (bi < nb && (qi >= nq || (uint32_t)blocks[bi].key >= (quads[qi].zsort & 0xFFFFFF)))
            draw_sprite_block(f, &blocks[bi++]);
        else
            render_draw_quad(&quads[qi++], &p);
    }
    gl_batch_end();

    // Bit 0 of the flags fades the quads and sprites, margins included. The amount maps to (n + 1)
    // / 256, so 127 is half and 255 covers fully, and 0 is skipped because it would still tint by
    // 1/256. The text is drawn later and takes its own fade in the raster, under bit 1.
    if (valid && (m->flags & 1) && m->fade_amount) {
        f.glDisable(kTexture2d);
        f.glDisable(kAlphaTest);
        f.glEnable(kBlend);
        f.glBlendFunc(kSrcAlpha, kOneMinusSrcAlpha);
        f.glColor4f(m->fade_colour[0] / 255.0f, m->fade_colour[1] / 255.0f, m->fade_colour[2] / 255.0f,
                    (m->fade_amount + 1) / 256.0f);
        f.glBegin(kQuads);
        f.glVertex2f(left, 0);
        f.glVertex2f(right, 0);
        f.glVertex2f(right, 480);
        f.glVertex2f(left, 480);
        f.glEnd();
        f.glDisable(kBlend);
        f.glEnable(kAlphaTest);
    }

    if (!eb_video_no_text() && eb_video_text_state()->enabled) draw_text_layer(f);

    // Last, so that the tables also apply to the text and the fade.
    if (valid && m->colour_table_on) gl_post_lut(&m->colour_table[0][0], w, h);
}

// Only the switches are forgotten, to be read again at their next use; buffers, the text key and
// the counters stay.
void eb_compose_reset_for_tests() {
    c.mixlog = -1;
    c.texel_centre = -2;
    c.txtedge = -1;
}
