#include "sound/audio_out.h"

#include <SDL.h>

#include <cstdarg>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/core_main.h"
#include "core/game_descriptor.h"
#include "platform/env.h"
#include "sound/audio_ring.h"
#include "sound/pcm_chip.h"

namespace {

constexpr uint32_t kWaveSize = 0x400000;
constexpr uint32_t kWaveRomSize = 0x100000;
constexpr uint32_t kChunk = 256;

VexaChip g_chip;
uint8_t* g_wave;
bool g_loaded;
SDL_AudioDeviceID g_device;
uint64_t g_due;
int16_t g_chunk[kChunk * 4];
AudioDump g_dump;
AudioBaseOut g_out;  // the ring shared with the callback; start values in its record

void log_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void log_line(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stdout, fmt, ap);
    va_end(ap);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

const char* switch_name(char* buf, size_t size, const char* suffix) {
    return core_switch_name(buf, size, suffix);
}

}  // namespace

// ---- device helpers ----

int audio_device_samples(const char* name, long requested) {
    // SDL takes a 16-bit count; far outside this range a device either refuses it or
    // wants more frames a call than the ring holds.
    const long lo = 64, hi = 8192;
    long v = requested < lo ? lo : requested > hi ? hi : requested;
    if (v != requested)
        log_line("[AUDIO] %s=%ld out of range %ld..%ld, using %ld", name, requested, lo, hi, v);
    return (int)v;
}

void audio_device_gain(const char* name, double* gain) {
    const char* g = env_text(name);
    if (!g) return;
    char* end = nullptr;
    double v = std::strtod(g, &end);
    if (end == g || !std::isfinite(v))
        log_line("[AUDIO] %s=%.32s is not a number, gain stays x%.2f", name, g, *gain);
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
    if (env_text(samples_switch))
        samples = audio_device_samples(samples_switch, env_decimal(samples_switch, default_samples));
    bool init_failed = false;
    const char* err = "";
    uint32_t dev = audio_device_open(48000, samples, callback, got_rate, got_samples,
                                     &init_failed, &err);
    if (!dev)
        log_line(init_failed ? "[AUDIO] SDL audio: %s" : "[AUDIO] no audio device: %s",
                 err ? err : "");
    return dev;
}

void audio_device_play(uint32_t dev, int rate, int samples, double gain) {
    audio_device_pause(dev, false);
    log_line("[AUDIO] output %d Hz stereo, %d-sample buffer, gain x%.2f", rate, samples, gain);
}

void audio_device_pause(uint32_t dev, bool pause) {
    if (dev) SDL_PauseAudioDevice(dev, pause ? 1 : 0);
}

void audio_device_close(uint32_t dev) {
    if (dev) SDL_CloseAudioDevice(dev);
}

uint32_t audio_device_queued(uint32_t dev) { return dev ? SDL_GetQueuedAudioSize(dev) : 0; }

bool audio_device_queue(uint32_t dev, const void* data, uint32_t bytes) {
    return dev && SDL_QueueAudio(dev, data, bytes) == 0;
}

// ---- the base output ----

bool audio_open() {
    if (g_device) return true;
    char name[64];
    g_out.log_seconds = env_flag(switch_name(name, sizeof name, "AUDIOLOG"), ENV_IS_SET);
    int rate = 0, got = 0;
    uint32_t dev = audio_device_start(switch_name(name, sizeof name, "AUDIO_SAMPLES"), 512,
                                      audio_sdl_callback, &rate, &got);
    if (!dev) return false;
    audio_device_gain(switch_name(name, sizeof name, "OUTPUT_GAIN"), &g_out.gain);
    g_device = dev;
    audio_device_play(dev, rate, got, g_out.gain);
    return true;
}

void audio_set_volume(int percent) {
    g_out.volume = audio_volume_from_percent(percent);
}

int audio_load_wave_roms(const char* folder) {
    if (!game_desc) {
        log_line("[AUDIO] no game descriptor -- silent");
        return 0;
    }
    if (!g_wave) {
        g_wave = (uint8_t*)std::calloc(kWaveSize, 1);
        if (!g_wave) {
            log_line("[AUDIO] no memory for the wave ROMs -- silent");
            return 0;
        }
    } else {
        std::memset(g_wave, 0, kWaveSize);
    }
    for (const WaveRomSpec& rom : game_desc->wave_roms) {
        if (!rom.name) continue;
        char path[1024];
        int len = std::snprintf(path, sizeof path, "%s/%s", folder ? folder : ".", rom.name);
        FILE* f = nullptr;
        size_t got = 0;
        bool fits = len > 0 && len < (int)sizeof path &&
                    rom.offset <= kWaveSize - kWaveRomSize;
        if (fits && (f = std::fopen(path, "rb"))) {
            got = std::fread(g_wave + rom.offset, 1, kWaveRomSize, f);
            std::fclose(f);
        }
        if (got != kWaveRomSize) {
            log_line("[AUDIO] cannot read %s -- silent", path);
            return 0;
        }
    }
    pcm_init(&g_chip, g_wave, kWaveSize);
    pcm_reset(&g_chip);
    char name[64];
    const char* dump = env_text(switch_name(name, sizeof name, "AUDIODUMP"));
    if (dump && *dump && !g_dump.file && audio_dump_open(&g_dump, dump, AUDIO_CHIP_RATE))
        log_line("[AUDIO] dumping to %s", dump);
    g_loaded = true;
    return 1;
}

void audio_pcm_write(uint32_t reg, uint16_t value) {
    if (g_loaded) pcm_write(&g_chip, reg, value, 0xFFFF);
}

uint16_t audio_pcm_read(uint32_t reg) { return g_loaded ? pcm_read(&g_chip, reg) : 0; }

void audio_mix_slice() {
    uint32_t n = audio_frames_due(&g_due);
    if (!g_loaded) return;  // no wave ROMs: nothing can play
    while (n > 0) {
        uint32_t c = n < kChunk ? n : kChunk;
        pcm_mix(&g_chip, g_chunk, c);
        if (g_device) audio_base_feed(&g_out, g_chunk, c);
        if (g_dump.file) audio_dump_append(&g_dump, g_chunk, c, 4);
        n -= c;
    }
}

void audio_close() {
    if (g_device) {
        audio_device_close(g_device);
        g_device = 0;
        if (g_out.underruns) log_line("[AUDIO] %u output underrun samples", g_out.underruns);
    }
    if (g_dump.file) {
        uint32_t n = audio_dump_finish(&g_dump);
        log_line("[AUDIO] wrote %u samples (%.1f s)", n, n / 85333.0);
    }
}

void audio_sdl_callback(void*, uint8_t* stream, int len) { audio_base_callback(&g_out, stream, len); }

bool audio_wav_write_header(FILE* f, uint32_t frames) {
    return audio_wav_write_header_at(f, frames, AUDIO_CHIP_RATE);
}
