/*
 * Brings the board's picture to the window in two stages that share the state in g_p. Once a game
 * frame the upload stage takes the newest picture, either as software pixels copied into a texture
 * or as a snapshot drawn by the GPU renderer. The draw stage then puts the current texture on
 * screen as one quad and records the game area, which the gun cursor and the window-coordinate
 * rectangle read afterwards. When in-between pictures are in use, the upload fills a short list
 * ordered by fraction, and later picks switch the texture among its entries until the host frame
 * begins.
 */
#include "boards/mips/host/mb_present.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>

#include <cstdio>
#include <cstring>

#include "boards/mips/host/mb_display.h"
#include "boards/mips/host/mb_gpu.h"
#include "boards/mips/host/mb_input.h"
#include "boards/mips/mb_render.h"
#include "host/display_settings.h"
#include "host/host_window.h"
#include "host/uix_menu.h"
#include "host/xhair_draw.h"
#include "platform/clock.h"
#include "render/gl_functions.h"

namespace {

// The single instance is static and so starts zeroed: no window, no textures and an empty area,
// which the functions below test for before they rely on them.
struct Present {
    SDL_Window* window;
    unsigned texture;      // the software picture's
    unsigned gpu_texture;  // the GPU renderer's output for the picture on screen
    uint32_t picture[640 * 480];
    PictureRect area;  // the 640-column game area in drawable pixels
    char label[32];
    int extra;  // widescreen board pixels a side (GPU path)
    // This game frame's pictures: in-betweens and the snapshot, by fraction.
    const MbFrameSnapshot* entry[4];
    // Ascending, with the snapshot last at 1.0; mb_midframe_pick depends on this order.
    double fraction[4];
    // entries is 0 when the frame has no in-between list, which turns mb_host_gpu_midframe_pick
    // into a no-op. last_drawn is -1 until an entry has been drawn.
    int entries, last_drawn;
    bool between;
    bool frame_begun;
    int locked_rate;
    uint64_t period_ns;
};
Present g_p;

const auto& gl() { return gl_funcs; }
constexpr uint64_t kSmoothMaxPeriod = 16692999;  // locked rates above the game rate

}  // namespace

int mb_wide_extra(int dw, int dh) {
    if (dh <= 0) return 0;
    // Half the picture's width at 480 rows, less half of 640. A 1920x1080 drawable gives 1920 *
    // 240 / 1080 = 426.67, rounded to 427, so 107 a side; 4:3 gives 0.
    int e = (int)(dw * 240.0 / dh + 0.5) - 320;
    return e < 0 ? 0 : e > 400 ? 400 : e;
}

// Cuts the middle 640 columns out of a widened picture. With extra 107, picture_w 854 and a
// rectangle 1920 wide, the area starts 240 pixels in and is 1438 wide. The products are taken in
// 64 bits so that they cannot overflow.
PictureRect mb_game_area(PictureRect r, int picture_w, int extra) {
    if (picture_w <= 0) return r;
    return PictureRect{r.x + (int32_t)((int64_t)extra * r.w / picture_w), r.y,
                       (int32_t)((int64_t)r.w * 640 / picture_w), r.h};
}

// Gives the first entry whose fraction is not below t, or the last one if there is none, for lists
// of up to four. With 1/3, 2/3 and 1, a t of 0.5 gives entry 1.
int mb_midframe_pick(const double* f, int n, double t) {
    if (n <= 1 || t <= f[0]) return 0;
    if (n == 2 || t <= f[1]) return 1;
    if (n == 3) return 2;
    return t <= f[2] ? 2 : 3;
}

int mb_two_player_scale(int bw, int bh, int widescreen) {
    for (int n = 4; n >= 1; n--)
        if (2 * geom_window_width_for_scale(n, widescreen) <= bw && geom_window_height_for_scale(n) <= bh) return n;
    // Also the answer when not even scale 1 fits, so the result can be larger than the bounds.
    return 1;
}

void mb_present_start(SDL_Window* window) {
    g_p.window = window;
    snprintf(g_p.label, sizeof g_p.label, "frame");
    if (!gl().glGenTextures) return;
    gl().glGenTextures(1, &g_p.texture);
    gl().glBindTexture(GL_TEXTURE_2D, g_p.texture);
    // OpenGL's default minifying filter expects mipmaps; without this the one-level texture would
    // be incomplete.
    gl().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Only reserves the storage; each upload replaces the pixels at this same size and format.
    gl().glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 640, 480, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
}

void mb_present_set_pacing(int locked_rate, uint64_t period_ns) {
    g_p.locked_rate = locked_rate;
    g_p.period_ns = period_ns;
}
void mb_present_frame_begins() { g_p.frame_begun = true; }
bool mb_present_has_between() { return g_p.between; }

void mb_host_upload_picture() {
    // The old list is dropped on both paths, so a later pick cannot draw entries of an earlier
    // frame.
    g_p.entries = 0;
    g_p.last_drawn = -1;
    snprintf(g_p.label, sizeof g_p.label, "frame");
    g_p.frame_begun = g_p.between = false;
    if (!mb_gpu_active()) {
        mb_picture_copy(g_p.picture);
        g_p.extra = 0;
        // The copy above happens even without a texture, so mb_present_picture still has the
        // frame.
        if (!g_p.texture) return;
        gl().glBindTexture(GL_TEXTURE_2D, g_p.texture);
        gl().glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 640, 480, GL_BGRA, GL_UNSIGNED_BYTE, g_p.picture);
        return;
    }
    int rw = 0, rh = 0, dw = 0, dh = 0;
    mb_display_render_size(&rw, &rh);
    // Rounds to the nearest multiple of 480 rows: 1080 gives 2, 1200 gives 3. Scale and width are
    // both set before any snapshot is drawn below.
    mb_gpu_set_scale((rh + 240) / 480);
    hostwin_drawable_size(g_p.window, &dw, &dh);
    g_p.extra = cfgx_display()->widescreen && dh > 0 ? mb_wide_extra(dw, dh) : 0;
    mb_gpu_set_wide(g_p.extra);
    MbFrameView v = mb_frame_latest();
    mb_smooth_set_display_hz(g_p.locked_rate);
    // In-betweens need the switch on, a locked rate, a short enough picture period and at least
    // one midframe; otherwise the snapshot alone is drawn. With no snapshot either, the previous
    // texture stays on screen.
    if (mb_smooth_enabled() && g_p.locked_rate && g_p.period_ns <= kSmoothMaxPeriod && v.snapshot &&
        v.midframes > 0) {
        g_p.between = true;
        // At most two midframes are used, at 1/3 and 2/3, or a single one at 0.5, so the list
        // never exceeds three entries.
        int n = v.midframes > 2 ? 2 : v.midframes;
        for (int i = 0; i < n; i++) {
            g_p.entry[i] = v.midframe[i];
            g_p.fraction[i] = n == 1 ? 0.5 : (i + 1) / 3.0;
        }
        g_p.entry[n] = v.snapshot;
        g_p.fraction[n] = 1.0;
        g_p.entries = n + 1;
        // Draws the first entry at once, so the texture already belongs to this frame before
        // pacing asks for a fraction.
        mb_host_gpu_midframe_pick(0.0);
    } else if (v.snapshot) {
        g_p.gpu_texture = mb_gpu_draw_frame(v.snapshot);
    }
}

void mb_host_gpu_midframe_pick(double f) {
    if (g_p.entries <= 0) return;
    int i = mb_midframe_pick(g_p.fraction, g_p.entries, f);
    // Redraws only when the entry changes, and not after the frame has begun, when the snapshots
    // may no longer be read.
    if (i != g_p.last_drawn && !g_p.frame_begun) {
        g_p.gpu_texture = mb_gpu_draw_frame(g_p.entry[i]);
        g_p.last_drawn = i;
    }
    snprintf(g_p.label, sizeof g_p.label, "at%.2f", g_p.fraction[i]);
}

// w and h are written even when the buffer is too small for w * h * 3 bytes. Extra 107 at scale 2
// gives 1708 x 960.
int mb_present_read_gpu(unsigned char* rgb, size_t size, int* w, int* h) {
    if (!mb_gpu_active()) return 0;
    int s = mb_gpu_scale();
    *w = (mb_gpu_wide_extra() + 320) * 2 * s;
    *h = 480 * s;
    return (size_t)*w * (size_t)*h * 3 <= size && mb_gpu_read_rgb(rgb, size) > 0;
}

void mb_host_draw_picture() {
    int dw = 0, dh = 0;
    hostwin_drawable_size(g_p.window, &dw, &dh);
    if (dw <= 0 || dh <= 0) return;
    gl().glViewport(0, 0, dw, dh);
    gl().glClearColor(0, 0, 0, 1);
    gl().glClear(GL_COLOR_BUFFER_BIT);
    const bool gpu = mb_gpu_active() != 0;
    const int pw = gpu ? 640 + 2 * g_p.extra : 640, ph = 480;  // only the GPU picture widens
    PictureRect r = cfgx_picture_rect(pw, ph);
    g_p.area = mb_game_area(r, pw, gpu ? g_p.extra : 0);
    const int border = cfgx_display()->gun_border;
    if (border > 0) {
        // The border is a percentage of the shorter side: 5 on a 1080-row drawable is 54 pixels. A
        // larger white rectangle is cleared first and the picture then covers its middle.
        int t = border * (dw < dh ? dw : dh) / 100;
        gl().glEnable(GL_SCISSOR_TEST);
        // OpenGL counts rows from the bottom while the rectangle counts from the top, hence the
        // flip here and in the viewport below.
        gl().glScissor(r.x - t, dh - (r.y + r.h + t), r.w + 2 * t, r.h + 2 * t);
        gl().glClearColor(1, 1, 1, 1);
        gl().glClear(GL_COLOR_BUFFER_BIT);
        gl().glDisable(GL_SCISSOR_TEST);
        gl().glClearColor(0, 0, 0, 1);
    }
    const unsigned tex = gpu ? g_p.gpu_texture : g_p.texture;
    if (!tex) return;
    gl().glViewport(r.x, dh - r.y - r.h, r.w, r.h);
    gl().glMatrixMode(GL_PROJECTION);
    gl().glLoadIdentity();
    // y runs downward, so the texture's first row lands at the top.
    gl().glOrtho(0, 1, 1, 0, -1, 1);
    gl().glMatrixMode(GL_MODELVIEW);
    gl().glLoadIdentity();
    gl().glEnable(GL_TEXTURE_2D);
    gl().glBindTexture(GL_TEXTURE_2D, tex);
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
    // Replace mode ignored the current colour; modulate is put back for whatever draws next.
    gl().glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    gl().glDisable(GL_TEXTURE_2D);
    gl().glViewport(0, 0, dw, dh);
}

void mb_host_draw_gun_cursor() {
    float fx = 0, fy = 0;
    const bool on = mb_gun_aim(&fx, &fy);
    const bool menu = uix_is_open();
    const bool crosshair = cfgx_display()->crosshair != 0;
    // The mouse pointer shows in the menu, or in place of a crosshair that has no aim. With the
    // crosshair off it stays hidden during play.
    hostwin_show_cursor(menu || (crosshair && !on));
    if (!crosshair || !on || menu || g_p.area.h <= 0) return;
    int dw = 0, dh = 0;
    hostwin_drawable_size(g_p.window, &dw, &dh);
    const float px = g_p.area.x + g_p.area.w * fx, py = g_p.area.y + g_p.area.h * fy;
    // The cross is laid out for 480 rows: at 1080 s is 2.25, so each arm runs from 9 to 31.5
    // pixels from the centre.
    const float s = g_p.area.h / 480.0f;
    gl().glViewport(0, 0, dw, dh);
    gl().glMatrixMode(GL_PROJECTION);
    gl().glLoadIdentity();
    gl().glOrtho(0, dw, dh, 0, -1, 1);
    gl().glMatrixMode(GL_MODELVIEW);
    gl().glLoadIdentity();
    gl().glDisable(GL_TEXTURE_2D);
    if (mb_crosshair_draw(px, py, g_p.area.h)) return;
    const float width = s > 1.5f ? s : 1.5f;
    // The wider black pass goes first, leaving an outline around the coloured lines of the second.
    for (int pass = 0; pass < 2; pass++) {
        if (pass == 0) gl().glColor3f(0, 0, 0), gl().glLineWidth(width + 2);
        else gl().glColor3f(1.0f, 0.25f, 0.2f), gl().glLineWidth(width);
        gl().glBegin(GL_LINES);
        gl().glVertex2f(px - 14 * s, py), gl().glVertex2f(px - 4 * s, py);
        gl().glVertex2f(px + 4 * s, py), gl().glVertex2f(px + 14 * s, py);
        gl().glVertex2f(px, py - 14 * s), gl().glVertex2f(px, py - 4 * s);
        gl().glVertex2f(px, py + 4 * s), gl().glVertex2f(px, py + 14 * s);
        gl().glEnd();
    }
    gl().glColor3f(1, 1, 1);
    gl().glLineWidth(1);
}

int mb_crosshair_draw(float x, float y, float height) { return xhair_draw(x, y, height) ? 1 : 0; }

int mb_host_picture_rect(float* x, float* y, float* w, float* h) {
    if (!g_p.window || g_p.area.w <= 0 || g_p.area.h <= 0) return 0;
    int ww = 0, wh = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(g_p.window, &ww, &wh);
    hostwin_drawable_size(g_p.window, &dw, &dh);
    // Where the drawable is denser than the window, a 2560-pixel drawable in a 1280-unit window
    // gives 0.5. The horizontal ratio serves both axes.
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
    // Side 2 is flush with the right edge of the usable area, any other value with the left; both
    // are centred vertically.
    SDL_SetWindowPosition(g_p.window, side == 2 ? b.x + b.w - w : b.x, b.y + (b.h - h) / 2);
    printf("[HOST] two players on this computer: one monitor, %s half, %dx%d\n", side == 2 ? "right" : "left", w,
           h);
}

int mb_host_window_display() {
    if (!g_p.window) return 0;
    // More than a query: with exactly one display this also moves and resizes the window into the
    // left half.
    if (SDL_GetNumVideoDisplays() == 1) mb_host_two_player_half(1);
    int d = SDL_GetWindowDisplayIndex(g_p.window);
    return d < 0 ? 0 : d;
}

void mb_host_picture_fetch(uint32_t* dst) { mb_picture_copy(dst); }
uint64_t mb_host_now_ns() { return clock_now_ns(); }
const uint32_t* mb_present_picture() { return g_p.picture; }
const char* mb_present_label() { return g_p.label; }
