// The base board's audio output: owns the PCM chip and its wave memory, renders the chip
// once a slice at 85333.33 frames a second, resamples the front pair to 48000 Hz into a
// ring that SDL's audio callback drains, and can dump the chip output to a WAV file.
// Everything here runs on the main thread except audio_sdl_callback.
#pragma once
#include <cstdint>
#include <cstdio>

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

// The default output device, for both outputs here and for boards that queue their
// audio from the main thread: 16-bit little-endian stereo at rate, no changes allowed.
// A null callback opens it in queue mode (audio_device_queue). Returns the device id,
// or 0 with SDL's error text in *error; logs nothing. Initialises SDL audio first
// (failure: 0 and *init_failed = true).
uint32_t audio_device_open(int rate, int samples, void (*callback)(void*, uint8_t*, int),
                           int* got_rate, int* got_samples, bool* init_failed,
                           const char** error);
void audio_device_pause(uint32_t dev, bool pause);
void audio_device_close(uint32_t dev);
// Queue mode: bytes waiting in the device, and appending a block (false on failure).
uint32_t audio_device_queued(uint32_t dev);
bool audio_device_queue(uint32_t dev, const void* data, uint32_t bytes);
// Clamps a requested callback buffer size to what SDL accepts (one log line naming the
// switch when it had to).
int audio_device_samples(const char* switch_name, long requested);
// The default device at 48000 Hz for callback, its buffer size from the samples switch
// (default_samples when unset, clamped by audio_device_samples); 0 with one log line when
// none opens.
uint32_t audio_device_start(const char* samples_switch, int default_samples,
                            void (*callback)(void*, uint8_t*, int), int* got_rate,
                            int* got_samples);
// Starts playback on dev and logs the output line.
void audio_device_play(uint32_t dev, int rate, int samples, double gain);
// The output gain from the switch name when it is set (negative taken as 0); a value that
// is not a number keeps *gain, with one log line.
void audio_device_gain(const char* switch_name, double* gain);
