// The sub-CPU's Vexa PCM chip on the MIPS board and the road from it to the PC: the
// board's register window, the three-group mix, the catch-up to the H8 time, the queued
// audio device and the WAV dump. The voice model is sound/pcm_chip's. Main thread only.
#pragma once
#include <cstdint>
#include "sound/pcm_chip.h"

// The board's one chip (owned here).
VexaChip* mb_vexa_chip();
// Hands the 16 MB wave memory (low file at 0, high at 8 MB; not owned) to the chip; called
// once by the H8 start-up.
void mb_vexa_init(const uint8_t* wave, uint32_t wave_size);

uint16_t mb_vexa_read(VexaChip* chip, uint32_t reg);
// Register 0x202 with the full mask keys voices (speech mark, "[KEYON]" log); any other
// mask on it does nothing.
void mb_vexa_write(VexaChip* chip, uint32_t reg, uint16_t value, uint16_t mask);

// The sub-CPU window 0x280000-0x287FFF (register = (address - 0x280000) / 2; bytes: even
// address the high byte); each call first catches the chip up.
uint8_t mb_vexa_window_read8(uint32_t addr);
uint16_t mb_vexa_window_read16(uint32_t addr);
void mb_vexa_window_write8(uint32_t addr, uint8_t value);
void mb_vexa_window_write16(uint32_t addr, uint16_t value);

// Renders frames four-channel frames (FL, FR, RL, RR) into dest: effects, music and speech
// voices apart, each group with its volume.
void mb_vexa_mix(VexaChip* chip, int16_t* dest, uint32_t frames);
// Renders and pushes everything due up to the H8 time (mb_h8_time).
void mb_vexa_catch_up();

// Opens the queued 88200 Hz device (the host calls it once SDL is up).
void mb_audio_open();
// count four-channel frames (the catch-up pushes at most 256; more go in chunks of 256):
// to the device and the dump (<prefix>_WAV).
void mb_audio_push(const int16_t* frames, uint32_t count);
// Master volume in percent.
void mb_audio_set_volume(int percent);
// Writes the dump's header and closes it (an exit handler once the dump opens).
void mb_wav_finish();

// The settings store's getter (cfgx_get): the board holds no host code, so the program
// that has a settings file installs it. Null: the profile's defaults stay.
void mb_audio_settings_source(const char* (*get)(const char* key));
// Takes speech_voices and music_voices (hexadecimal, when not empty) and music_volume,
// effects_volume, voice_volume (0..100) through the source; the first push does it too,
// before the environment's overrides.
void mb_audio_apply_settings();

// Test aids: the device calls the push makes (the queue device's by default) with the
// device id to use, the time the catch-up renders to (null: mb_h8_time), and the module
// back to its start values.
struct MbAudioQueue {
    uint32_t (*queued)(uint32_t dev);
    bool (*queue)(uint32_t dev, const void* data, uint32_t bytes);
    uint32_t dev;
};
void mb_audio_use_queue(const MbAudioQueue* q);
void mb_vexa_time_source(uint64_t (*now)());
void mb_vexa_test_reset();
