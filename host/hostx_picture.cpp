// The shared host's picture: compose into the render target, the F12 shot, present into
// the picture rectangle, the light-gun border and crosshair, the menu, the diagnostics,
// the locked-rate wait and copy, and the swap. Also the screenshot writer and the mouse
// mapping of the light-gun input.
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>

#include "host/display_settings.h"
#include "host/host_present.h"
#include "host/host_window.h"
#include "host/hostx.h"
#include "host/hostx_state.h"
#include "host/uix_menu.h"
#include "host/xhair_draw.h"
#include "platform/clock.h"
#include "platform/dir_list.h"
#include "platform/env.h"
#include "render/gl_functions.h"
#include "render/render.h"

namespace {

constexpr unsigned kGlProjection = 0x1701, kGlModelview = 0x1700, kGlTexture2d = 0x0DE1, kGlDepthTest = 0x0B71,
                   kGlBlend = 0x0BE2, kGlScissor = 0x0C11, kGlQuads = 0x0007, kGlLines = 0x0001,
                   kGlRgb = 0x1907, kGlUnsignedByte = 0x1401;

struct Diagnostics {
    bool read;
    bool hostdbg;
    long winshot;  // -1 none
};
Diagnostics g_diag = {false, false, -1};

void read_diagnostics() {
    if (g_diag.read) return;
    g_diag.read = true;
    g_diag.hostdbg = hostx_tag_switch("HOSTDBG") != nullptr;
    const char* w = hostx_tag_switch("WINSHOT");
    g_diag.winshot = w ? strtol(w, nullptr, 10) : -1;
}

const char* short_name() {
    const HostxConfig* c = g_hostx.config;
    return c && c->short_name ? c->short_name : "eng";
}

void compose(int w, int h) {
    if (g_hostx.config && g_hostx.config->compose) g_hostx.config->compose(w, h);
}

void quad(const GlFunctions& g, float x0, float y0, float x1, float y1) {
    g.glVertex2f(x0, y0);
    g.glVertex2f(x1, y0);
    g.glVertex2f(x1, y1);
    g.glVertex2f(x0, y1);
}

void cross_lines(const GlFunctions& g, float x, float y, float m, float n) {
    g.glBegin(kGlLines);
    g.glVertex2f(x - m, y);
    g.glVertex2f(x - n, y);
    g.glVertex2f(x + n, y);
    g.glVertex2f(x + m, y);
    g.glVertex2f(x, y - m);
    g.glVertex2f(x, y - n);
    g.glVertex2f(x, y + n);
    g.glVertex2f(x, y + m);
    g.glEnd();
}

// Border and crosshair of a light-gun game, over the whole drawable, y downwards.
void gun_overlay(int dw, int dh) {
    HostxState& h = g_hostx;
    const DisplaySettings* d = cfgx_display();
    const GlFunctions& g = gl_funcs;
    float ax = 0, ay = 0;
    bool cross = d->crosshair && !uix_is_open() && h.config->gun_aim(&ax, &ay);
    if (!(d->gun_border >= 1 && d->gun_border <= 6) && !cross) return;
    g.glViewport(0, 0, dw, dh);
    g.glMatrixMode(kGlProjection);
    g.glPushMatrix();
    g.glLoadIdentity();
    g.glOrtho(0, dw, dh, 0, -1, 1);
    g.glMatrixMode(kGlModelview);
    g.glPushMatrix();
    g.glLoadIdentity();
    g.glDisable(kGlTexture2d);
    g.glDisable(kGlDepthTest);
    g.glDisable(kGlBlend);
    g.glDisable(kGlScissor);
    if (d->gun_border >= 1 && d->gun_border <= 6) {
        float b = (float)((dw < dh ? dw : dh) * d->gun_border / 100);
        float W = (float)dw, H = (float)dh;
        g.glColor4f(1, 1, 1, 1);
        g.glBegin(kGlQuads);
        quad(g, 0, 0, W, b);
        quad(g, 0, H - b, W, H);
        quad(g, 0, 0, b, H);
        quad(g, W - b, 0, W, H);
        g.glEnd();
    }
    if (cross) {
        float x = (float)h.gun.x + ax * (float)h.gun.w, y = (float)h.gun.y + ay * (float)h.gun.h;
        if (!xhair_draw(x, y, (float)h.gun.h)) {
            g.glDisable(kGlTexture2d);
            g.glDisable(kGlBlend);
            float m = (float)h.gun.h / 24.0f, n = 0.3f * m;
            g.glLineWidth(4);
            g.glColor4f(0, 0, 0, 1);
            cross_lines(g, x, y, m, n);
            g.glLineWidth(2);
            g.glColor4f(1.0f, 0.1f, 0.1f, 1);
            cross_lines(g, x, y, m, n);
            g.glLineWidth(1);
        }
    }
    g.glColor4f(1, 1, 1, 1);
    g.glMatrixMode(kGlProjection);
    g.glPopMatrix();
    g.glMatrixMode(kGlModelview);
    g.glPopMatrix();
}

void diagnostics(int dw, int dh, int rw, int rh, const PictureRect& r) {
    read_diagnostics();
    const int n = ++g_hostx.pictures;
    const GlFunctions& g = gl_funcs;
    if (g_diag.hostdbg && n % 60 == 0) {
        int lit = 0;
        for (int i = 0; i < 16; i++) {
            unsigned char px[3] = {0, 0, 0};
            int x = r.x + r.w * (i % 4 + 1) / 5, y = r.y + r.h * (i / 4 + 1) / 5;
            g.glReadPixels(x, dh - 1 - y, 1, 1, kGlRgb, kGlUnsignedByte, px);
            if (px[0] || px[1] || px[2]) lit++;
        }
        printf("[HOST] frame %d: window %dx%d, render %dx%d, picture %d,%d %dx%d, %d of 16 sample pixels lit, GL "
               "error 0x%X\n",
               n, dw, dh, rw, rh, r.x, r.y, r.w, r.h, lit, g.glGetError());
    }
    if (g_diag.winshot >= 0 && n == g_diag.winshot) {
        dir_make("screenshots");
        char path[160];
        snprintf(path, sizeof path, "screenshots/%s_window_%d.ppm", short_name(), n);
        if (hostx_write_ppm(path, dw, dh)) printf("[HOST] saved %s (%dx%d)\n", path, dw, dh);
    }
}

}  // namespace

bool hostx_write_ppm(const char* path, int w, int h) {
    char tmp[600];
    int n = snprintf(tmp, sizeof tmp, "%s.tmp", path);
    if (n < 0 || (size_t)n >= sizeof tmp) return false;
    if (!render_write_ppm(tmp, w, h)) {
        remove(tmp);
        return false;
    }
    if (rename(tmp, path) != 0) {
        remove(tmp);
        return false;
    }
    return true;
}

HostxGunRect hostx_gun_rect(int x, int y, int w, int h, bool widescreen) {
    HostxGunRect g{x, y, w, h};
    if (widescreen) {
        g.w = (int)(h * 4.0 / 3.0 + 0.5);
        g.x += (w - g.w) / 2;
    }
    return g;
}

void hostx_draw_frame() {
    HostxState& h = g_hostx;
    if (!h.window) return;
    int rw = 640, rh = 480;
    cfgx_render_size(&rw, &rh);
    int tw = rw, th = rh;
    gl_target_begin(h.window, rw, rh, &tw, &th);
    static const bool ftime = env_flag("ENG_FTIME", ENV_IS_SET);
    uint64_t c0 = ftime ? clock_now_ns() : 0;
    compose(tw, th);
    if (ftime) {
        double ms = (double)(clock_now_ns() - c0) / 1e6;
        if (ms > 40.0) printf("[FTIME-DRAW] kvra_draw %.1f ms\n", ms);
    }
    if (h.clock.screenshot_pending) {
        h.clock.screenshot_pending = 0;
        dir_make("screenshots");
        char path[160];
        if (host_screenshot_name(path, sizeof path, "screenshots", short_name(), h.shots++) &&
            hostx_write_ppm(path, tw, th))
            printf("[HOST] saved %s\n", path);
    }
    PictureRect r = cfgx_picture_rect(rw, rh);
    h.gun = hostx_gun_rect(r.x, r.y, r.w, r.h, cfgx_display()->widescreen != 0);
    gl_target_present_rect(h.window, r.x, r.y, r.w, r.h, cfgx_sharp_scaling() ? 1 : 0);
    int dw = 0, dh = 0;
    hostwin_drawable_size(h.window, &dw, &dh);
    if (h.config->gun_aim) gun_overlay(dw, dh);
    host_overlay_gl_state(h.window);
    uix_draw(nullptr);
    diagnostics(dw, dh, rw, rh, r);
    if (h.pace_attached) pace_stats_work(&h.pace, clock_now_ns());
    h.drawn = true;
    pace_before_swap(&h.clock, &g_hostx_pace, dw, dh);
    SDL_GL_SwapWindow(h.window);
}

bool hostx_screenshot(const char* path) {
    HostxState& h = g_hostx;
    static const bool native = env_flag("ENG_SHOT_NATIVE", ENV_IS_SET);
    int w = h.offscreen_w, ht = 480;
    if (h.window) {
        int rw = 640, rh = 480;
        if (native) cfgx_render_size(&rw, &rh);
        gl_target_begin(h.window, rw, rh, &w, &ht);
    }
    compose(w, ht);
    bool ok = hostx_write_ppm(path, w, ht);
    if (ok)
        printf("[HOST] saved %s\n", path);
    else
        printf("[HOST] could not write %s (does the folder exist?)\n", path);
    return ok;
}

bool hostx_mouse_in_gun(float* x, float* y, bool* inside) {
    HostxState& h = g_hostx;
    if (!h.window || h.gun.w <= 0 || h.gun.h <= 0) return false;
    HostxMouseView v{};
    SDL_GetMouseState(&v.mouse_x, &v.mouse_y);
    SDL_GetWindowSize(h.window, &v.window_w, &v.window_h);
    hostwin_drawable_size(h.window, &v.drawable_w, &v.drawable_h);
    v.focus = SDL_GetMouseFocus() == h.window;
    hostx_mouse_to_picture(&v, &h.gun, x, y, inside);
    return true;
}
