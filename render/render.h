// What the game core, the host and the DSP glue call of the polygon renderer. Everything
// here runs on the main thread. Types are plain C types so that callers need no GL header.
#pragma once
#include <cstddef>
#include <cstdint>
#include "render/gl_functions.h"

struct SDL_Window;

// One polygon record of the master DSP: 4 header words, then 4 vertices of 6 words,
// in the order the DSP wrote them to its output port.
struct DspPolyRecord {
    uint16_t w[28];
};

// The OpenGL entry points (GlFunctions, gl_funcs) live in render/gl_functions.h.

// HUD placement on a wide picture: 1 moves the HUD into the left margin, 0 keeps 4:3.
extern int wide_hud;

// Running totals of the texture atlas; the perf log line prints the first seven in order.
struct AtlasStats {
    int hits;
    int misses;
    int respecified;      // textures re-specified with the atlas off
    double texels_baked;  // in total
    int placeholder_bakes;
    int queued_bakes;     // deferred bakes done
    int fallbacks;        // other tiers served over budget
    int pages_evicted;
    long resets;          // atlas_reset calls since start (frame-time reports)
};
extern AtlasStats atlas_stats;

// ---- Start-up and contexts ----
bool render_load_video_roms(const char* rom_dir);
void gl_set_attributes();
// May rebuild *window on another GL library; *missing names the first absent entry point.
void* gl_create_context(SDL_Window** window, const char** missing);
bool gl_init_headless(const char* title, int width, int height);
void atlas_budget_defaults();

// ---- Per frame ----
// The frame draw, atlas and quad drawer behind these live in render/frame_draw.h,
// atlas.h and quad_draw.h.
void render_scene_walk(int slave_on);
void render_draw_frame(int width, int height);
int render_list_count();
bool render_write_ppm(const char* path, int width, int height);
void gl_target_begin(SDL_Window* window, int render_w, int render_h, int* target_w, int* target_h);
void gl_target_present_rect(SDL_Window* window, int x, int y, int w, int h, int nearest);
void atlas_caplog_frame(int frame);

// ---- DSP polygon hand-off ----
// These and the scene walk, video ROMs and dump loader above are served by
// render/render_list.h, scene_walk.h, video_roms.h and render_dump.h, which hold the
// rest of the list, walk, clip (clip.h) and wide-screen (widescreen.h) interfaces.
void render_dsp_frames_arm(uint8_t count);
void render_dsp_block_begin();
void render_dsp_poly_push(const DspPolyRecord* rec);

// ---- Offline render dump ----
bool render_dump_load(const char* dir, int frame);
void render_dsp_frame_arm_once();
