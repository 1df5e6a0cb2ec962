// The software rasteriser's 3D ROMs and the software picture switch.
#pragma once

// Loads the point, tile-map and texture ROMs from the ROM folder; 1 when done.
int mb_raster_load_roms(const char* rom_folder);
// BW2_NO_RASTER: the render thread draws no software picture.
void mb_raster_set_software(int on);
