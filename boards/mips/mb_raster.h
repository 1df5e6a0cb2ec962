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
