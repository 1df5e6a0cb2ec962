// Headless body of the command processor: nothing is taken.
#include "boards/mips/mb_padra.h"

bool mb_padra_port_write(uint32_t, int, uint32_t) { return false; }
bool mb_padra_dma_write(uint32_t, int, uint32_t) { return false; }
