#include "boards/older/host/ob_host.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "boards/older/ob_video.h"
#include "core/game_descriptor.h"
#include "host/display_settings.h"
#include "host/hostx.h"
#include "render/gl_context.h"
#include "render/gl_functions.h"

// The shared layers under the host (settings file, audio device) look for the base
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

struct Upload {
    unsigned texture;
    int w, h;
    uint8_t* prescale;
    size_t prescale_bytes;
};

Upload g_up;
bool g_gl_picture = false;  // no GL mixer in this build: the software picture
bool g_fallback_said = false;
bool g_audio = false;

int scale_mode() {
    static int mode = -1;
    if (mode < 0) {
        const char* s = getenv("LV_SCALE");
        mode = s && !strcmp(s, "nearest") ? 1 : s && !strcmp(s, "linear") ? 2 : 0;
    }
    return mode;
}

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
    g.glTexEnvi(kTexEnv, kTexEnvMode, (int)kModulate);
    g.glDisable(kTexture2d);
}

}  // namespace

ObUploadPlan ob_upload_plan(int mode, int w, int h) {
    if (mode == 1) return {1, 1, true};
    if (mode == 2) return {1, 1, false};
    auto up = [](int n, int d) { return n <= d ? 1 : (n + d - 1) / d > 8 ? 8 : (n + d - 1) / d; };
    ObUploadPlan p{up(w, kObScreenW), up(h, kObScreenH), false};
    p.nearest = w == kObScreenW * p.sx && h == kObScreenH * p.sy;
    return p;
}

void ob_gl_set_attributes() {
    gl_set_attributes();  // 2.1 compatibility, 8 alpha bits, double buffering
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
}

bool ob_gl_headless_init(int width, int height) {
    return gl_open_hidden("engine", width, height, false, ob_gl_set_attributes);
}

void ob_picture_present(int width, int height) {
    const GlFunctions& g = gl_funcs;
    g.glViewport(0, 0, width, height);
    g.glDisable(kScissorTest);
    g.glClearColor(0, 0, 0, 1);
    g.glClear(kColorBufferBit);
    bool tall = 4 * height + 3 >= 3 * width;
    int rx = 0, rw = width;
    if (!tall) {
        rw = (4 * height + 1) / 3;
        rx = (width - rw) / 2;
    }
    draw_software(rx, 0, rw, height);
    g.glViewport(0, 0, width, height);
}

bool ob_gl_picture_available() { return g_gl_picture; }
void ob_gl_picture_off() { g_gl_picture = false; }

void ob_gl_picture_fallback() {
    g_gl_picture = false;
    ob_video_set_software(true);
    if (!g_fallback_said) {
        g_fallback_said = true;
        printf("[lkv] no GL picture: the software picture\n");
    }
}

void ob_host_set_audio_enabled(bool on) { g_audio = on; }
bool ob_host_audio_enabled() { return g_audio; }

void ob_host_roles(HostxConfig* c) {
    c->gl_attributes = ob_gl_set_attributes;
    c->compose = ob_picture_present;
    c->open_hidden = ob_gl_headless_init;
    c->audio_live = ob_host_set_audio_enabled;
}
