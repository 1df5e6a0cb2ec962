// Headless body of the 3D ROMs and the software picture: nothing is loaded or drawn.
#include "boards/mips/mb_raster.h"

int mb_raster_load_roms(const char*) { return 1; }
void mb_raster_set_software(int) {}
