// The audio output with mix matrix, for boards that render their sound themselves: each
// chunk of four-channel frames at 85333.33 Hz goes through a 2 x 4 matrix to 48000 Hz
// stereo. The callback waits for a cushion that grows after each underrun and fades out
// and back in around underruns; the writer reports when the sound card ran dry.
// Nothing in the base board program opens it.
#pragma once
#include <cstdint>

// 1 when a device plays, else 0 (one log line).
int audio_out_open();
// Closes the device; nothing when none is open.
void audio_out_close();
// Positive gains only; 0 and negative values are ignored.
void audio_out_set_gain(double gain);
// Left from chip channels 0-3, then right from chip channels 0-3.
void audio_out_set_mix(const float matrix[8]);
void audio_out_set_volume(int percent);
// count frames of four int16 chip channels (as pcm_mix writes them); nothing when no
// device is open or count < 1.
void audio_out_push(const int16_t* frames, int count);
// SDL's callback (SDL's audio thread). Exposed so tests can call it directly.
void audio_out_sdl_callback(void* user, uint8_t* stream, int len);
