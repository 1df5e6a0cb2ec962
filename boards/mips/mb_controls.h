// The MIPS board's controls as the board code reaches them: keys, pads, mouse and rod
// drive the I/O board's switches and analog ports (the host's input frame); the board
// shakes the pads through the host's rumble.
#pragma once
#include <cstdint>

typedef void (*MbRumbleFn)(uint16_t low, uint16_t high, uint32_t ms);

// Rumbles the open game pads: low- and high-frequency strengths (0-0xFFFF) for ms.
// Nothing happens until the host has handed in its pads (windowless runs have none).
void mb_pads_rumble(uint16_t low, uint16_t high, uint32_t ms);
void mb_pads_set_rumble(MbRumbleFn fn);
