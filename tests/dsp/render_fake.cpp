/*
 * Every hand-off call adds to one global log, and nothing here clears it.
 */
#include "tests/dsp/render_fake.h"

RenderLog g_render;

void render_dsp_frames_arm(uint8_t count) { g_render.arms.push_back(count); }
void render_dsp_block_begin() { g_render.block_begins++; }
void render_dsp_poly_push(const DspPolyRecord* rec) { g_render.records.push_back(*rec); }
