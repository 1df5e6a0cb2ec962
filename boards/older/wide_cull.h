// Widescreen for the master 68K's program: the cull angle widened for the extra picture
// columns per side (ob_dsp_set_wide_columns), and the native sky routine that the
// translated master calls at guest 0xBB5C to add the background of further map columns.
// ENG_WIDE_CULL (read once; on unless it starts with "0") switches both.
#pragma once
#include <cstdint>

// The compare immediate for a guest angle (0x2500 in the program); the angle itself
// without widening.
uint16_t ob_wide_cull_angle(uint16_t angle);
// Extra 4096-unit column steps on each side (0 without widening, at most 4).
int32_t ob_wide_cull_steps();
// Works on the master instance's registers and memory (its binding).
void ob_wide_sky_build();
// Tests: read ENG_WIDE_CULL again.
void ob_wide_read_env();
