/*
 * Supplies the SDL and OpenGL callbacks that pacing calls through a PaceOps table, plus small
 * helpers for drawing and naming around a presented picture. The capture callback copies the back
 * buffer into a texture kept in the PictureClock, and the re-show callback draws that texture over
 * the whole drawable again. They share the texture, its size, the captured size and the
 * vsync_check state, so a capture has to come before the first re-show. With checking armed, 16
 * sampled pixels from the capture are compared with the same 16 after the re-show.
 */
#include "host/host_present.h"

#include <SDL2/SDL.h>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "host/host_window.h"
#include "render/gl_functions.h"

namespace {

void sdl_swap(void* ctx) { SDL_GL_SwapWindow(*(SDL_Window* const*)ctx); }
bool sdl_swap_interval(void*, int n) { return SDL_GL_SetSwapInterval(n) == 0; }
void sdl_delay(void*, uint32_t ms) { SDL_Delay(ms); }

// Rounds up to a power of two: 640 gives 1024, 512 stays 512, and zero or less gives 1.
unsigned next_pow2(int v) {
    unsigned p = 1;
    while (p < (unsigned)v) p <<= 1;
    return p;
}

// The caller's texture binding is read first and put back at the end, so a capture in mid-frame
// leaves the renderer's binding as it was.
void gl_capture(void*, PictureClock* pc, int w, int h) {
    const GlFunctions& g = gl_funcs;
    int prev = 0;
    g.glGetIntegerv(0x8069 /*TEXTURE_BINDING_2D*/, &prev);
    int tw = (int)next_pow2(w), th = (int)next_pow2(h);
    if (!pc->reshow_texture) g.glGenTextures(1, &pc->reshow_texture);
    g.glBindTexture(0x0DE1, pc->reshow_texture);
    // Storage is allocated again only when the rounded size changes; a resize from 640x480 to
    // 800x500 stays at 1024x512 and reuses it.
    if (tw != pc->reshow_tex_w || th != pc->reshow_tex_h) {
        g.glTexParameteri(0x0DE1, 0x2801, 0x2600);  // nearest
        g.glTexParameteri(0x0DE1, 0x2800, 0x2600);
        g.glTexImage2D(0x0DE1, 0, 0x1907 /*RGB*/, tw, th, 0, 0x1907, 0x1401, nullptr);
        pc->reshow_tex_w = tw;
        pc->reshow_tex_h = th;
    }
    g.glCopyTexSubImage2D(0x0DE1, 0, 0, 0, 0, 0, w, h);
    g.glBindTexture(0x0DE1, (unsigned)prev);
    pc->captured_w = w;
    pc->captured_h = h;
    // Any non-zero vsync_check becomes 1 here, which tells gl_reshow that reference pixels now
    // exist.
    if (pc->vsync_check != 0) {
        host_read_reference(pc->reference_pixels, w, h);
        pc->vsync_check = 1;
    }
}

int gl_reshow(void* ctx, PictureClock* pc) {
    const GlFunctions& g = gl_funcs;
    int dw = 0, dh = 0;
    hostwin_drawable_size(*(SDL_Window* const*)ctx, &dw, &dh);
    // The attribute stack does not hold the matrices, so both are pushed and popped separately
    // below.
    g.glPushAttrib(0x000FFFFF /*ALL_ATTRIB_BITS*/);
    const unsigned off[] = {0x0B71 /*DEPTH_TEST*/, 0x0BE2 /*BLEND*/, 0x0BC0 /*ALPHA_TEST*/, 0x0C11 /*SCISSOR*/,
                            0x0B60 /*FOG*/,        0x0B50 /*LIGHTING*/, 0x0B44 /*CULL_FACE*/};
    for (unsigned cap : off) g.glDisable(cap);
    g.glColorMask(1, 1, 1, 1);
    g.glViewport(0, 0, dw, dh);
    g.glMatrixMode(0x1701);
    g.glPushMatrix();
    g.glLoadIdentity();
    g.glOrtho(0, dw, 0, dh, -1, 1);
    g.glMatrixMode(0x1700);
    g.glPushMatrix();
    g.glLoadIdentity();
    g.glEnable(0x0DE1);
    g.glBindTexture(0x0DE1, pc->reshow_texture);
    g.glTexEnvi(0x2300, 0x2200, 0x1E01 /*REPLACE*/);
    g.glColor4f(1, 1, 1, 1);
    // The picture fills only the lower left of the texture: 640x480 in 1024x512 gives u = 0.625
    // and v = 0.9375.
    float u = (float)pc->captured_w / (float)pc->reshow_tex_w, v = (float)pc->captured_h / (float)pc->reshow_tex_h;
    g.glBegin(0x0007 /*QUADS*/);
    g.glTexCoord2f(0, 0);
    g.glVertex2f(0, 0);
    g.glTexCoord2f(u, 0);
    g.glVertex2f((float)dw, 0);
    g.glTexCoord2f(u, v);
    g.glVertex2f((float)dw, (float)dh);
    g.glTexCoord2f(0, v);
    g.glVertex2f(0, (float)dh);
    g.glEnd();
    g.glPopMatrix();
    g.glMatrixMode(0x1701);
    g.glPopMatrix();
    g.glMatrixMode(0x1700);
    g.glPopAttrib();
    if (pc->vsync_check != 1) return PACE_RESHOW_UNCHECKED;
    uint8_t now[16][4];
    host_read_reference(now, pc->captured_w, pc->captured_h);
    // Three bytes are compared because the texture stores RGB, so alpha may differ.
    for (int i = 0; i < 16; i++)
        if (memcmp(now[i], pc->reference_pixels[i], 3) != 0) return PACE_RESHOW_DIFFERS;
    return PACE_RESHOW_SAME;
}

}  // namespace

// The address of the window pointer travels as ctx, so that pointer variable must outlive the
// returned table.
PaceOps host_sdl_pace_ops(SDL_Window* const* window) {
    return PaceOps{sdl_swap, sdl_swap_interval, sdl_delay, gl_capture, gl_reshow, (void*)window};
}

void host_read_reference(unsigned char out[16][4], int w, int h) {
    // For a width of 640 the columns are 80, 240, 400 and 560.
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++)
            gl_funcs.glReadPixels((2 * i + 1) * w / 8, (2 * j + 1) * h / 8, 1, 1, 0x1908 /*RGBA*/, 0x1401, out[j * 4 + i]);
}

void host_overlay_gl_state(SDL_Window* window) {
    const GlFunctions& g = gl_funcs;
    int dw = 0, dh = 0;
    hostwin_drawable_size(window, &dw, &dh);
    // A minimised window can report an empty drawable; 640x480 keeps the viewport usable.
    if (dw <= 0 || dh <= 0) dw = 640, dh = 480;
    g.glViewport(0, 0, dw, dh);
    g.glMatrixMode(0x1701 /*PROJECTION*/);
    g.glLoadIdentity();
    g.glOrtho(0, 1, 0, 1, -1, 1);
    g.glMatrixMode(0x1700 /*MODELVIEW*/);
    g.glLoadIdentity();
    g.glDisable(0x0DE1 /*TEXTURE_2D*/);
    g.glDisable(0x0C11 /*SCISSOR_TEST*/);
    g.glDisable(0x0BC0 /*ALPHA_TEST*/);
    g.glBlendFunc(0x0302, 0x0303);  // source alpha, one minus source alpha; blending stays off
}

bool host_screenshot_name(char* out, size_t size, const char* folder, const char* short_name, int n) {
    time_t t = time(nullptr);
    struct tm lt;
    localtime_r(&t, &lt);
    int len = snprintf(out, size, "%s/%s_%04d%02d%02d_%02d%02d%02d_%d.ppm", folder, short_name, lt.tm_year + 1900,
                       lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, n);
    // snprintf returns the length it needed, so a value of size or more means the name was cut.
    return len >= 0 && (size_t)len < size;
}

void host_software_warning(const char* renderer) {
    printf("[GL] WARNING: \"%s\" is a SOFTWARE renderer: the graphics card is not being used and the game will be "
           "slow. Install your graphics driver, or on a laptop with two graphics chips make sure the game runs on the "
           "fast one (README: \"Slow?\").\n",
           renderer);
}
