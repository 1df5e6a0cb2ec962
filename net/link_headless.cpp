// The link register window without a link model: the registers are plain bytes in the
// board's backing store and nothing is sent or received.
#include "core/m68k_memory.h"
#include "net/link_port.h"

void link_start() {}

uint32_t link_read(uint32_t offset, int size) {
    const uint8_t* regs = board_mem()->link_regs;
    uint32_t v = 0;
    for (int i = 0; i < size && i < 4; i++) {
        uint32_t o = offset + (uint32_t)i;
        v = v << 8 | (o < kLinkRegBytes ? regs[o] : 0u);
    }
    return v;
}

void link_write(uint32_t offset, int size, uint32_t value) {
    uint8_t* regs = board_mem()->link_regs;
    if (size < 1 || size > 4) return;
    for (int i = 0; i < size; i++) {
        uint32_t o = offset + (uint32_t)i;
        if (o < kLinkRegBytes) regs[o] = (uint8_t)(value >> ((size - 1 - i) * 8));
    }
}
