// The off-screen render target of the render size, its copy into the window, and the
// final colour stage (a 3 x 256 lookup table over the finished frame). gl_target_begin
// and gl_target_present_rect are declared in render/render.h.
#pragma once
#include <cstdint>
#include "render/render.h"

// The whole window when stretch is non-zero, else the largest centred rectangle with the
// target's aspect; nearest filtering only for exact multiples of the target size.
void gl_target_present_fit(SDL_Window* window, int stretch);
// The rectangle present_fit uses for a target tw x th in a dw x dh drawable.
struct TargetFit {
    int32_t x, y, w, h;
    int32_t nearest;
};
TargetFit gl_target_fit_rect(int tw, int th, int dw, int dh, int stretch);
// 768 bytes: red table, green, blue; applied to (0, 0, w, h) of the current framebuffer.
void gl_post_lut(const uint8_t* table, int width, int height);
// The bound texture over the whole viewport.
void gl_draw_unit_quad();
// 1 GLSL, -1 pixel map, 0 not set up yet.
int gl_post_lut_mode();
// 1 available, -1 not, 0 not tried yet.
int gl_target_support();
