// The default audio output device (SDL) that both audio outputs open, with the helpers
// for their buffer-size and gain switches.
#pragma once
#include <cstdint>

// One "[AUDIO] ..." line on standard output (newline added, flushed).
void audio_log_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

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
