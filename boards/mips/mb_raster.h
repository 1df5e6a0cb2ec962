// The 3D pipeline as main sees it: the 3D ROMs, the software picture switch and the
// counters of the exit report.
#pragma once

// Loads the point, tile-map and texture ROMs from the ROM folder; 1 when done.
int mb_raster_load_roms(const char* rom_folder);
// BW2_NO_RASTER: the render thread draws no software picture.
void mb_raster_set_software(int on);

struct Mb3dCounters {
    unsigned long frames, model_entries, immediate_polys, polys_drawn, unknown_commands;
};
Mb3dCounters mb_3d_counters();

// Per frame (frame hook): the subtitles' step, the hand-off of the frame's video state to
// the render thread, and the wait for it.
#include <cstdint>
void mb_subtitles_frame(uint32_t frame);
void mb_render_submit_frame();
void mb_render_wait();
// The finished 640 x 480 picture (0x00RRGGBB) of the newest rendered frame.
void mb_render_finished_picture(uint32_t* picture);
