// Stand-in for the cabinet link until it is built: no link is ever active, so the board
// answers the register window itself; a link spec is refused.
#include <cstdio>

#include "boards/enhanced/eb_link.h"

bool eb_link_setup(const char* spec, const char* tag) {
    printf("[%s] --link %s: this build has no cabinet link\n", tag, spec);
    return false;
}
bool eb_link_active() { return false; }
uint16_t eb_link_reg_read(int reg) { return reg == 0 ? 0x0004 : 0; }
void eb_link_reg_write(int reg, uint16_t value) {}
void eb_link_irq_ack() {}
void eb_link_slice() {}
void eb_link_frame(uint32_t frame) {}
void eb_link_set_transport(void (*hook)(uint32_t frame)) {}
void eb_link_set_cabinet(int n) {}
void eb_link_set_ring_mask(uint32_t mask) {}
int eb_link_predecessor() { return -1; }
size_t eb_link_build_frame(uint8_t* buffer, size_t size) { return 0; }
void eb_link_accept_frame(int cabinet, const uint8_t* buffer, size_t size) {}
