#include "boards/mips/host/mb_present.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>

#include <cstdio>
#include <cstring>

#include "boards/mips/host/mb_menu.h"
#include "boards/mips/mb_render.h"
#include "host/display_settings.h"
#include "host/host_window.h"
#include "platform/clock.h"
#include "render/gl_functions.h"

namespace {

struct Present {
    SDL_Window* window;
    unsigned texture;
    uint32_t picture[640 * 480];
    PictureRect area;  // the 640-column game area in drawable pixels
    char label[32];
};
Present g_p;

const auto& gl() { return gl_funcs; }

}  // namespace

int mb_wide_extra(int dw, int dh) {
    if (dh <= 0) return 0;
    int e = (int)(dw * 240.0 / dh + 0.5) - 320;
    return e < 0 ? 0 : e > 400 ? 400 : e;
}

PictureRect mb_game_area(PictureRect r, int picture_w, int extra) {
    if (picture_w <= 0) return r;
    return PictureRect{r.x + (int32_t)((int64_t)extra * r.w / picture_w), r.y,
                       (int32_t)((int64_t)r.w * 640 / picture_w), r.h};
}

int mb_midframe_pick(const double* f, int n, double t) {
    if (n <= 1 || t <= f[0]) return 0;
    if (n == 2 || t <= f[1]) return 1;
    if (n == 3) return 2;
    return t <= f[2] ? 2 : 3;
}

int mb_two_player_scale(int bw, int bh, int widescreen) {
    for (int n = 4; n >= 1; n--)
        if (2 * geom_window_width_for_scale(n, widescreen) <= bw && geom_window_height_for_scale(n) <= bh) return n;
    return 1;
}

void mb_present_start(SDL_Window* window) {
    g_p.window = window;
    snprintf(g_p.label, sizeof g_p.label, "frame");
    if (!gl().glGenTextures) return;
    gl().glGenTextures(1, &g_p.texture);
    gl().glBindTexture(GL_TEXTURE_2D, g_p.texture);
    gl().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl().glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 640, 480, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
}

// The software path: the render thread's finished picture (the GPU renderer's path and
// its in-betweens come with that renderer).
void mb_host_upload_picture() {
    snprintf(g_p.label, sizeof g_p.label, "frame");
    mb_picture_copy(g_p.picture);
    if (!g_p.texture) return;
    gl().glBindTexture(GL_TEXTURE_2D, g_p.texture);
    gl().glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 640, 480, GL_BGRA, GL_UNSIGNED_BYTE, g_p.picture);
}

void mb_host_draw_picture() {
    int dw = 0, dh = 0;
    hostwin_drawable_size(g_p.window, &dw, &dh);
    if (dw <= 0 || dh <= 0) return;
    gl().glViewport(0, 0, dw, dh);
    gl().glClearColor(0, 0, 0, 1);
    gl().glClear(GL_COLOR_BUFFER_BIT);
    const int pw = 640, ph = 480;  // the software picture has no widescreen extra
    PictureRect r = cfgx_picture_rect(pw, ph);
    g_p.area = mb_game_area(r, pw, 0);
    const int border = cfgx_display()->gun_border;
    if (border > 0) {
        int t = border * (dw < dh ? dw : dh) / 100;
        gl().glEnable(GL_SCISSOR_TEST);
        gl().glScissor(r.x - t, dh - (r.y + r.h + t), r.w + 2 * t, r.h + 2 * t);
        gl().glClearColor(1, 1, 1, 1);
        gl().glClear(GL_COLOR_BUFFER_BIT);
        gl().glDisable(GL_SCISSOR_TEST);
        gl().glClearColor(0, 0, 0, 1);
    }
    if (!g_p.texture) return;
    gl().glViewport(r.x, dh - r.y - r.h, r.w, r.h);
    gl().glMatrixMode(GL_PROJECTION);
    gl().glLoadIdentity();
    gl().glOrtho(0, 1, 1, 0, -1, 1);
    gl().glMatrixMode(GL_MODELVIEW);
    gl().glLoadIdentity();
    gl().glEnable(GL_TEXTURE_2D);
    gl().glBindTexture(GL_TEXTURE_2D, g_p.texture);
    const int filter = cfgx_sharp_scaling() ? GL_NEAREST : GL_LINEAR;
    gl().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    gl().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    gl().glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    gl().glBegin(GL_QUADS);
    gl().glTexCoord2f(0, 0), gl().glVertex2f(0, 0);
    gl().glTexCoord2f(1, 0), gl().glVertex2f(1, 0);
    gl().glTexCoord2f(1, 1), gl().glVertex2f(1, 1);
    gl().glTexCoord2f(0, 1), gl().glVertex2f(0, 1);
    gl().glEnd();
    gl().glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    gl().glDisable(GL_TEXTURE_2D);
    gl().glViewport(0, 0, dw, dh);
}

// The gun's position comes with the controls; until then the gun is off the picture and
// the cursor follows the menu and the crosshair setting.
void mb_host_draw_gun_cursor() {
    bool shown = mb_menu_is_open() || cfgx_display()->crosshair;
    hostwin_show_cursor(shown);
}

int mb_host_picture_rect(float* x, float* y, float* w, float* h) {
    if (!g_p.window || g_p.area.w <= 0 || g_p.area.h <= 0) return 0;
    int ww = 0, wh = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(g_p.window, &ww, &wh);
    hostwin_drawable_size(g_p.window, &dw, &dh);
    float s = dw > 0 ? (float)ww / (float)dw : 1.0f;
    *x = g_p.area.x * s, *y = g_p.area.y * s, *w = g_p.area.w * s, *h = g_p.area.h * s;
    return 1;
}

void mb_host_two_player_half(int side) {
    if (!g_p.window) return;
    SDL_Rect b{0, 0, 1280, 960};
    if (SDL_GetDisplayUsableBounds(0, &b) != 0) b = SDL_Rect{0, 0, 1280, 960};
    const int wide = cfgx_display()->widescreen;
    int n = mb_two_player_scale(b.w, b.h, wide);
    int w = geom_window_width_for_scale(n, wide), h = geom_window_height_for_scale(n);
    SDL_SetWindowFullscreen(g_p.window, 0);  // for this run; the saved mode stays
    SDL_SetWindowSize(g_p.window, w, h);
    SDL_SetWindowPosition(g_p.window, side == 2 ? b.x + b.w - w : b.x, b.y + (b.h - h) / 2);
    printf("[HOST] two players on this computer: one monitor, %s half, %dx%d\n", side == 2 ? "right" : "left", w,
           h);
}

int mb_host_window_display() {
    if (!g_p.window) return 0;
    if (SDL_GetNumVideoDisplays() == 1) mb_host_two_player_half(1);
    int d = SDL_GetWindowDisplayIndex(g_p.window);
    return d < 0 ? 0 : d;
}

void mb_host_picture_fetch(uint32_t* dst) { mb_picture_copy(dst); }
uint64_t mb_host_now_ns() { return clock_now_ns(); }
const uint32_t* mb_present_picture() { return g_p.picture; }
const char* mb_present_label() { return g_p.label; }
