// A renderer without GL: no context can be made, the lists stay empty. Stands in until
// the polygon renderer is built.
#include <cstdio>
#include "render/render.h"

GlFunctions gl_funcs;
int wide_hud = 1;
AtlasStats atlas_stats;

bool render_load_video_roms(const char*) { return true; }
void gl_set_attributes() {}
void* gl_create_context(SDL_Window**, const char**) { return nullptr; }
bool gl_init_headless(int, int) {
    printf("[GL] no video: %s\n", "no renderer in this build");
    return false;
}
void atlas_budget_defaults() {}

void render_scene_walk(int) {}
void render_draw_frame(int, int) {}
int render_list_count() { return 0; }
bool render_write_ppm(const char*, int, int) { return false; }
void gl_target_begin(SDL_Window*, int, int, int* tw, int* th) {
    if (tw) *tw = 0;
    if (th) *th = 0;
}
void gl_target_present_rect(SDL_Window*, int, int, int, int, int) {}
void atlas_caplog_frame(int) {}

void render_dsp_frames_arm(uint8_t) {}
void render_dsp_block_begin() {}
void render_dsp_poly_push(const DspPolyRecord*) {}

bool render_dump_load(const char*, int) { return false; }
void render_dsp_frame_arm_once() {}
