// ux's own routine: the culling angle that its translated game program compares against,
// widened for wide pictures.
#pragma once
#include <cstdint>

// Called in place of the constant 0x1D00 of the game's cull compare. Reads the frame's
// horizontal span on every call and ENG_WIDE_CULL once.
uint32_t gp_ux_wide_cull_angle(uint32_t angle);

// Test aid: forget the ENG_WIDE_CULL reading.
void ux_wide_cull_reset_for_tests();
