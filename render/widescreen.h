// Wide pictures: the margin rule, the HUD screen detection, the per-frame HUD shift with
// its viewports and per-quad hook, the text-layer blob finder and its split runs, and
// the widening of full-screen quads into the margins. Shared by every board that draws
// through the render list.
#pragma once
#include <cstdint>
#include "core/game_descriptor.h"
#include "render/render_list.h"

// ---- Margins ----
// The horizontal span of a w x h target: -S..640+S beyond 4:3, else 0..640.
void render_wide_margin_rule(int w, int h, float* left, float* right);
// The frame's span (set by the frame draw).
void render_wide_set_span(float left, float right);
float render_wide_left();
float render_wide_right();

// ---- HUD screen ----
constexpr int kHudSignatureMax = 32;
constexpr int kHudHoldFrames = 8;
// The signature list: the descriptor's (copied once, at most 32) or the built-in four.
const HudSignature* render_hud_signatures(int* count);
int* render_hud_hold();
bool render_hud_screen_detect(const uint8_t* tile_map, const HudSignature* sigs, int count, int* hold);

// ---- HUD shift ----
void render_hud_shift_setup(bool detected);
int render_hud_shift();
int render_hud_shift_for_x(double x);

struct HudViewport {
    int x0, x1, y0, y1;
    int shift;
};
constexpr int kHudViewportMax = 16;
void render_hud_collect_viewports(const RenderQuad* quads, int count, int hud_band, bool depth0_rule);
int render_hud_viewport_count();
const HudViewport* render_hud_viewport(int i);
int render_hud_quad_shift_cb(const RenderQuad* q);

// ---- Text-layer blobs ----
constexpr int kHudCellCols = 160;
constexpr int kHudCellRows = 120;
constexpr int16_t kHudCellEmpty = -32768;
void render_hud_find_blobs(const uint8_t* mask);       // 640 x 480 bytes
void render_hud_find_blobs_rgba(const uint8_t* rgba);  // 640 x 480 x 4, alpha as the mask
// Centre x of the blob of cell (col, row), kHudCellEmpty for an empty cell.
int16_t render_hud_cell_centre(int col, int row);

// One textured strip of the split text layer: pixels x0..x1, y0..y1, texture s and t.
struct HudRun {
    int x0, x1, y0, y1;
    float s0, s1, t0, t1;
};
// The runs of cell row r, at most 160; returns the count.
int render_hud_split_runs(int row, HudRun* runs);

// ---- Full-screen quads ----
// True when q is a full-screen flat rectangle that the margins widen; out gets the copy.
bool render_widen_screen_quad(const RenderQuad* q, RenderQuad* out);

// Test aid: forget the switches read once, the signature copy and the hold counter.
void render_wide_reset_for_tests();
