/*
 * Renders the sound chip in step with the emulation and hands the result to the audio device and,
 * on request, to a WAV dump. audio_load_wave_roms must succeed before register access or rendering
 * does anything. After that audio_mix_slice feeds the ring in g_out, which audio_sdl_callback
 * empties on SDL's thread. Device and ROMs are independent: the chip runs without a device, and a
 * device without ROMs plays silence.
 */
#include "sound/audio_out.h"

#include <SDL.h>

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

const char* switch_name(char* buf, size_t size, const char* suffix) {
    return core_switch_name(buf, size, suffix);
}

}  // namespace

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
        audio_log_line("[AUDIO] no game descriptor -- silent");
        return 0;
    }
    if (!g_wave) {
        g_wave = (uint8_t*)std::calloc(kWaveSize, 1);
        if (!g_wave) {
            audio_log_line("[AUDIO] no memory for the wave ROMs -- silent");
            return 0;
        }
    } else {
        // A second load starts from zeroed memory, so nothing of the earlier ROMs stays in the
        // gaps.
        std::memset(g_wave, 0, kWaveSize);
    }
    for (const WaveRomSpec& rom : game_desc->wave_roms) {
        if (!rom.name) continue;
        char path[1024];
        int len = std::snprintf(path, sizeof path, "%s/%s", folder ? folder : ".", rom.name);
        FILE* f = nullptr;
        size_t got = 0;
        // The last offset that fits is 0x300000, where a ROM ends exactly at the end of the wave
        // memory. For a path too long for the buffer snprintf returns 1024 or more, and it is
        // refused.
        bool fits = len > 0 && len < (int)sizeof path &&
                    rom.offset <= kWaveSize - kWaveRomSize;
        if (fits && (f = std::fopen(path, "rb"))) {
            got = std::fread(g_wave + rom.offset, 1, kWaveRomSize, f);
            std::fclose(f);
        }
        // got is still 0 when the path did not fit or the file did not open, so this one test
        // covers those cases and a short file.
        if (got != kWaveRomSize) {
            audio_log_line("[AUDIO] cannot read %s -- silent", path);
            return 0;
        }
    }
    pcm_init(&g_chip, g_wave, kWaveSize);
    pcm_reset(&g_chip);
    char name[64];
    const char* dump = env_text(switch_name(name, sizeof name, "AUDIODUMP"));
    // A dump that is already open goes on when the ROMs are loaded again.
    if (dump && *dump && !g_dump.file && audio_dump_open(&g_dump, dump, AUDIO_CHIP_RATE))
        audio_log_line("[AUDIO] dumping to %s", dump);
    g_loaded = true;
    return 1;
}

void audio_pcm_write(uint32_t reg, uint16_t value) {
    if (g_loaded) pcm_write(&g_chip, reg, value, 0xFFFF);
}

uint16_t audio_pcm_read(uint32_t reg) { return g_loaded ? pcm_read(&g_chip, reg) : 0; }

void audio_mix_slice() {
    // The remainder moves on even with no ROMs loaded, so the slice timing does not depend on when
    // they arrive.
    uint32_t n = audio_frames_due(&g_due);
    if (!g_loaded) return;  // no wave ROMs: nothing can play
    while (n > 0) {
        // g_chunk holds 256 frames, so the usual 89 or 90 take one pass.
        uint32_t c = n < kChunk ? n : kChunk;
        pcm_mix(&g_chip, g_chunk, c);
        if (g_device) audio_base_feed(&g_out, g_chunk, c);
        if (g_dump.file) audio_dump_append(&g_dump, g_chunk, c, 4);
        n -= c;
    }
}

void audio_close() {
    if (g_device) {
        // Closing first stops the callback, which owns the underrun count read below.
        audio_device_close(g_device);
        g_device = 0;
        if (g_out.underruns) audio_log_line("[AUDIO] %u output underrun samples", g_out.underruns);
    }
    if (g_dump.file) {
        uint32_t n = audio_dump_finish(&g_dump);
        audio_log_line("[AUDIO] wrote %u samples (%.1f s)", n, n / 85333.0);
    }
}

void audio_sdl_callback(void*, uint8_t* stream, int len) { audio_base_callback(&g_out, stream, len); }

bool audio_wav_write_header(FILE* f, uint32_t frames) {
    return audio_wav_write_header_at(f, frames, AUDIO_CHIP_RATE);
}
