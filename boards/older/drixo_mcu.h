// The Drixo I/O MCU (M740) as the older board's start-up, hold control and frame
// scheduler reach it.
#pragma once
#include <cstdint>

// program: the 32 KB internal program; dpram: the 2 KB dual-port RAM.
int ob_drixo_init(const uint8_t* program, uint8_t* dpram);
void ob_drixo_reset(int hold);      // 1 hold in reset, 0 release
void ob_drixo_run(int32_t cycles);  // MCU cycles on the 2.048 MHz grid
uint64_t ob_drixo_clock();
void ob_drixo_vblank();
