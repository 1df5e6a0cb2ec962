// A renderer without GL: no context can be made, the lists stay empty. Stands in until
// the polygon renderer is built.
#include <cstdio>
#include "render/render.h"

int wide_hud = 1;
AtlasStats atlas_stats;

bool render_load_video_roms(const char*) { return true; }
void atlas_budget_defaults() {}

void render_scene_walk(int) {}
void render_draw_frame(int, int) {}
int render_list_count() { return 0; }
bool render_write_ppm(const char*, int, int) { return false; }
void atlas_caplog_frame(int) {}

void render_dsp_frames_arm(uint8_t) {}
void render_dsp_block_begin() {}
void render_dsp_poly_push(const DspPolyRecord*) {}

bool render_dump_load(const char*, int) { return false; }
void render_dsp_frame_arm_once() {}
