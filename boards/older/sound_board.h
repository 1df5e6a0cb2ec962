// The sound board (6809, FM and PCM chips) as the older board's start-up, hold control
// and frame scheduler reach it.
#pragma once
#include <cstdint>

// rom: the 128 KB sound program; voices: the four 512 KB voice ROMs; dpram: the 2 KB
// dual-port RAM shared with both 68Ks and the I/O MCU.
int ob_snd_init(const uint8_t* rom, const uint8_t* const voices[4], uint8_t* dpram);
void ob_snd_reset(int hold);      // 1 hold the CPU in reset, 0 release it
void ob_snd_run(int32_t cycles);  // sound cycles on the 2.048 MHz grid
uint64_t ob_snd_clock();
