/*
 * Holds the one matrix output record and its SDL device and joins them. audio_out_push resamples
 * frames into the record's ring, and the SDL callback drains it on the audio thread. The setters
 * work before a device is open and affect later pushes, while pushes without a device are dropped.
 */
#include "sound/audio_mix.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "platform/env.h"
#include "sound/audio_device.h"
#include "sound/audio_ring.h"

namespace {

uint32_t g_device;
AudioMixOut g_out;  // start values in its record

}  // namespace

int audio_out_open() {
    if (g_device) return 1;
    g_out.log_seconds = env_flag("ENG_AUDIOLOG", ENV_IS_SET);
    int rate = 0, got = 0;
    uint32_t dev = audio_device_start("ENG_AUDIO_SAMPLES", 1024, audio_out_sdl_callback, &rate, &got);
    if (!dev) return 0;
    if (env_text("ENG_AUDIO_MAXMS")) {
        audio_mix_set_max_ms(&g_out, env_decimal("ENG_AUDIO_MAXMS", 140));
    }
    audio_device_gain("ENG_OUTPUT_GAIN", &g_out.gain);
    // Set only once the limits and gain are in place; audio_out_push does nothing before that.
    g_device = dev;
    audio_device_play(dev, rate, got, g_out.gain);
    return 1;
}

void audio_out_close() {
    if (!g_device) return;
    audio_device_close(g_device);
    g_device = 0;
    // Read after the close, when the callback no longer runs.
    if (g_out.underruns) {
        std::printf("[AUDIO] %u output underrun samples\n", g_out.underruns);
        std::fflush(stdout);
    }
}

void audio_out_set_gain(double gain) {
    audio_mix_set_gain(&g_out, gain);
}

void audio_out_set_mix(const float matrix[8]) {
    if (matrix) std::memcpy(g_out.matrix, matrix, sizeof g_out.matrix);
}

void audio_out_set_volume(int percent) {
    g_out.volume = audio_volume_from_percent(percent);
}

void audio_out_push(const int16_t* frames, int count) {
    if (!g_device || count < 1) return;
    audio_mix_push_at(&g_out, frames, count, SDL_GetTicks());
}

void audio_out_sdl_callback(void*, uint8_t* stream, int len) {
    audio_mix_callback(&g_out, stream, len);
}
