// Headless body of the controls: no pads are open.
#include "boards/mips/mb_controls.h"

void mb_pads_rumble(uint16_t, uint16_t, uint32_t) {}
