// The sound board's stereo output (55930 Hz-ish frames, up to 801 a frame) resampled by
// linear interpolation to the shared audio output's four-channel 85333.33 Hz frames.
#pragma once
#include <cstdint>

constexpr int kObAudioMaxIn = 801;
constexpr int kObAudioMaxOut = 2048;

struct ObAudioConvert {
    int16_t last_l, last_r;  // the previous pull's last frame
    double carry;            // fractional output frame
};

// in: n stereo frames; out: up to kObAudioMaxOut frames of (left, right, 0, 0). Returns
// the output count; n = 0 gives 0 and keeps the state.
int ob_audio_convert(ObAudioConvert* st, const int16_t* in, int n, int16_t* out);
