/*
 * Puts the finished board picture into the current GL target: the GLSL mixer draws it while that
 * works, and afterwards the software picture is uploaded as a texture. ob_picture_present clears
 * the target, picks the rectangle and chooses the path by the shared flag g_gl_picture, which goes
 * from true to false here and never back. The shared host reaches it through the hooks that
 * ob_host_roles fills in. The gate functions draw the mixer picture at board size, compare it with
 * the software picture and add each result to g_gate for the summary line.
 */
#include "boards/older/host/ob_host.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "boards/older/host/ob_glmix.h"
#include "boards/older/ob_gl_layer.h"
#include "boards/older/ob_video.h"
#include "boards/older/older_main.h"
#include "core/game_descriptor.h"
#include "host/display_settings.h"
#include "host/hostx.h"
#include "render/gl_context.h"
#include "render/gl_functions.h"
#include "render/render.h"

// The shared layers under the host (widescreen rules, audio device) look for the base
// board's descriptor and do without one; an older-board program has none.
const GameDescriptor* game_desc = nullptr;

namespace {

constexpr unsigned kTexture2d = 0x0DE1, kRgb = 0x1907, kUnsignedByte = 0x1401;
constexpr unsigned kTexMinFilter = 0x2801, kTexMagFilter = 0x2800, kNearest = 0x2600, kLinear = 0x2601;
constexpr unsigned kTexWrapS = 0x2802, kTexWrapT = 0x2803, kClampToEdge = 0x812F;
constexpr unsigned kTexEnv = 0x2300, kTexEnvMode = 0x2200, kReplace = 0x1E01, kModulate = 0x2100;
constexpr unsigned kUnpackAlignment = 0x0CF5, kColorBufferBit = 0x4000, kQuads = 0x0007;
constexpr unsigned kDepthTest = 0x0B71, kBlend = 0x0BE2, kAlphaTest = 0x0BC0, kScissorTest = 0x0C11,
                   kCullFace = 0x0B44;
constexpr unsigned kProjection = 0x1701, kModelView = 0x1700;

// What draw_software keeps between frames: texture 0 means not created yet, w and h are the size
// last allocated in GL, and prescale_bytes is the capacity of the buffer, which grows but does not
// shrink.
struct Upload {
    unsigned texture;
    int w, h;
    uint8_t* prescale;
    size_t prescale_bytes;
};

Upload g_up;
bool g_gl_picture = true;
const char* g_tag = "lkv";
bool g_fallback_said = false;
bool g_audio = false;

// LV_SCALE is read on the first call and cached; a value other than "nearest" or "linear" gives 0,
// the automatic mode.
int scale_mode() {
    static int mode = -1;
    if (mode < 0) {
        const char* s = getenv("LV_SCALE");
        mode = s && !strcmp(s, "nearest") ? 1 : s && !strcmp(s, "linear") ? 2 : 0;
    }
    return mode;
}

// Uploads the software picture, enlarged by whole factors when the plan asks for it, and stretches
// it over the given rectangle as one quad.
void draw_software(int rx, int ry, int rw, int rh) {
    const GlFunctions& g = gl_funcs;
    ObUploadPlan plan = ob_upload_plan(scale_mode(), rw, rh);
    int tw = kObScreenW * plan.sx, th = kObScreenH * plan.sy;
    const uint8_t* src = ob_video_rgb();
    if (plan.sx > 1 || plan.sy > 1) {
        size_t bytes = (size_t)tw * th * 3;
        if (bytes > g_up.prescale_bytes) {
            free(g_up.prescale);
            g_up.prescale = (uint8_t*)malloc(bytes);
            g_up.prescale_bytes = bytes;
        }
        uint8_t* o = g_up.prescale;
        for (int y = 0; y < kObScreenH; y++) {
            uint8_t* row = o;
            const uint8_t* s = src + (size_t)y * kObScreenW * 3;
            for (int x = 0; x < kObScreenW; x++, s += 3)
                for (int k = 0; k < plan.sx; k++, o += 3) memcpy(o, s, 3);
            // The loop above has built one widened row; this one copies it sy - 1 times. With
            // factors 3 and 2, each source pixel becomes a block three wide and two high.
            for (int k = 1; k < plan.sy; k++, o += (size_t)tw * 3) memcpy(o, row, (size_t)tw * 3);
        }
        src = g_up.prescale;
    }
    if (!g_up.texture) g.glGenTextures(1, &g_up.texture);
    g.glBindTexture(kTexture2d, g_up.texture);
    g.glPixelStorei(kUnpackAlignment, 1);
    unsigned filter = plan.nearest ? kNearest : kLinear;
    g.glTexParameteri(kTexture2d, kTexMinFilter, (int)filter);
    g.glTexParameteri(kTexture2d, kTexMagFilter, (int)filter);
    g.glTexParameteri(kTexture2d, kTexWrapS, (int)kClampToEdge);
    g.glTexParameteri(kTexture2d, kTexWrapT, (int)kClampToEdge);
    // Storage is allocated again when the planned size changes, for example after a window resize;
    // otherwise the existing texture is overwritten in place.
    if (g_up.w != tw || g_up.h != th) {
        g.glTexImage2D(kTexture2d, 0, (int)kRgb, tw, th, 0, kRgb, kUnsignedByte, src);
        g_up.w = tw;
        g_up.h = th;
    } else {
        g.glTexSubImage2D(kTexture2d, 0, 0, 0, tw, th, kRgb, kUnsignedByte, src);
    }
    g.glViewport(rx, ry, rw, rh);
    g.glMatrixMode(kProjection);
    g.glLoadIdentity();
    // Top is 0 and bottom is 1, so the first row of the buffer, at texture coordinate 0, lands at
    // the top of the rectangle.
    g.glOrtho(0, 1, 1, 0, -1, 1);
    g.glMatrixMode(kModelView);
    g.glLoadIdentity();
    for (unsigned cap : {kDepthTest, kBlend, kAlphaTest, kScissorTest, kCullFace}) g.glDisable(cap);
    g.glEnable(kTexture2d);
    g.glTexEnvi(kTexEnv, kTexEnvMode, (int)kReplace);
    g.glColor4f(1, 1, 1, 1);
    g.glBegin(kQuads);
    g.glTexCoord2f(0, 0), g.glVertex2f(0, 0);
    g.glTexCoord2f(1, 0), g.glVertex2f(1, 0);
    g.glTexCoord2f(1, 1), g.glVertex2f(1, 1);
    g.glTexCoord2f(0, 1), g.glVertex2f(0, 1);
    g.glEnd();
    // Texture environment is global GL state, so GL's default mode is put back for whatever draws
    // next.
    g.glTexEnvi(kTexEnv, kTexEnvMode, (int)kModulate);
    g.glDisable(kTexture2d);
}

}  // namespace

// Automatic mode example: 992 x 960 on the 496 x 480 picture gives factors 2 and 2, an exact fit,
// so nearest. 640 x 480 gives 2 and 1, and since 992 is not 640 the filter is linear.
ObUploadPlan ob_upload_plan(int mode, int w, int h) {
    if (mode == 1) return {1, 1, true};
    if (mode == 2) return {1, 1, false};
    // Rounds n / d up and keeps it within 1 to 8; a zero or negative size also gives 1.
    auto up = [](int n, int d) { return n <= d ? 1 : (n + d - 1) / d > 8 ? 8 : (n + d - 1) / d; };
    ObUploadPlan p{up(w, kObScreenW), up(h, kObScreenH), false};
    p.nearest = w == kObScreenW * p.sx && h == kObScreenH * p.sy;
    return p;
}

void ob_gl_set_attributes() {
    gl_set_attributes();  // 2.1 compatibility, 8 alpha bits, double buffering
    // SDL applies attributes when a window and its context are created, so this has to run before
    // that.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
}

bool ob_gl_headless_init(int width, int height) {
    return gl_open_hidden("engine", width, height, false, ob_gl_set_attributes);
}

void ob_picture_present(int width, int height) {
    const GlFunctions& g = gl_funcs;
    g.glViewport(0, 0, width, height);
    // glClear honours the scissor box, so a scissor left on would leave old pixels in the side
    // bars.
    g.glDisable(kScissorTest);
    g.glClearColor(0, 0, 0, 1);
    g.glClear(kColorBufferBit);
    // True up to about one pixel beyond 4:3, so rounding does not produce a sliver of a bar: 641 x
    // 480 still counts (1923 >= 1923), 642 x 480 does not. A tall target is filled completely,
    // without bars above and below.
    bool tall = 4 * height + 3 >= 3 * width;
    bool widened = false;
    if (g_gl_picture && !tall && width > 0 && height > 0 && cfgx_display()->widescreen)
        widened = ob_wide_columns(width, height, true, true) >= 1;
    ob_glmix_set_wide(widened);
    int rx = 0, rw = width;
    if (!tall && !widened) {
        // Four thirds of the height, rounded to nearest and centred: 1280 x 720 gives a width of
        // 960 with bars of 160 on each side.
        rw = (4 * height + 1) / 3;
        rx = (width - rw) / 2;
    }
    if (g_gl_picture) {
        if (ob_glmix_draw(rx, 0, rw, height)) {
            // Leaves the full viewport and the same unit projection that the software path leaves,
            // so later drawing need not know which path ran.
            g.glViewport(0, 0, width, height);
            g.glMatrixMode(kProjection);
            g.glLoadIdentity();
            g.glOrtho(0, 1, 1, 0, -1, 1);
            g.glMatrixMode(kModelView);
            g.glLoadIdentity();
            for (unsigned cap : {kDepthTest, kAlphaTest, kBlend}) g.glDisable(cap);
            return;
        }
        ob_gl_picture_fallback();
    }
    draw_software(rx, 0, rw, height);
    g.glViewport(0, 0, width, height);
}

bool ob_gl_picture_available() { return g_gl_picture; }
// Clears the flag and nothing else; unlike the fallback below, it neither prints nor calls
// ob_video_set_software.
void ob_gl_picture_off() { g_gl_picture = false; }

// May be called repeatedly: the switch to software is simply set again, while the message appears
// once.
void ob_gl_picture_fallback() {
    g_gl_picture = false;
    ob_video_set_software(true);
    if (!g_fallback_said) {
        g_fallback_said = true;
        printf("[%s] no GL picture: the software picture\n", g_tag);
    }
}

// Keeps the pointer, not a copy, so the string must outlive its use here; a literal is suitable.
void ob_host_set_tag(const char* tag) { g_tag = tag; }

void ob_host_set_audio_enabled(bool on) { g_audio = on; }
bool ob_host_audio_enabled() { return g_audio; }

void ob_host_roles(HostxConfig* c) {
    c->gl_attributes = ob_gl_set_attributes;
    c->compose = ob_picture_present;
    c->open_hidden = ob_gl_headless_init;
    c->audio_live = ob_host_set_audio_enabled;
}

namespace {

// error_sum adds up per-frame means, so the summary divides it by frames, while identical is
// divided by pixels.
struct GateTotals {
    long frames;
    double error_sum;
    long identical, pixels;
    long worst_frame;
    double worst;
};
GateTotals g_gate;

// Writes a binary PPM. With bottom_up the last row in memory goes out first, which turns GL's row
// order into the top-down order of the format.
bool write_ppm(const char* path, const uint8_t* rgb, int w, int h, bool bottom_up) {
    FILE* f = fopen(path, "wb");
    if (!f) return false;
    fprintf(f, "P6\n%d %d\n255\n", w, h);
    for (int y = 0; y < h; y++) fwrite(rgb + (size_t)(bottom_up ? h - 1 - y : y) * w * 3, 1, (size_t)w * 3, f);
    return fclose(f) == 0;
}

}  // namespace

// Needs a current GL context, and the software picture must belong to the same frame, or the
// comparison means nothing.
bool ob_glgate_frame(long frame, const char* dir) {
    const GlFunctions& g = gl_funcs;
    if (!ob_glmix_draw(0, 0, kObScreenW, kObScreenH)) {
        printf("[GLGATE] no GL picture\n");
        return false;
    }
    static uint8_t px[kObRgbBytes];
    g.glPixelStorei(0x0D05 /*PACK_ALIGNMENT*/, 1);
    g.glReadPixels(0, 0, kObScreenW, kObScreenH, kRgb, kUnsignedByte, px);
    const uint8_t* sw = ob_video_rgb();
    double sum = 0;
    long same = 0;
    for (int y = 0; y < kObScreenH; y++) {
        // glReadPixels delivers the bottom row first, so screen row 0 is compared with row 479 of
        // the readback.
        const uint8_t* a = px + (size_t)(kObScreenH - 1 - y) * kObScreenW * 3;
        const uint8_t* b = sw + (size_t)y * kObScreenW * 3;
        for (int x = 0; x < kObScreenW * 3; x += 3) {
            // The error of a pixel is the average over its three channels: differences of 3, 0 and
            // 0 count as 1.0, and a pixel is identical only when all three are 0.
            int d = abs(a[x] - b[x]) + abs(a[x + 1] - b[x + 1]) + abs(a[x + 2] - b[x + 2]);
            same += d == 0;
            sum += d / 3.0;
        }
    }
    long shadow = 0, zmix = 0;
    const uint32_t* t = ob_video_texels();
    // The texel rows can be wider than the screen; e skips the left margin so that the visible
    // columns in the middle are counted.
    int w2 = ob_video_texel_width(), e = (w2 - kObScreenW) / 2;
    for (int y = 0; y < kObScreenH; y++)
        for (int x = 0; x < kObScreenW; x++) {
            // The upper half of a texel selects its counter. 0xFFFB and 0xFFFC fall into both, so
            // the two counts overlap; they are printed and do not affect the error.
            uint32_t op = t[(size_t)y * w2 + x + e] >> 16;
            shadow += op >= 0xFFFB && op <= 0xFFFE;
            zmix += (op >= 0x9000 && op <= 0x9FFF) || op == 0xFFFB || op == 0xFFFC;
        }
    double mean = sum / kObScreenPixels;
    printf("[GLGATE] f%05ld quads %d zmix %d shadow-px %ld zmix-px %ld: mean error %.4f/255, identical %.3f %% (%ld "
           "px differ)\n",
           frame, ob_video_quad_count(), ob_video_depth_mode() ? 1 : 0, shadow, zmix, mean,
           100.0 * same / kObScreenPixels, (long)kObScreenPixels - same);
    g_gate.frames++;
    g_gate.error_sum += mean;
    g_gate.identical += same;
    g_gate.pixels += kObScreenPixels;
    // The first frame always sets the worst value, even with an error of 0; after that a tie keeps
    // the earlier frame.
    if (g_gate.frames == 1 || mean > g_gate.worst) g_gate.worst = mean, g_gate.worst_frame = frame;
    if (dir) {
        char path[1100];
        snprintf(path, sizeof path, "%s/f%05ld_quads.txt", dir, frame);
        if (FILE* f = fopen(path, "w")) {
            int n;
            const uint16_t* colours;
            const int32_t* depths;
            const ObPolyQuad* q = ob_video_quads(&n, &colours, &depths);
            for (int i = 0; i < n; i++) {
                // One text line per quad: x, y and z of the four corners, then attribute, colour
                // and depth.
                for (int k = 0; k < 4; k++) fprintf(f, "%d %d %d ", q[i].x[k], q[i].y[k], q[i].z[k]);
                fprintf(f, "%u %u %d\n", q[i].attr, colours[i], depths[i]);
            }
            fclose(f);
        }
        snprintf(path, sizeof path, "%s/f%05ld_sw.ppm", dir, frame);
        write_ppm(path, sw, kObScreenW, kObScreenH, false);
        snprintf(path, sizeof path, "%s/f%05ld_gl.ppm", dir, frame);
        write_ppm(path, px, kObScreenW, kObScreenH, true);
    }
    return true;
}

// Without a gated frame there is nothing to print, and the averages would divide by zero.
void ob_glgate_summary() {
    if (!g_gate.frames) return;
    printf("[GLGATE] %ld frames: mean error %.4f/255, identical %.4f %% of %ld px; worst frame f%05ld %.4f/255\n",
           g_gate.frames, g_gate.error_sum / g_gate.frames, 100.0 * g_gate.identical / g_gate.pixels, g_gate.pixels,
           g_gate.worst_frame, g_gate.worst);
}

bool ob_glshot(const char* path, int w, int h) {
    ob_picture_present(w, h);
    return render_write_ppm(path, w, h);
}

// glFinish blocks until GL has carried out the drawing, so timing this call includes that work.
// LV_NOFINISH skips the wait whatever its value, even an empty one, and is looked up once.
void ob_gldraw(int w, int h) {
    static const bool no_finish = getenv("LV_NOFINISH") != nullptr;
    ob_picture_present(w, h);
    if (!no_finish) gl_funcs.glFinish();
}
