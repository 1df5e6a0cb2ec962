// Display arithmetic shared by every host: render size, picture rectangle, window sizes
// and the scale that fits a display. Plain functions of their inputs.
#pragma once
#include <cstddef>
#include <cstdint>

struct PictureRect {
    int32_t x, y, w, h;  // drawable pixels from the top-left
};

enum { ASPECT_STRETCH = 0, ASPECT_4_3 = 1, ASPECT_8_7 = 2, ASPECT_16_9 = 3 };
enum { SCALING_SMOOTH = 0, SCALING_SHARP = 1, SCALING_INTEGER = 2 };

struct DisplayShape {
    int32_t widescreen;    // 0/1
    int32_t wide_aspect;   // 0 follow the window, 1 16:9
    int32_t aspect;        // ASPECT_* (ignored in widescreen)
    int32_t scaling;       // SCALING_*
    int32_t resolution_h;  // 0 = follow the drawable
    int32_t gun_border = 0;  // white light-gun border, percent of the shorter side (0..6)
};

// Render size for a drawable (no window or a non-positive size counts as 640 x 480).
void geom_render_size(const DisplayShape* s, int dw, int dh, int* out_w, int* out_h);
// Where a rw x rh picture goes in a dw x dh drawable, inside the gun border's margin.
PictureRect geom_picture_rect(const DisplayShape* s, int rw, int rh, int dw, int dh);
// Largest window scale (1..max_scale) whose window fits usable bounds bw x bh; base_w is
// the 1x window width (640, or 854 in widescreen). Unknown bounds (bw or bh <= 0): max_scale.
int geom_fitting_scale(int bw, int bh, int base_w, int max_scale);
// 640 * n, or in widescreen (7680 * n / 9 + 1) rounded down to even.
int geom_window_width_for_scale(int n, int widescreen);
int geom_window_height_for_scale(int n);

constexpr unsigned kResolutionPresetCount = 18;
// Row i of the preset table (0 x 0 = native); an index past the end gives 640 x 480.
void geom_resolution_preset(unsigned i, int* w, int* h);

// The picture-rate locks a menu steps through, in order (0 = Auto).
constexpr int kFrameRateCount = 11;
int geom_frame_rate(int index);       // the index wrapped into the list
int geom_frame_rate_index(int rate);  // -1 for a rate not in the list
// "Auto (default: the display's rate)", "60 fps (one per game frame)" or "%d fps".
void geom_format_frame_rate(int rate, char* out, size_t size);
