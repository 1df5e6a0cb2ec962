// The cabinet link chip as the older board's maps and frame scheduler reach it.
#pragma once
#include <cstdint>

bool ob_link_init();                      // end of board start-up
uint16_t ob_link_reg_read(uint32_t addr);  // 0xB80000-0xB8000F
void ob_link_reg_write(uint32_t addr, uint16_t value, uint16_t mask);
void ob_link_slice(int slice);
void ob_link_frame_sync(uint32_t frame);
void ob_link_frame_end(uint32_t frame);
