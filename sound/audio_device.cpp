// The default audio output device behind both audio outputs (SDL), and its switches.
#include "sound/audio_device.h"

#include <SDL.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/env.h"

// The line goes out with its newline and a flush, so it has left the buffer before the caller goes
// on.
void audio_log_line(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stdout, fmt, ap);
    va_end(ap);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int audio_device_samples(const char* name, long requested) {
    // SDL takes a 16-bit count; far outside this range a device either refuses it or
    // wants more frames a call than the ring holds.
    const long lo = 64, hi = 8192;
    // A request of 20 becomes 64 and one of 100000 becomes 8192, each with a log line; 1000 passes
    // as it is.
    long v = requested < lo ? lo : requested > hi ? hi : requested;
    if (v != requested)
        audio_log_line("[AUDIO] %s=%ld out of range %ld..%ld, using %ld", name, requested, lo, hi, v);
    return (int)v;
}

void audio_device_gain(const char* name, double* gain) {
    const char* g = env_text(name);
    if (!g) return;
    char* end = nullptr;
    double v = std::strtod(g, &end);
    // end stays at g when no number could be read, and infinities and NaN are refused too.
    // Trailing text is ignored, so 2.5x gives 2.5.
    if (end == g || !std::isfinite(v))
        audio_log_line("[AUDIO] %s=%.32s is not a number, gain stays x%.2f", name, g, *gain);
    else
        *gain = v < 0 ? 0.0 : v;
}

uint32_t audio_device_open(int rate, int samples, void (*callback)(void*, uint8_t*, int),
                           int* got_rate, int* got_samples, bool* init_failed,
                           const char** error) {
    if (init_failed) *init_failed = false;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (init_failed) *init_failed = true;
        if (error) *error = SDL_GetError();
        return 0;
    }
    SDL_AudioSpec want, have;
    SDL_zero(want);
    SDL_zero(have);
    want.freq = rate;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = (Uint16)samples;
    want.callback = callback;
    want.userdata = nullptr;
    // With 0 as the last argument SDL converts if the hardware differs, so the callback gets the
    // format asked for. The device opens paused, and the callback does not run until
    // audio_device_pause releases it.
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!dev) {
        if (error) *error = SDL_GetError();
        return 0;
    }
    if (got_rate) *got_rate = have.freq;
    if (got_samples) *got_samples = have.samples;
    return dev;
}

uint32_t audio_device_start(const char* samples_switch, int default_samples,
                            void (*callback)(void*, uint8_t*, int), int* got_rate,
                            int* got_samples) {
    int samples = default_samples;
    // The clamp and its log line apply only when the switch is set; otherwise default_samples goes
    // through unchecked.
    if (env_text(samples_switch))
        samples = audio_device_samples(samples_switch, env_decimal(samples_switch, default_samples));
    bool init_failed = false;
    const char* err = "";
    uint32_t dev = audio_device_open(48000, samples, callback, got_rate, got_samples,
                                     &init_failed, &err);
    // The caller gets 0 for a failed SDL start and for a failed open alike; only the log text
    // tells them apart.
    if (!dev)
        audio_log_line(init_failed ? "[AUDIO] SDL audio: %s" : "[AUDIO] no audio device: %s",
                 err ? err : "");
    return dev;
}

void audio_device_play(uint32_t dev, int rate, int samples, double gain) {
    // Unpausing lets the audio thread call back at once, so the output's record must be ready
    // before this call.
    audio_device_pause(dev, false);
    audio_log_line("[AUDIO] output %d Hz stereo, %d-sample buffer, gain x%.2f", rate, samples, gain);
}

void audio_device_pause(uint32_t dev, bool pause) {
    if (dev) SDL_PauseAudioDevice(dev, pause ? 1 : 0);
}

void audio_device_close(uint32_t dev) {
    if (dev) SDL_CloseAudioDevice(dev);
}

uint32_t audio_device_queued(uint32_t dev) { return dev ? SDL_GetQueuedAudioSize(dev) : 0; }

bool audio_device_queue(uint32_t dev, const void* data, uint32_t bytes) {
    // A zero device gives false before SDL is asked.
    return dev && SDL_QueueAudio(dev, data, bytes) == 0;
}

