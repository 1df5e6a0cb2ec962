// Headless body of the 3D ROMs, the software picture and the counters: nothing is
// loaded or drawn; of the counters only the command processor's unknown commands count.
#include "boards/mips/mb_raster.h"

#include "boards/mips/mb_padra.h"

int mb_raster_load_roms(const char*) { return 1; }
void mb_raster_set_software(int) {}
Mb3dCounters mb_3d_counters() {
    Mb3dCounters c{};
    c.unknown_commands = mb_padra_unknown_commands();
    return c;
}
