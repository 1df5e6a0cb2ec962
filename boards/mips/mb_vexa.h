// The sub-CPU's Vexa PCM chip on the MIPS board and the road from it to the PC: the
// board's register window, the three-group mix, the catch-up to the H8 time, the queued
// audio device and the WAV dump. The voice model is sound/pcm_chip's.
#pragma once
#include <cstdint>
#include "sound/pcm_chip.h"

// The board's one chip (owned here).
VexaChip* mb_vexa_chip();
// Hands the 16 MB wave memory (low file at 0, high at 8 MB; not owned) to the chip; called
// once by the H8 start-up.
void mb_vexa_init(const uint8_t* wave, uint32_t wave_size);

uint16_t mb_vexa_read(VexaChip* chip, uint32_t reg);
void mb_vexa_write(VexaChip* chip, uint32_t reg, uint16_t value, uint16_t mask);

// The sub-CPU window 0x280000-0x287FFF (register = (address - 0x280000) / 2); each call
// first catches the chip up.
uint8_t mb_vexa_window_read8(uint32_t addr);
uint16_t mb_vexa_window_read16(uint32_t addr);
void mb_vexa_window_write8(uint32_t addr, uint8_t value);
void mb_vexa_window_write16(uint32_t addr, uint16_t value);

// Renders frames four-channel frames (FL, FR, RL, RR) into dest.
void mb_vexa_mix(VexaChip* chip, int16_t* dest, uint32_t frames);
// Renders and pushes everything due up to the H8 time (mb_h8_time).
void mb_vexa_catch_up();

void mb_audio_open();
// count four-channel frames, at most 256.
void mb_audio_push(const int16_t* frames, uint32_t count);
void mb_audio_set_volume(int percent);
void mb_wav_finish();
