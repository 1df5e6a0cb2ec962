// Until the Drixo MCU lands: its clock takes every cycle it is given, it reads no input.
#include "boards/older/drixo_mcu.h"

namespace {
uint64_t g_clock;
}

int ob_drixo_init(const uint8_t*, uint8_t*) { return 0; }
void ob_drixo_reset(int) {}
void ob_drixo_run(int32_t cycles) {
    if (cycles > 0) g_clock += (uint64_t)cycles;
}
uint64_t ob_drixo_clock() { return g_clock; }
void ob_drixo_vblank() {}
