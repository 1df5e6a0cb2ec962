// Quad drawing and the GL batcher.
#include "render/quad_draw.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/env.h"
#include "render/atlas.h"
#include "render/clip.h"
#include "render/frame_draw.h"
#include "render/gl_functions.h"
#include "render/widescreen.h"

// Turns quads into clipped, coloured and fogged polygons and draws them through GL in batches that
// share one state. render_draw_quad_gl fills the stage in b and a zeroed BatchKey, then
// gl_batch_add appends the polygon as triangles, flushing first when the key differs from the open
// one. A pass runs gl_batch_begin, the quads, then gl_batch_end, with the GL context current
// throughout. The atlas can also force a flush through the hook that gl_batch_begin installs.
// Everything lives in one unlocked global, so calls must not overlap.
BatchStats gl_batch_stats;
int render_timing = 0;
double render_bake_seconds = 0, render_clip_seconds = 0, render_gl_seconds = 0;
int render_draw_calls = 0, render_texture_binds = 0;

namespace {

// The vertices waiting to be drawn, the state they need and what is known of GL's own state. The
// first count entries of the arrays are pending.
struct Batcher {
    float pos[kBatchMaxVerts * 2];
    float col[kBatchMaxVerts * 4];
    float tc[kBatchMaxVerts * 4];
    float* pos3;  // depth-tested positions, made at first use
    BatchVertex stage[kBatchStageMax];
    BatchKey key;
    // True while key describes the state applied to GL. When false, the next polygon applies its
    // key even if it equals the old one.
    bool open;
    int count;
    int depth_state = -1;  // last applied depth test, -1 none yet
    int fog_unit = -1;     // -1 not known, 0 absent, 1 present
    int fog_active;        // fog mode set on the units
    uint32_t fog_tex;
    // Viewport x, y, width and height as read in gl_batch_begin; scissor boxes are computed from
    // it.
    int vp[4];
    // -1 until the first polygon reads the setting; 1 draws each polygon on its own.
    int nobatch = -1;
    int backdrop = -1;
    bool hook_set;
    bool report_registered;
    int (*shift_hook)(const RenderQuad*);
};
Batcher b;

GlFunctions& gl() { return gl_funcs; }

void active_texture(unsigned unit) {
    if (gl().glActiveTextureBatch) gl().glActiveTextureBatch(unit);
}

// The pointers refer to the fixed arrays in b, so they stay valid while vertices are added and
// need setting again only after other code has changed them.
void point_arrays() {
    GlFunctions& f = gl();
    f.glEnableClientState(GL_VERTEX_ARRAY);
    f.glEnableClientState(GL_COLOR_ARRAY);
    f.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    f.glVertexPointer(2, GL_FLOAT, 0, b.pos);
    f.glColorPointer(4, GL_FLOAT, 0, b.col);
    f.glTexCoordPointer(4, GL_FLOAT, 0, b.tc);
}

// GL_RGB_SCALE takes effect only in combine mode, so scale 0 stands for plain modulation without
// any scaling.
void env_scale(float scale) {
    GlFunctions& f = gl();
    if (scale != 0.0f) {
        f.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        f.glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
        f.glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, scale);
    } else {
        f.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
}

// Texture-environment settings of the bound unit, applied in order.
struct EnvSetting {
    int name, value;
};

template <size_t N>
void tex_env(const EnvSetting (&list)[N]) {
    for (const EnvSetting& e : list) gl().glTexEnvi(GL_TEXTURE_ENV, e.name, e.value);
}

// Unit 0's colour sources as the lit fog mode leaves them moved.
const EnvSetting kUnit0Colour[] = {{GL_SOURCE0_RGB, GL_TEXTURE},
                                   {GL_SOURCE1_RGB, GL_PRIMARY_COLOR},
                                   {GL_OPERAND0_RGB, GL_SRC_COLOR},
                                   {GL_OPERAND1_RGB, GL_SRC_COLOR}};
const EnvSetting kUnit0Alpha[] = {
    {GL_COMBINE_ALPHA, GL_MODULATE}, {GL_SOURCE0_ALPHA, GL_TEXTURE}, {GL_SOURCE1_ALPHA, GL_PRIMARY_COLOR}};
// Lit fog, unit 1: the fogged texel modulated by the vertex colour, its alpha kept.
const EnvSetting kUnit1LitFog[] = {{GL_TEXTURE_ENV_MODE, GL_COMBINE}, {GL_COMBINE_RGB, GL_MODULATE},
                                   {GL_SOURCE0_RGB, GL_PREVIOUS},     {GL_OPERAND0_RGB, GL_SRC_COLOR},
                                   {GL_SOURCE1_RGB, GL_PRIMARY_COLOR}, {GL_OPERAND1_RGB, GL_SRC_COLOR},
                                   {GL_COMBINE_ALPHA, GL_REPLACE},    {GL_SOURCE0_ALPHA, GL_PREVIOUS}};
// Unlit fog, unit 0: the texel's own alpha.
const EnvSetting kUnit0TexelAlpha[] = {{GL_COMBINE_ALPHA, GL_REPLACE}, {GL_SOURCE0_ALPHA, GL_TEXTURE}};

// Undoes whichever fog mode is active and leaves unit 0 selected. Only lit fog (mode 1) moves unit
// 0's colour sources, while both modes change its alpha. The environment mode and scale of unit 0
// are left for the caller to set, as env_scale does.
void fog_off() {
    if (!b.fog_active) return;
    GlFunctions& f = gl();
    active_texture(GL_TEXTURE1);
    f.glDisable(GL_TEXTURE_2D);
    f.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    active_texture(GL_TEXTURE0);
    if (b.fog_active == 1) tex_env(kUnit0Colour);
    tex_env(kUnit0Alpha);
    b.fog_active = 0;
}

// Pending vertices are neither drawn nor dropped here, so call gl_batch_flush first where some may
// be waiting.
void close_batch() { b.open = false; }

// The bound unit mixes its source toward the fog colour by the primary colour's alpha.
void combine_toward_fog(GlFunctions& f, unsigned source, const float* colour) {
    // Interpolation gives source * a + fog * (1 - a), where a is the vertex alpha carrying the
    // visibility. At a = 0.75 the result is three quarters source and one quarter fog colour.
    const EnvSetting mix[] = {{GL_TEXTURE_ENV_MODE, GL_COMBINE}, {GL_COMBINE_RGB, GL_INTERPOLATE},
                              {GL_SOURCE0_RGB, (int)source},     {GL_OPERAND0_RGB, GL_SRC_COLOR},
                              {GL_SOURCE1_RGB, GL_CONSTANT},     {GL_OPERAND1_RGB, GL_SRC_COLOR},
                              {GL_SOURCE2_RGB, GL_PRIMARY_COLOR}, {GL_OPERAND2_RGB, GL_SRC_ALPHA},
                              {GL_COMBINE_ALPHA, GL_REPLACE},    {GL_SOURCE0_ALPHA, (int)source}};
    tex_env(mix);
    // The mix must stay unscaled: a scale of 4 left on this unit would brighten the fog colour
    // too.
    f.glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, 1.0f);
    const float c[4] = {colour[0], colour[1], colour[2], 1.0f};
    f.glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, c);
}

double now_s() { return render_timing ? gl_perf_seconds() : 0.0; }

}  // namespace

// Returns 0 while timing is off, so a difference between two readings means something only if
// render_timing stayed on.
double gl_perf_seconds() {
    if (!render_timing) return 0.0;
    return (double)clock_now_ns() * 1e-9;
}

// The hook's result is added, in picture pixels, to a quad's x positions and to any clip narrower
// than the full picture. Null means no shift.
void render_set_quad_shift_hook(int (*hook)(const RenderQuad*)) { b.shift_hook = hook; }
// The caller writes its vertices here and then calls gl_batch_add, which copies them out.
// render_draw_quad_gl overwrites the same storage.
BatchVertex* gl_batch_stage() { return b.stage; }
int gl_batch_fog_unit() { return b.fog_unit; }

// Mode 0 is no fog, 1 is lit and 2 is unlit. Unit 0 must be selected on entry, and it is selected
// again on return.
void gl_batch_set_fog_env(int mode, const float* colour, float scale) {
    GlFunctions& f = gl();
    if (mode == 0) {
        fog_off();
        env_scale(scale);
        return;
    }
    // Going straight from lit to unlit would leave unit 0 modulating by the fog constant instead
    // of the vertex colour.
    if (b.fog_active && b.fog_active != mode) fog_off();
    // Lit fog mixes on unit 0 and lights on unit 1; unlit fog the other way round.
    if (mode == 1) {
        combine_toward_fog(f, GL_TEXTURE, colour);
    } else {
        env_scale(scale);
        // Vertex alpha holds the visibility here, so it must not multiply the texel's alpha, or
        // dense fog would make the alpha test reject pixels.
        tex_env(kUnit0TexelAlpha);
    }
    active_texture(GL_TEXTURE1);
    f.glEnable(GL_TEXTURE_2D);
    // A unit's environment runs only with texturing enabled and a usable texture bound. Neither
    // fog setup takes a source from this texture, so its content does not show.
    f.glBindTexture(GL_TEXTURE_2D, b.fog_tex);
    if (mode == 1) {
        tex_env(kUnit1LitFog);
        // Scaling comes after the mix in lit fog, so the fog colour is lit together with the
        // texel.
        f.glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, scale);
    } else {
        combine_toward_fog(f, GL_PREVIOUS, colour);
    }
    active_texture(GL_TEXTURE0);
    b.fog_active = mode;
}

// Draws what is pending but leaves the batch open, so polygons with the same key can follow
// without setting the state again.
void gl_batch_flush() {
    GlFunctions& f = gl();
    // This comes before the empty check, so the open batch's page is bound and handed to
    // atlas_page_upload even when no vertices wait. For a batch with vertices, the upload has to
    // precede the draw that samples the page.
    if (b.open && b.key.textured) {
        f.glBindTexture(GL_TEXTURE_2D, b.key.texture);
        render_texture_binds++;
        atlas_page_upload(b.key.texture);
    }
    if (b.count <= 0) {
        b.count = 0;
        return;
    }
    if (b.open && b.key.depth && b.pos3) {
        f.glVertexPointer(3, GL_FLOAT, 0, b.pos3);
        f.glDrawArrays(GL_TRIANGLES, 0, b.count);
        // Batches without depth read two floats per position, so the pointer goes back at once.
        f.glVertexPointer(2, GL_FLOAT, 0, b.pos);
    } else {
        f.glDrawArrays(GL_TRIANGLES, 0, b.count);
    }
    render_draw_calls++;
    b.count = 0;
}

// Installed as the atlas's flush hook; its argument is ignored and whatever is pending gets drawn.
// The flush must come before the close, because it binds the texture and picks the depth positions
// only while the batch is open.
void gl_batch_hook_break(uint32_t) {
    gl_batch_stats.brk_hook++;
    if (b.open) gl_batch_flush();
    close_batch();
}

// Runs at exit and prints only when ENG_RUNSTATS is set. One break can count under several causes,
// so the figures need not add up to the number of batches.
void gl_batch_runstats_report() {
    if (!env_text("ENG_RUNSTATS")) return;
    const BatchStats& s = gl_batch_stats;
    fprintf(stderr,
            "[RUNSTATS] quads %ld  breaks: tex %ld env %ld alpha %ld blend %ld prio %ld scissor %ld fog %ld hook %ld "
            "full %ld\n",
            s.quads, s.brk_tex, s.brk_env, s.brk_alpha, s.brk_blend, s.brk_prio, s.brk_scissor, s.brk_fog,
            s.brk_hook, s.brk_full);
}

// Must run with the context current and before any polygon is added. Vertices left over from an
// unfinished pass are discarded.
void gl_batch_begin() {
    GlFunctions& f = gl();
    if (!b.hook_set) {
        b.hook_set = true;
        atlas_set_flush_hook(gl_batch_hook_break);
    }
    // The second texture unit is probed once and the answer kept. Without it, or with ENG_FOG2PASS
    // set, fog_unit becomes 0 and fog is drawn as a second blended polygon.
    if (b.fog_unit < 0) {
        if (!f.glActiveTextureBatch) gl_load_active_texture(gl_version_text());
        if (!f.glActiveTextureBatch || env_flag("ENG_FOG2PASS", ENV_STARTS_ONE)) {
            b.fog_unit = 0;
        } else {
            b.fog_unit = 1;
            active_texture(GL_TEXTURE1);
            f.glGenTextures(1, &b.fog_tex);
            f.glBindTexture(GL_TEXTURE_2D, b.fog_tex);
            f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            static const uint8_t white[4] = {255, 255, 255, 255};
            f.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
            active_texture(GL_TEXTURE0);
        }
    }
    // These values stand if the viewport query writes nothing.
    b.vp[0] = b.vp[1] = 0;
    b.vp[2] = 640;
    b.vp[3] = 480;
    f.glGetIntegerv(GL_VIEWPORT, b.vp);
    close_batch();
    b.count = 0;
    point_arrays();
}

void gl_batch_rebind_arrays() {
    close_batch();
    point_arrays();
}

void gl_batch_end() {
    GlFunctions& f = gl();
    // The flush has to come first, since it still needs the client arrays and the batch's state.
    gl_batch_flush();
    close_batch();
    f.glDisableClientState(GL_VERTEX_ARRAY);
    f.glDisableClientState(GL_COLOR_ARRAY);
    f.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if (b.fog_active) {
        // Mode 1 also moved unit 0's colour sources: put them back too, or the next
        // pass's combine would modulate by the fog colour instead of the vertex colour.
        fog_off();
        f.glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, 1.0f);
    }
    if (b.depth_state == 1) {
        f.glDisable(GL_DEPTH_TEST);
        b.depth_state = 0;
    }
    // From here on GL returns to the alpha test, blend, scissor, colour mask and environment mode
    // that render_picture_state sets, so later drawing does not inherit the last batch's key.
    f.glDisable(GL_TEXTURE_2D);
    f.glEnable(GL_ALPHA_TEST);
    f.glDisable(GL_BLEND);
    f.glDisable(GL_SCISSOR_TEST);
    f.glColorMask(1, 1, 1, 1);
    f.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    f.glMatrixMode(GL_TEXTURE);
    f.glLoadIdentity();
    f.glMatrixMode(GL_MODELVIEW);
}

// Takes the first n staged vertices as one convex polygon. Fewer than 3 draw nothing, though they
// still count as a quad, and more than kBatchStageMax are cut off.
void gl_batch_add(int n, const BatchKey* key_in) {
    if (!b.report_registered) {
        b.report_registered = true;
        atexit(gl_batch_runstats_report);
    }
    gl_batch_stats.quads++;
    if (n < 3) return;
    if (n > kBatchStageMax) n = kBatchStageMax;
    BatchKey key = *key_in;
    // An unfogged polygon on the same page may join an open fogged batch. With vertex alpha 1 the
    // mix returns its source unchanged, so the picture is the same and a break is saved. The fog
    // colour is copied as well, or the key comparison would fail.
    if (key.textured && !key.fog_mode && b.open && b.key.textured && b.key.fog_mode &&
        b.key.texture == key.texture) {
        key.fog_mode = b.key.fog_mode;
        key.fog_red = b.key.fog_red;
        key.fog_green = b.key.fog_green;
        key.fog_blue = b.key.fog_blue;
    }
    if (b.nobatch < 0) b.nobatch = (env_flag("ENG_NOBATCH", ENV_STARTS_ONE) || !atlas_enabled()) ? 1 : 0;
    GlFunctions& f = gl();
    // Keys are compared byte by byte, so callers must start from a zeroed key and leave unused
    // fields at zero; a stray value would split the batch.
    if (!(b.open && memcmp(&key, &b.key, sizeof key) == 0)) {
        if (b.open) {
            const BatchKey& o = b.key;
            BatchStats& s = gl_batch_stats;
            if (o.texture != key.texture || o.textured != key.textured) s.brk_tex++;
            if (o.rgb_scale != key.rgb_scale) s.brk_env++;
            if (o.alpha_test != key.alpha_test) s.brk_alpha++;
            if (o.blend != key.blend) s.brk_blend++;
            if (o.keep_alpha != key.keep_alpha) s.brk_prio++;
            if (o.scissor != key.scissor || o.scissor_x != key.scissor_x || o.scissor_y != key.scissor_y ||
                o.scissor_w != key.scissor_w || o.scissor_h != key.scissor_h)
                s.brk_scissor++;
            // The comparison spans three floats, so fog_red, fog_green and fog_blue must stay
            // adjacent in BatchKey.
            if (o.fog_mode != key.fog_mode || memcmp(&o.fog_red, &key.fog_red, 3 * sizeof(float)) != 0)
                s.brk_fog++;
            // The old vertices must be drawn before b.key and the GL state change, as they belong
            // to the old state.
            gl_batch_flush();
            close_batch();
        }
        b.key = key;
        if (key.textured) {
            f.glEnable(GL_TEXTURE_2D);
            f.glBindTexture(GL_TEXTURE_2D, key.texture);
            render_texture_binds++;
            const float fc[3] = {key.fog_red, key.fog_green, key.fog_blue};
            if (b.fog_unit == 1)
                gl_batch_set_fog_env((int)key.fog_mode, fc, (float)key.rgb_scale);
            else
                env_scale((float)key.rgb_scale);
        } else {
            f.glDisable(GL_TEXTURE_2D);
            // Disabling texturing on unit 0 leaves unit 1 running, and its fog stage would still
            // colour the plain polygon.
            if (b.fog_active) {
                const float fc[3] = {key.fog_red, key.fog_green, key.fog_blue};
                gl_batch_set_fog_env(0, fc, 0.0f);
            }
        }
        if (key.alpha_test)
            f.glEnable(GL_ALPHA_TEST);
        else
            f.glDisable(GL_ALPHA_TEST);
        if (key.blend) {
            f.glEnable(GL_BLEND);
            f.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        } else {
            f.glDisable(GL_BLEND);
        }
        // With keep_alpha the alpha already in the framebuffer survives the draw.
        f.glColorMask(1, 1, 1, key.keep_alpha ? 0 : 1);
        if (key.scissor) {
            f.glEnable(GL_SCISSOR_TEST);
            f.glScissor(key.scissor_x, key.scissor_y, key.scissor_w, key.scissor_h);
        } else {
            f.glDisable(GL_SCISSOR_TEST);
        }
        // The depth test is tracked apart from the key, so it is touched only when it differs from
        // the last applied value. The initial -1 forces the first setting.
        if ((int)(key.depth ? 1 : 0) != b.depth_state) {
            if (key.depth) {
                f.glEnable(GL_DEPTH_TEST);
                f.glDepthFunc(GL_LESS);
                f.glDepthMask(1);
            } else {
                f.glDisable(GL_DEPTH_TEST);
            }
            b.depth_state = key.depth ? 1 : 0;
        }
        b.open = true;
    }
    // A fan of n corners gives n - 2 triangles: a quad becomes corners 0, 1, 2 and 0, 2, 3, which
    // is 6 vertices.
    const int add = 3 * n - 6;
    if (b.nobatch) gl_batch_flush();
    if (b.count + add > kBatchMaxVerts) {
        gl_batch_stats.brk_full++;
        // The batch stays open, because the next vertices use the same state.
        gl_batch_flush();
    }
    // If the allocation fails this polygon is dropped, and the next depth-tested one tries again.
    // The buffer is kept for later passes.
    if (key.depth && !b.pos3) {
        b.pos3 = (float*)malloc(sizeof(float) * 3 * kBatchMaxVerts);
        if (!b.pos3) return;
    }
    const BatchVertex* sv = b.stage;
    int c = b.count;
    for (int i = 1; i + 1 < n; i++) {
        const int corner[3] = {0, i, i + 1};
        for (int k : corner) {
            const BatchVertex& v = sv[k];
            b.pos[2 * c] = v.x;
            b.pos[2 * c + 1] = v.y;
            float* cc = &b.col[4 * c];
            cc[0] = v.r;
            cc[1] = v.g;
            cc[2] = v.b;
            cc[3] = v.a;
            float* tt = &b.tc[4 * c];
            // GL divides s and t by q at each pixel, which makes the mapping perspective-correct
            // when q is 1/z.
            tt[0] = v.s;
            tt[1] = v.t;
            tt[2] = v.rr;
            tt[3] = v.q;
            if (key.depth) {
                b.pos3[3 * c] = v.x;
                b.pos3[3 * c + 1] = v.y;
                b.pos3[3 * c + 2] = v.depth;
            }
            c++;
        }
    }
    b.count = c;
    if (b.nobatch) {
        gl_batch_flush();
        close_batch();
    }
}

namespace {

// Lets the caller alter a colour in place; without a callback it stays as it is.
void apply_cb(const QuadDrawParams* p, float* r, float* g, float* bl) {
    if (p->colour_cb) p->colour_cb(r, g, bl);
}

}  // namespace

// Takes the first path that applies: plain white, a colour from override_cb, or the full path with
// clipping, texture or palette colour, and fog. The full path must run after gl_batch_begin, which
// supplies the viewport and fog unit.
void render_draw_quad_gl(const RenderQuad* q, const QuadDrawParams* p) {
    if (!q || !p) return;
    BatchVertex* st = b.stage;
    if (p->seam_white) {
        if (q->nvtx < 3) return;
        int n = q->nvtx < kQuadMaxVerts ? q->nvtx : kQuadMaxVerts;
        for (int i = 0; i < n; i++) {
            // Vertex positions are in sixteenths of a pixel, so 10240 is x = 640.
            st[i] = BatchVertex{q->vtx[i].sx / 16.0f, q->vtx[i].sy / 16.0f, 1, 1, 1, 1, 0, 0, 0, 1, 0};
        }
        BatchKey k{};
        gl_batch_add(n, &k);
        return;
    }
    if (p->override_cb) {
        float c[4] = {1, 1, 1, 1};
        // A zero result falls through to normal drawing. This is the one path here that asks for
        // depth testing.
        if (p->override_cb(q, &c[0], &c[1], &c[2], &c[3])) {
            if (q->nvtx < 3) return;
            const float d = (p->use_depth && p->depth_cb) ? p->depth_cb(q) : 0.0f;
            int n = q->nvtx < kQuadMaxVerts ? q->nvtx : kQuadMaxVerts;
            for (int i = 0; i < n; i++)
                st[i] = BatchVertex{q->vtx[i].sx / 16.0f, q->vtx[i].sy / 16.0f, c[0], c[1], c[2], c[3], 0, 0, 0, 1, d};
            BatchKey k{};
            k.depth = p->use_depth ? 1 : 0;
            gl_batch_add(n, &k);
            return;
        }
    }
    const float wl = render_wide_left(), wr = render_wide_right();
    const PaletteCache* pc = render_palette_cache();
    const bool flat = q->colour_mode != 0;
    const int pbank = (int)((q->colour >> 8) & 0xFF);
    float fr = 0, fg = 0, fb = 0;
    bool lit = true;
    if (flat) {
        int idx;
        // With either of these mode bits set, the low 15 bits of cz are the palette index and
        // brightness is ignored.
        if (q->colour_mode & 6) {
            idx = (int)(q->cz & 0x7FFF);
            lit = false;
        } else {
            // The bank forms the high byte and also masks the entry, whose low five bits pass
            // regardless. Bank 0x23 with 0x5A in cz gives 0x5A & 0x3F = 0x1A, so the index is
            // 0x231A.
            idx = (int)((((q->cz >> 16) & (uint32_t)(pbank | 0x1F) & 0x7F)) | ((uint32_t)(pbank << 8) & 0x7F00));
        }
        fr = pc->rgb[idx >> 8][idx & 255][0] / 255.0f;
        fg = pc->rgb[idx >> 8][idx & 255][1] / 255.0f;
        fb = pc->rgb[idx >> 8][idx & 255][2] / 255.0f;
    }
    const int raw_w = (int)q->u_max - (int)q->u_min + 1, raw_h = (int)q->v_max - (int)q->v_min + 1;
    const int tw = raw_w < 1 ? 1 : raw_w, th = raw_h < 1 ? 1 : raw_h;
    const int shift = b.shift_hook ? b.shift_hook(q) : 0;
    int left, right;
    // A clip that spans the picture to within a few pixels opens out to the widescreen edges: with
    // edges -100 and 740 it becomes -100 to 739. Narrower clips are limited to 0 to 639 and then
    // moved with the quad.
    if (q->clip_x0 <= 2 && q->clip_x1 >= 637) {
        left = (int)wl;
        right = (int)(wr - 1.0f);
    } else {
        left = (q->clip_x0 > 0 ? q->clip_x0 : 0) + shift;
        right = (q->clip_x1 < 639 ? q->clip_x1 : 639) + shift;
    }
    const int top = q->clip_y0 > 0 ? q->clip_y0 : 0;
    const int bottom = q->clip_y1 < 479 ? q->clip_y1 : 479;
    if (right < left || bottom < top) return;
    BatchKey key{};
    const double vw = b.vp[2], vh = b.vp[3];
    const float span = wr - wl;
    if (!(left == (int)wl && q->clip_y0 <= 0 && right == (int)(wr - 1.0f) && q->clip_y1 >= 479)) {
        // Clip edges are inclusive and GL counts y from the bottom. In a 1280 by 960 viewport
        // showing x 0 to 640, columns 100 to 199 become x 200, width 200, and rows 10 to 19 become
        // y 920, height 20. Rounding both edges, not the size, lets adjoining clips meet without a
        // gap.
        const double k = vw / (double)span;
        const int x0 = (int)((double)((float)left - wl) * k + 0.5);
        const int x1 = (int)((double)((float)(right + 1) - wl) * k + 0.5);
        const int y0 = (int)((479 - bottom) * vh / 480.0 + 0.5);
        const int y1 = (int)((480 - top) * vh / 480.0 + 0.5);
        key.scissor = 1;
        key.scissor_x = b.vp[0] + x0;
        key.scissor_w = x1 - x0;
        key.scissor_y = b.vp[1] + y0;
        key.scissor_h = y1 - y0;
    }
    double t0 = now_s();
    uint32_t tex = 0;
    float su = 1, sv = 1, ou = 0, ov = 0;
    if (!flat) {
        int bx0, bx1, by0, by1;
        render_quad_pixel_bounds(q, &bx0, &bx1, &by0, &by1);
        // The size of the visible part in viewport pixels; its larger side goes into
        // atlas_screen_size just for the lookup, and 256 is put back afterwards.
        const int sw = (int)(vw / (double)span * (double)((bx1 < right ? bx1 : right) - (bx0 > left ? bx0 : left) + 1));
        const int sh = (int)((double)((by1 < bottom ? by1 : bottom) - (by0 > top ? by0 : top) + 1) * vh / 480.0);
        atlas_screen_size = sw > sh ? sw : sh;
        tex = atlas_lookup_budgeted(q->u_min, q->v_min, tw, th, q->tex_bank, pbank & 0x7F, q->tex_format, &su, &sv,
                                    &ou, &ov);
        atlas_screen_size = 256;
    }
    double t1 = now_s();
    if (render_timing) render_bake_seconds += t1 - t0;
    // Texel window: small rectangles map through the atlas's 16-texel widening.
    double wu0 = q->u_min, wv0 = q->v_min, wuw = tw, wvh = th;
    // Texels 20 to 27 are 8 wide, so the window starts at (8 + 40) / 2 - 8 = 16 and covers 16 to
    // 31. Near the texture's edge the start is held at 0.
    if (raw_w <= 15) {
        int o = (tw + 2 * (int)q->u_min) / 2 - 8;
        wu0 = o > 0 ? o : 0;
        wuw = 16;
    }
    if (raw_h <= 15) {
        int o = (th + 2 * (int)q->v_min) / 2 - 8;
        wv0 = o > 0 ? o : 0;
        wvh = 16;
    }
    // Half a texel moves the coordinate to the texel's centre. A one-texel side needs this in any
    // case, or it would sample right on the border.
    const float hu = (p->texel_centre || raw_w <= 1) ? 0.5f : 0.0f;
    const float hv = (p->texel_centre || raw_h <= 1) ? 0.5f : 0.0f;
    float poly[kClipPolyMax][6], poly2[kClipPolyMax][6];
    int n = q->nvtx < kQuadMaxVerts ? q->nvtx : kQuadMaxVerts;
    if (n < 3) return;
    for (int i = 0; i < n; i++) {
        const RenderVertex& v = q->vtx[i];
        float bri = 1.0f;
        if (p->use_bri) bri = v.bri > 0 ? (float)v.bri / 64.0f : 0.0f;
        float s = (float)(((double)v.u - wu0 + hu) / wuw * su);
        float t = (float)(((double)v.v - wv0 + hv) / wvh * sv);
        float qq = 1.0f;
        // Coordinates are stored already multiplied by 1/z: at z = 4, s = 0.5 becomes 0.125 with q
        // = 0.25. Without a positive z the mapping stays affine with q = 1.
        if (v.z > 0) {
            qq = 1.0f / (float)v.z;
            s *= qq;
            t *= qq;
        }
        poly[i][0] = v.sx / 16.0f + (float)shift;
        poly[i][1] = v.sy / 16.0f;
        poly[i][2] = s;
        poly[i][3] = t;
        poly[i][4] = qq;
        poly[i][5] = bri;
    }
    bool inside = true;
    for (int i = 0; i < n && inside; i++)
        inside = poly[i][0] >= wl && poly[i][0] <= wr && poly[i][1] >= 0.0f && poly[i][1] <= 480.0f;
    // A polygon wholly inside the picture comes out of the four edge clips unchanged.
    if (!inside) {
        // The passes alternate between the two buffers, so their number must stay even for the
        // result to end up in poly.
        n = render_clip_polygon(poly, n, poly2, 0, wl, true);
        n = render_clip_polygon(poly2, n, poly, 0, wr, false);
        n = render_clip_polygon(poly, n, poly2, 1, 0.0f, true);
        n = render_clip_polygon(poly2, n, poly, 1, 480.0f, false);
    }
    double t2 = now_s();
    if (render_timing) render_clip_seconds += t2 - t1;
    if (n < 3) return;
    if (n > kBatchStageMax) n = kBatchStageMax;
    int depth[kBatchStageMax];
    for (int i = 0; i < n; i++) {
        const float qq = poly[i][4];
        st[i].x = poly[i][0];
        st[i].y = poly[i][1];
        // The atlas offset needs the same factor q as s and t, because GL's division would
        // otherwise magnify it.
        st[i].s = poly[i][2] + ou * qq;
        st[i].t = poly[i][3] + ov * qq;
        st[i].rr = 0.0f;
        st[i].q = qq;
        st[i].depth = 0.0f;
        // Depth is recovered from q, so corners created by clipping get a fog depth as well.
        depth[i] = qq > 0.0f ? (int)(1.0f / qq) : 1;
    }
    // With alpha_marks, alpha carries a 1 or 0 mark from the texture format instead of opacity.
    // The alpha test is therefore switched off below, or polygons marked 0 would vanish.
    const float base_a = p->alpha_marks ? ((q->tex_format & 7) == 1 ? 1.0f : 0.0f) : 1.0f;
    FogSample fs{0, 0, 0, nullptr, 0, -1};
    bool fogged = false;
    if (p->fog && p->fog_cb && !(q->cz & 0x800000)) fogged = p->fog_cb(q, &fs) != 0;
    int vis[kBatchStageMax];
    bool any_fog = false;
    if (fogged)
        for (int i = 0; i < n; i++) {
            vis[i] = render_fog_density(&fs, depth[i]);
            if (vis[i] < 255) any_fog = true;
        }
    float fcr = fs.r / 255.0f, fcg = fs.g / 255.0f, fcb = fs.b / 255.0f;
    if (fogged) apply_cb(p, &fcr, &fcg, &fcb);
    // Single-pass fog puts the visibility in vertex alpha, so it needs the second texture unit and
    // cannot be combined with alpha marks.
    const bool single = fogged && any_fog && !p->alpha_marks && b.fog_unit == 1;
    key.alpha_test = p->alpha_marks ? 0 : 1;
    if (!flat) {
        for (int i = 0; i < n; i++) {
            // Vertex colours are sent at a quarter and multiplied by rgb_scale 4, which leaves
            // room for brightness above 1: a bri of 96 is 1.5, sent as 0.375. The colour callback
            // sees the quartered value here but the full colour in the flat branch.
            float c = poly[i][5] / 4.0f, cg = c, cb = c;
            apply_cb(p, &c, &cg, &cb);
            st[i].r = c;
            st[i].g = cg;
            st[i].b = cb;
            st[i].a = single ? vis[i] / 255.0f : base_a;
        }
        key.texture = tex;
        key.rgb_scale = 4;
        key.textured = 1;
        if (single) {
            key.alpha_test = 1;
            key.fog_mode = p->fog_lit ? 1 : 2;
        }
    } else {
        uint32_t ftex = 0;
        if (atlas_enabled() && !p->fog_lit) {
            // A flat polygon samples the corner texel of an atlas page, preferably the one already
            // open, so it can share a batch with textured ones. This relies on that texel being
            // white on whichever page is used.
            ftex = (b.open && b.key.textured && b.key.texture) ? b.key.texture : atlas_first_texture();
        }
        for (int i = 0; i < n; i++) {
            const float m = lit ? poly[i][5] : 1.0f;
            float r = fr * m, g = fg * m, bl = fb * m;
            apply_cb(p, &r, &g, &bl);
            if (ftex) {
                r *= 0.25f;
                g *= 0.25f;
                bl *= 0.25f;
                st[i].s = st[i].t = st[i].rr = 0.0f;
                st[i].q = 1.0f;
            }
            st[i].r = r;
            st[i].g = g;
            st[i].b = bl;
            st[i].a = (ftex && single) ? vis[i] / 255.0f : base_a;
        }
        if (ftex) {
            key.texture = ftex;
            key.rgb_scale = 4;
            key.textured = 1;
            if (single) key.fog_mode = 2;
        } else {
            // Without the white texel the plain colour is drawn at full strength.
            if (single) {
                for (int i = 0; i < n; i++) st[i].a = base_a;
            }
        }
    }
    // The colour enters the key only when fog is used, so unfogged polygons with otherwise equal
    // state still compare equal.
    if (key.fog_mode) {
        key.fog_red = fcr;
        key.fog_green = fcg;
        key.fog_blue = fcb;
    }
    gl_batch_add(n, &key);
    if (render_timing) render_gl_seconds += now_s() - t2;
    // Continues only when fog applies but did not go into the first pass.
    if (key.fog_mode || !fogged) return;
    // Two-pass fog: a blended overlay of the fog colour.
    FogSample f2{0, 0, 0, nullptr, 0, -1};
    if (!p->fog_cb(q, &f2)) return;
    float c2r = f2.r / 255.0f, c2g = f2.g / 255.0f, c2b = f2.b / 255.0f;
    apply_cb(p, &c2r, &c2g, &c2b);
    // The overlay's alpha is the fog's share; nothing to draw where every vertex is clear.
    bool any = false;
    for (int i = 0; i < n; i++) {
        vis[i] = render_fog_density(&f2, depth[i]);
        if (vis[i] < 255) any = true;
    }
    if (!any) return;
    // Positions are still in the stage from the first pass; only the colours are replaced. A
    // visibility of 200 gives the overlay an alpha of 55 / 255, about 0.22.
    for (int i = 0; i < n; i++) {
        const float m = p->fog_lit ? poly[i][5] : 1.0f;
        st[i].r = c2r * m;
        st[i].g = c2g * m;
        st[i].b = c2b * m;
        st[i].a = (255 - vis[i]) / 255.0f;
    }
    // The alpha test stays off, so thin fog is not rejected, and the scissor is repeated to keep
    // the overlay within the same clip. Kept alpha protects the marks written by the first pass.
    BatchKey ok{};
    ok.blend = 1;
    ok.keep_alpha = p->alpha_marks ? 1 : 0;
    ok.scissor = key.scissor;
    ok.scissor_x = key.scissor_x;
    ok.scissor_y = key.scissor_y;
    ok.scissor_w = key.scissor_w;
    ok.scissor_h = key.scissor_h;
    gl_batch_add(n, &ok);
}

// After the normal draw, a backdrop that fills the 640 by 480 picture is extended into the
// widescreen margins with up to two more quads. Each check below that fails leaves just the normal
// draw.
void render_draw_quad(const RenderQuad* q, const QuadDrawParams* p) {
    render_draw_quad_gl(q, p);
    if (!p || !q || !p->wide_backdrop) return;
    const float wl = render_wide_left(), wr = render_wide_right();
    if (!(wl <= -0.5f)) return;
    if (b.backdrop < 0) {
        b.backdrop = env_flag("ENG_WIDE_BACKDROP", ENV_UNLESS_ZERO) ? 1 : 0;
    }
    if (!b.backdrop) return;
    if (q->nvtx != 4 || q->clip_x0 > 2 || q->clip_x1 < 637) return;
    const RenderVertex* v = q->vtx;
    if (v[0].z <= 0) return;
    int minx = v[0].sx, maxx = v[0].sx, miny = v[0].sy, maxy = v[0].sy;
    for (int i = 0; i < 4; i++) {
        // Equal depth at all four corners means the quad faces the viewer, so its edges can be
        // extended straight sideways.
        if (v[i].z != v[0].z) return;
        if (v[i].sx < minx) minx = v[i].sx;
        if (v[i].sx > maxx) maxx = v[i].sx;
        if (v[i].sy < miny) miny = v[i].sy;
        if (v[i].sy > maxy) maxy = v[i].sy;
    }
    // In pixels, the left edge must lie from -8 to 4, the right from 635 to 648, the top at 4 or
    // above and the bottom at 476 or below.
    if (minx < -128 || minx > 64 || maxx < 10160 || maxx > 10368 || miny > 64 || maxy < 7616) return;
    int lefts[4], rights[4], nl = 0, nr = 0;
    for (int i = 0; i < 4; i++) {
        // Each corner must lie within one pixel of the left or right extreme, two on each side,
        // which rules out slanted shapes.
        if (v[i].sx - minx <= 16) {
            if (nl >= 2) return;
            lefts[nl++] = i;
        } else if (maxx - v[i].sx <= 16) {
            if (nr >= 2) return;
            rights[nr++] = i;
        } else {
            return;
        }
    }
    if (nl != 2 || nr != 2) return;
    // Sorting each side top first makes lefts[k] and rights[k] share a row, which the copies below
    // depend on.
    if (v[lefts[0]].sy > v[lefts[1]].sy) std::swap(lefts[0], lefts[1]);
    if (v[rights[0]].sy > v[rights[1]].sy) std::swap(rights[0], rights[1]);
    if (std::abs(v[lefts[0]].sy - v[rights[0]].sy) > 16 || std::abs(v[lefts[1]].sy - v[rights[1]].sy) > 16) return;
    RenderQuad s = *q;
    for (int k = 0; k < 2; k++) {
        // The strip's inner corners copy the picture's left corners, and its outer ones keep the
        // same texture coordinates but move to the wide edge. The edge column is thus stretched
        // across the margin. Rounding outward, as from -106.7 to -107, leaves no gap.
        s.vtx[rights[k]] = v[lefts[k]];
        s.vtx[lefts[k]].sx = (int32_t)std::floor(wl) * 16;
    }
    render_draw_quad_gl(&s, p);
    // Start again from the original quad, since the left strip overwrote all four corners.
    s = *q;
    for (int k = 0; k < 2; k++) {
        s.vtx[lefts[k]] = v[rights[k]];
        s.vtx[rights[k]].sx = (int32_t)std::ceil(wr) * 16;
    }
    render_draw_quad_gl(&s, p);
}

// Puts the lazily made decisions back to unknown without any GL call. The exit report stays
// registered, so it is not added twice, and the depth buffer is kept for reuse.
void gl_batch_reset_for_tests() {
    b.open = false;
    b.count = 0;
    b.depth_state = -1;
    b.fog_unit = -1;
    b.fog_active = 0;
    b.nobatch = -1;
    b.backdrop = -1;
    b.hook_set = false;
    b.shift_hook = nullptr;
    gl_batch_stats = BatchStats{};
    render_draw_calls = render_texture_binds = 0;
}
