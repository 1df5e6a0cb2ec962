// One RenderQuad into GL triangles: clip window and scissor, atlas lookup with the
// perspective texel mapping, picture clip, brightness, fog and alpha marks; and the
// batcher that collects triangles under one state key and draws them per key change.
#pragma once
#include <cstdint>
#include "render/render_list.h"

struct FogSample {
    uint8_t r, g, b;
    const uint8_t* table;  // 8192 density bytes, or null
    int table_offset;
    int factor;            // visibility 0..255 without a table; negative: none
};

struct QuadDrawParams {
    uint32_t use_bri;
    uint32_t fog;
    uint32_t fog_lit;
    uint32_t seam_white;
    uint32_t alpha_marks;
    int32_t texel_centre;
    int (*fog_cb)(const RenderQuad* q, FogSample* out);
    void (*colour_cb)(float* r, float* g, float* b);
    uint32_t wide_backdrop;
    int (*override_cb)(const RenderQuad* q, float* r, float* g, float* b, float* a);
    uint32_t use_depth;
    float (*depth_cb)(const RenderQuad* q);
};

struct BatchKey {
    uint32_t texture;
    uint32_t rgb_scale;
    uint32_t alpha_test;
    uint32_t blend;
    uint32_t keep_alpha;
    uint32_t textured;
    uint32_t scissor;
    uint32_t fog_mode;
    int32_t scissor_x, scissor_y, scissor_w, scissor_h;
    float fog_red, fog_green, fog_blue;
    uint32_t depth;
};

struct BatchStats {
    long quads;
    long brk_tex, brk_env, brk_alpha, brk_blend, brk_prio, brk_scissor, brk_fog, brk_hook, brk_full;
};
extern BatchStats gl_batch_stats;

// Frame-time report figures: the switch, the seconds (only while it is on) and the counts.
extern int render_timing;
extern double render_bake_seconds, render_clip_seconds, render_gl_seconds;
extern int render_draw_calls, render_texture_binds;

// The per-quad x shift in pixels (the HUD hook on the base board); none = 0.
void render_set_quad_shift_hook(int (*hook)(const RenderQuad* q));

void render_draw_quad(const RenderQuad* q, const QuadDrawParams* p);
void render_draw_quad_gl(const RenderQuad* q, const QuadDrawParams* p);

// Staging area the drawer fills before gl_batch_add (32 vertices).
struct BatchVertex {
    float x, y;
    float r, g, b, a;
    float s, t, rr, q;
    float depth;
};
constexpr int kBatchStageMax = 32;
constexpr int kBatchMaxVerts = 60000;
BatchVertex* gl_batch_stage();

void gl_batch_begin();
void gl_batch_end();
void gl_batch_rebind_arrays();
void gl_batch_add(int n, const BatchKey* key);
void gl_batch_flush();
void gl_batch_set_fog_env(int mode, const float* colour, float scale);
void gl_batch_hook_break(uint32_t texture);
void gl_batch_runstats_report();
double gl_perf_seconds();
// The fog unit: 1 present, 0 absent (fog drawn as the overlay pass), -1 not yet known.
int gl_batch_fog_unit();

// Test aid: forget the switches and units settled once, and zero the counters.
void gl_batch_reset_for_tests();
