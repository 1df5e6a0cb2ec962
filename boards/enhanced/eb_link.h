// The enhanced board's cabinet link: the link controller's register window, its slice
// and frame, and the set-up from "--link" or "<TAG>_LINK".
#pragma once
#include <cstddef>
#include <cstdint>

// Parses the link spec and starts the link; false ends start-up.
bool eb_link_setup(const char* spec, const char* tag);
bool eb_link_active();
uint16_t eb_link_reg_read(int reg);
void eb_link_reg_write(int reg, uint16_t value);
void eb_link_irq_ack();
void eb_link_slice();
void eb_link_frame(uint32_t frame);

// The link API that jm's online transport drives.
void eb_link_set_transport(void (*hook)(uint32_t frame));
void eb_link_set_cabinet(int n);
void eb_link_set_ring_mask(uint32_t mask);
int eb_link_predecessor();
size_t eb_link_build_frame(uint8_t* buffer, size_t size);
void eb_link_accept_frame(int cabinet, const uint8_t* buffer, size_t size);
