// The Padra 3D command processor on the main bus.
#pragma once
#include <cstdint>

// Its command port and DMA registers; true when handled.
bool mb_padra_port_write(uint32_t addr, int size, uint32_t value);
bool mb_padra_dma_write(uint32_t addr, int size, uint32_t value);
