// The MIPS board's controls as the board code reaches them: keys, pads, mouse and rod
// drive the I/O board's switches and analog ports; the board shakes the pads.
#pragma once
#include <cstdint>

// Rumbles the open game pads: low- and high-frequency strengths (0-0xFFFF) for ms.
void mb_pads_rumble(uint16_t low, uint16_t high, uint32_t ms);
