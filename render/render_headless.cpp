// A renderer without GL: no context can be made, the lists stay empty. Stands in until
// the polygon renderer is built.
#include <cstdio>
#include "render/render.h"

int wide_hud = 1;
AtlasStats atlas_stats;

void atlas_budget_defaults() {}

void render_draw_frame(int, int) {}
bool render_write_ppm(const char*, int, int) { return false; }
void atlas_caplog_frame(int) {}


