// Headless body of the 3D ROMs, the software picture and the counters: nothing is
// loaded or drawn, every counter stays 0.
#include "boards/mips/mb_raster.h"

int mb_raster_load_roms(const char*) { return 1; }
void mb_raster_set_software(int) {}
Mb3dCounters mb_3d_counters() { return Mb3dCounters{}; }
