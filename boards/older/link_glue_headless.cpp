// Until the link chip lands: its registers hold what is written, nothing is linked.
#include "boards/older/link_glue.h"

namespace {
uint16_t g_regs[8];
}

bool ob_link_init() { return true; }
uint16_t ob_link_reg_read(uint32_t addr) { return g_regs[(addr / 2) & 7]; }
void ob_link_reg_write(uint32_t addr, uint16_t value, uint16_t mask) {
    uint16_t& r = g_regs[(addr / 2) & 7];
    r = (uint16_t)((value & mask) | (r & ~mask));
}
void ob_link_slice(int) {}
void ob_link_frame_sync(uint32_t) {}
void ob_link_frame_end(uint32_t) {}
