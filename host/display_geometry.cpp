/*
 * Works out picture and window sizes as plain arithmetic, with no window or graphics calls.
 * geom_render_size picks the size to draw at from the settings and the display, and
 * geom_picture_rect then places a picture of that size inside the display. The remaining functions
 * size the window in whole multiples of 480 lines and look up the resolution and frame rate
 * tables. Nothing is kept between calls.
 */
#include "host/display_geometry.h"

#include <cstdio>

namespace {
struct Size {
    int w, h;
};
const Size kPresets[kResolutionPresetCount] = {
    {640, 480},   {0, 0},       {800, 600},   {960, 720},   {1024, 768},  {1280, 960},
    {1440, 1080}, {1600, 1200}, {1920, 1440}, {1280, 720},  {1600, 900},  {1920, 1080},
    {2560, 1440}, {3840, 2160}, {1280, 800},  {1920, 1200}, {2560, 1080}, {3440, 1440},
};
}  // namespace

void geom_render_size(const DisplayShape* s, int dw, int dh, int* out_w, int* out_h) {
    if (dw <= 0 || dh <= 0) {
        dw = 640;
        dh = 480;
    }
    int height;
    double aspect;
    if (!s->widescreen) {
        // With no fixed height, the largest 4:3 picture that fits is used: a 1920x1080 display
        // gives height 1080 and width 1440.
        height = s->resolution_h > 0 ? s->resolution_h : (dh < dw * 3 / 4 ? dh : dw * 3 / 4);
        aspect = 4.0 / 3.0;
    } else if (s->wide_aspect == 1) {
        height = s->resolution_h > 0 ? s->resolution_h : dh;
        aspect = 16.0 / 9.0;
    } else {
        height = s->resolution_h > 0 ? s->resolution_h : dh;
        aspect = (double)dw / (double)dh;
        if (aspect < 4.0 / 3.0) aspect = 4.0 / 3.0;
    }
    if (height < 240) height = 240;
    int width = (int)(height * aspect + 0.5);
    // Keeps the width even: height 241 at 4:3 gives 321, raised to 322.
    if (width & 1) width++;
    *out_w = width;
    *out_h = height;
}

PictureRect geom_picture_rect(const DisplayShape* s, int rw, int rh, int dw, int dh) {
    if (rw <= 0 || rh <= 0) {
        rw = 640;
        rh = 480;
    }
    // The border is a percentage of the shorter side, taken off all four edges: 5 on 1920x1080
    // removes 54 from each.
    int m = (dw < dh ? dw : dh) * s->gun_border / 100;
    dw -= 2 * m;
    dh -= 2 * m;
    double e = (double)rw / (double)rh;
    double a;
    if (s->widescreen) {
        a = e;
    } else {
        switch (s->aspect) {
        case ASPECT_STRETCH:
            return PictureRect{m, m, dw, dh};
        case ASPECT_8_7:
            a = 8.0 / 7.0;
            break;
        case ASPECT_16_9:
            a = 16.0 / 9.0;
            break;
        default:
            a = 4.0 / 3.0;
            break;
        }
    }
    double diff = a - e;
    if (diff < 0) diff = -diff;
    // Whole-number scaling needs matching shapes and room for at least 1x. A 640x480 picture on
    // 1920x1080 gets k = 2, so 1280x960 at (320, 60).
    if (s->scaling == SCALING_INTEGER && diff < 0.01 && rw <= dw && rh <= dh) {
        int kx = dw / rw, ky = dh / rh;
        int k = kx < ky ? kx : ky;
        int w = rw * k, h = rh * k;
        return PictureRect{m + (dw - w) / 2, m + (dh - h) / 2, w, h};
    }
    if (dh * a >= dw) {
        int h = (int)(dw / a + 0.5);
        return PictureRect{m, m + (dh - h) / 2, dw, h};
    }
    int w = (int)(dh * a + 0.5);
    return PictureRect{m + (dw - w) / 2, m, w, dh};
}

int geom_fitting_scale(int bw, int bh, int base_w, int max_scale) {
    if (bw <= 0 || bh <= 0) return max_scale;
    int sw = bw / base_w;
    // Leaves 40 pixels of the height unused: 1080 gives 1040 / 480 = 2.
    int sh = (bh - 40) / 480;
    if (sh > max_scale) sh = max_scale;
    int s = sw < sh ? sw : sh;
    return s < 1 ? 1 : s;
}

int geom_window_width_for_scale(int n, int widescreen) {
    if (!widescreen) return 640 * n;
    // 16:9 width for 480 * n lines, made even: n = 1 gives 854 and n = 2 gives 1706.
    return ((7680 * n / 9 + 1) / 2) * 2;
}

int geom_window_height_for_scale(int n) { return 480 * n; }

namespace {
const int kFrameRates[kFrameRateCount] = {0, 24, 30, 50, 60, 75, 90, 120, 144, 165, 240};
}

// Wraps in both directions, so a menu can step past either end: -1 gives the last entry, 240.
int geom_frame_rate(int index) { return kFrameRates[((index % kFrameRateCount) + kFrameRateCount) % kFrameRateCount]; }

int geom_frame_rate_index(int rate) {
    for (int i = 0; i < kFrameRateCount; i++)
        if (kFrameRates[i] == rate) return i;
    return -1;
}

void geom_format_frame_rate(int rate, char* out, size_t size) {
    if (!out || size == 0) return;
    if (rate == 0)
        snprintf(out, size, "Auto (default: the display's rate)");
    else if (rate == 60)
        snprintf(out, size, "60 fps (one per game frame)");
    else
        snprintf(out, size, "%d fps", rate);
}

void geom_resolution_preset(unsigned i, int* w, int* h) {
    Size s = i < kResolutionPresetCount ? kPresets[i] : Size{640, 480};
    *w = s.w;
    *h = s.h;
}
