// The base board's audio output: owns the PCM chip and its wave memory, renders the chip
// once a slice at 85333.33 frames a second, resamples the front pair to 48000 Hz into a
// ring that SDL's audio callback drains, and can dump the chip output to a WAV file.
// Everything here runs on the main thread except audio_sdl_callback.
#pragma once
#include <cstdint>
#include <cstdio>

#include "sound/audio_device.h"

// Opens the default audio device (48000 Hz, 16-bit stereo) and starts playback.
// False, with one log line, when SDL audio or the device is missing; the game then runs
// silent and the chip is still rendered every slice.
bool audio_open();
// Closes the device and finishes the WAV dump. Safe to call when nothing is open.
void audio_close();
// Master volume in percent, clamped to 0..100.
void audio_set_volume(int percent);
// Loads the game descriptor's wave ROMs from folder and initialises the chip; 1 on
// success, 0 (one log line, no sound for the run) when a ROM is missing or short.
int audio_load_wave_roms(const char* folder);
// The sound CPU's word access to the chip's register window (ignored / 0 before load).
void audio_pcm_write(uint32_t reg, uint16_t value);
uint16_t audio_pcm_read(uint32_t reg);
// Once a slice, after the sound CPU's slice: renders the chip frames due (89 or 90),
// feeds the ring when a device is open and appends them to the dump.
void audio_mix_slice();
// SDL's callback (SDL's audio thread). Exposed so tests can call it directly.
void audio_sdl_callback(void* user, uint8_t* stream, int len);
// Writes the 44-byte header of an 85333 Hz 16-bit stereo WAV at offset 0; false when the
// seek or write fails.
bool audio_wav_write_header(FILE* f, uint32_t frames);

