// The Vexa chip as the sub-CPU sees it, its three-group mix and the queued audio output.
// Samples are rendered only when the sub-CPU touches the chip or an H8 run step ends, so
// the catch-up with nothing due is one compare.
#include "boards/mips/mb_vexa.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "boards/mips/mb_contract.h"
#include "boards/mips/mb_h8.h"
#include "boards/mips/mb_profile.h"
#include "platform/env.h"
#include "sound/audio_device.h"
#include "sound/audio_ring.h"

namespace {

// Turns elapsed H8 time into sound. Each access through the register window first runs the
// catch-up, so samples already due are rendered with the old register values before a write
// changes them. The catch-up works in chunks: the mix renders the voices into three group sums and
// weighs them into four-channel frames, and the push folds those to stereo, applies the master
// volume and hands them to the dump and the device queue. All state sits in g. At the first push
// the profile's values are followed by the settings store and then the environment.
constexpr uint32_t kRate = 88200;
constexpr uint32_t kChunk = 256;
constexpr uint32_t kMaxQueuedBytes = 88200;  // a quarter of a second of 16-bit stereo
constexpr uint32_t kStatChunks = 20000;
constexpr uint32_t kWindowBase = 0x280000;
enum : uint8_t { GROUP_EFFECTS, GROUP_MUSIC, GROUP_SPEECH, GROUPS };

// One voice's activity in whole chunks: a run is an unbroken stretch of chunks that each ended
// with the voice busy.
struct VoiceStat {
    uint64_t busy;     // samples
    uint64_t run;      // the open run
    uint64_t longest;  // of the closed runs
    uint32_t runs;
};

struct VexaOut {
    VexaChip chip;
    bool defaults_taken;
    uint32_t speech_mask;
    // Bit k stands for voice k, so voices 0 to 15 are music at first; speech takes precedence
    // where both masks claim a voice.
    uint32_t music_mask = 0xFFFF;
    // Inclusive range of bank bytes that count as speech; a high end of 0 turns the range test
    // off.
    uint8_t speech_lo, speech_hi;
    // Percent; the environment's are not clamped, so the mix multiplies in 64 bits.
    int32_t music_vol = 100, fx_vol = 100, voice_vol = 100, master = 100;
    const char* (*settings)(const char* key);
    uint64_t (*now)() = mb_h8_time;

    uint64_t produced;
    uint64_t next_due_time;  // H8 time at which sample produced + 1 falls due
    int16_t mix_buf[kChunk * 4];
    int16_t out_buf[kChunk * 2];

    bool pushed;  // the first push's switch reads are done
    MbAudioQueue device = {audio_device_queued, audio_device_queue, 0};
    AudioDump dump;

    int8_t keylog = -1;  // -1 until the first key-on
    bool diag_read;
    bool voxstat, voxlog;
    uint32_t stat_chunks;
    uint64_t voxlog_next = kRate;
    VoiceStat stats[VEXA_VOICES];
};

// Set up before any constructor runs, and nothing to destroy on the exit() paths.
constinit VexaOut g{};
static_assert(std::is_trivially_destructible_v<VexaOut>);

// A profile value of 0 falls back to 1920, which also keeps the division in the catch-up defined.
uint32_t states_per_sample() {
    uint32_t s = mb_profile.vexa_states_per_sample;
    return s ? s : 1920;
}

// Copies the profile once, at first use; a repeat would overwrite masks already taken from the
// settings store.
void take_defaults() {
    if (g.defaults_taken) return;
    g.defaults_taken = true;
    g.speech_mask = mb_profile.speech_voice_mask;
    g.speech_lo = mb_profile.speech_bank_lo;
    g.speech_hi = mb_profile.speech_bank_hi;
}

// Hexadecimal mask; an empty or unreadable text keeps *mask.
void setting_mask(const char* text, uint32_t* mask) {
    if (!text || !*text) return;
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 16);
    if (end != text) *mask = (uint32_t)v;
}

// Missing or non-numeric text gives 100 and numbers are clamped: "150" gives 100, "-5" gives 0,
// and "50%" gives 50 because parsing stops at the sign.
int32_t setting_percent(const char* text) {
    if (!text || !*text) return 100;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text) return 100;
    return v < 0 ? 0 : v > 100 ? 100 : (int32_t)v;
}

// A decimal percent switch, not clamped; a text that is no number in the 32-bit range
// keeps the value.
void env_percent(const char* suffix, int32_t* value) {
    char name[64];
    mb_switch_name(name, sizeof name, suffix);
    const char* t = env_text(name);
    if (!t) return;
    char* end = nullptr;
    // strtoll leaves errno alone on success, so a stale ERANGE would make a good number look out
    // of range.
    errno = 0;
    long long v = std::strtoll(t, &end, 10);
    if (end == t || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) {
        std::fprintf(stderr, "[%s] %s=%.32s is no 32-bit number: the volume stays %d%%\n", mb_tag(), name, t,
                     *value);
        return;
    }
    *value = (int32_t)v;
}

void first_push() {
    g.pushed = true;
    take_defaults();
    // The settings store comes before the environment because it replaces all three volumes
    // outright and would undo the overrides.
    mb_audio_apply_settings();
    env_percent("MUSIC_VOL", &g.music_vol);
    env_percent("FX_VOL", &g.fx_vol);
    env_percent("VOICE_VOL", &g.voice_vol);
    char name[64];
    g.music_mask = (uint32_t)env_hex(mb_switch_name(name, sizeof name, "MUSIC_VOICES"), g.music_mask);
    const char* path = env_text(mb_switch_name(name, sizeof name, "WAV"));
    if (path && *path && audio_dump_open(&g.dump, path, kRate)) std::atexit(mb_wav_finish);
}

void key_log(const VexaVoice& v, uint32_t k) {
    if (g.keylog < 0) g.keylog = env_flag("VEXA_KEYLOG", ENV_IS_SET) ? 1 : 0;
    if (!g.keylog) return;
    std::fprintf(stderr, "[KEYON] f%u v%02u %02X:%04X-%04X loop %04X fl %04X vol %04X %04X freq %04X\n",
                 mb_cur ? mb_cur->frame : 0u, k, v.bank & 0xFF, v.start, v.end, v.loop, v.flags, v.vol_front,
                 v.vol_rear, v.frequency);
}

void key_pass(VexaChip* chip) {
    for (uint32_t k = 0; k < VEXA_VOICES; k++) {
        VexaVoice& v = chip->voices[k];
        if (pcm_voice_key_on(&v)) {
            uint8_t b = (uint8_t)v.bank;
            // The mark is taken from the low bank byte, and the mix later reads the mark, not the
            // bank. With a range of 0x10 to 0x1F, bank 0x0115 gives 0x15 and counts as speech.
            v.mark = (g.speech_hi != 0 && b >= g.speech_lo && b <= g.speech_hi) ? 1 : 0;
            key_log(v, k);
        }
        pcm_voice_key_off(&v);
    }
}

void read_diag_switches() {
    g.diag_read = true;
    char name[64];
    g.voxstat = env_flag(mb_switch_name(name, sizeof name, "VOXSTAT"), ENV_IS_SET);
    g.voxlog = env_flag(mb_switch_name(name, sizeof name, "VOXLOG"), ENV_IS_SET);
}

void voice_stats(uint32_t chunk) {
    for (uint32_t k = 0; k < VEXA_VOICES; k++) {
        VoiceStat& s = g.stats[k];
        if (g.chip.voices[k].flags & VEXA_BUSY) {
            s.busy += chunk;
            s.run += chunk;
        } else if (s.run) {
            // Only a closed run counts here; one still open at the report shows in the busy time
            // but not in runs or max.
            s.runs++;
            if (s.run > s.longest) s.longest = s.run;
            s.run = 0;
        }
    }
    if (++g.stat_chunks % kStatChunks) return;
    std::fprintf(stderr, "[VOXSTAT] after %.0f s:", g.produced / (double)kRate);
    for (uint32_t k = 0; k < VEXA_VOICES; k++) {
        const VoiceStat& s = g.stats[k];
        if (s.busy)
            std::fprintf(stderr, " v%u busy %.1fs runs %u max %.2fs;", k, s.busy / (double)kRate, s.runs,
                         s.longest / (double)kRate);
    }
    std::fputc('\n', stderr);
}

void voice_log() {
    if (g.produced < g.voxlog_next) return;
    g.voxlog_next += kRate;
    for (uint32_t k = 0; k < VEXA_VOICES; k++) {
        const VexaVoice& v = g.chip.voices[k];
        if (!(v.flags & VEXA_BUSY)) continue;
        std::fprintf(stderr,
                     "[VOX] t%llu v%02u bank %04X start %04X end %04X loop %04X flg %04X frq %04X vol %04X %04X "
                     "cur %d %d\n",
                     (unsigned long long)(g.produced / kRate), k, v.bank, v.start, v.end, v.loop, v.flags,
                     v.frequency, v.vol_front, v.vol_rear, v.cur_vol[0], v.cur_vol[1]);
    }
}

// Each voice adds to one group, so |effects| + |music| + |speech| stays below 32 voices x
// 32767 x 255 / 256 < 2^20 per channel: with every volume within +-2048 the weighted sum
// fits 32 bits and the loop vectorises; larger volumes take 64 bits.
constexpr bool fits_narrow(int64_t vol) { return vol >= -2048 && vol <= 2048; }

void combine_narrow(const int32_t* e, const int32_t* m, const int32_t* s, int32_t fx, int32_t mu, int32_t vo,
                    int16_t* dest, uint32_t count) {
    // Percent first, then the shift by 3: a sum of 8000 at 50 gives 4000, then 500. The unsigned
    // cast keeps the low 16 bits, so a value past the range wraps here; clipping happens later, in
    // stereo_out.
    for (uint32_t i = 0; i < count; i++) dest[i] = (int16_t)(uint16_t)(((e[i] * fx + m[i] * mu + s[i] * vo) / 100) >> 3);
}

// The sum is a sample times a percentage, and the limits fall where the truncating division leaves
// 16 bits: 3276799 / 100 is 32767 and -3276899 / 100 is -32768, while one step further would not
// fit.
int16_t stereo_out(int64_t sum) {
    if (sum > 3276799) return 32767;
    if (sum < -3276899) return -32768;
    return (int16_t)(sum / 100);
}

}  // namespace

VexaChip* mb_vexa_chip() { return &g.chip; }

void mb_vexa_init(const uint8_t* wave, uint32_t wave_size) { pcm_init(&g.chip, wave, wave_size); }

uint16_t mb_vexa_read(VexaChip* chip, uint32_t reg) { return pcm_read(chip, reg); }

void mb_vexa_write(VexaChip* chip, uint32_t reg, uint16_t value, uint16_t mask) {
    if (reg == VEXA_REG_KEY) {
        if (mask == 0xFFFF) {
            take_defaults();
            key_pass(chip);
        }
        return;
    }
    pcm_write(chip, reg, value, mask);
}

uint8_t mb_vexa_window_read8(uint32_t addr) {
    mb_vexa_catch_up();
    uint16_t w = mb_vexa_read(&g.chip, (addr - kWindowBase) >> 1);
    return (addr & 1) ? (uint8_t)w : (uint8_t)(w >> 8);
}

uint16_t mb_vexa_window_read16(uint32_t addr) {
    mb_vexa_catch_up();
    return mb_vexa_read(&g.chip, (addr - kWindowBase) >> 1);
}

// Places the byte in its half of the word, with a mask for that half. Such a mask is never the
// full one, so byte writes to the key register start nothing.
void mb_vexa_window_write8(uint32_t addr, uint8_t value) {
    mb_vexa_catch_up();
    uint32_t reg = (addr - kWindowBase) >> 1;
    if (addr & 1)
        mb_vexa_write(&g.chip, reg, value, 0x00FF);
    else
        mb_vexa_write(&g.chip, reg, (uint16_t)(value << 8), 0xFF00);
}

// The one window call that carries the full mask, so the sub-CPU keys voices by a 16-bit write at
// 0x280404, register 0x202.
void mb_vexa_window_write16(uint32_t addr, uint16_t value) {
    mb_vexa_catch_up();
    mb_vexa_write(&g.chip, (addr - kWindowBase) >> 1, value, 0xFFFF);
}

void mb_vexa_mix(VexaChip* chip, int16_t* dest, uint32_t frames) {
    take_defaults();
    uint8_t group_of[VEXA_VOICES];
    // Groups are settled once per call, with speech ahead of music: a voice in both masks is
    // speech, and one in neither, without the mark, is effects.
    for (uint32_t k = 0; k < VEXA_VOICES; k++) {
        uint32_t bit = 1u << k;
        group_of[k] = (chip->voices[k].mark == 1 || (g.speech_mask & bit)) ? GROUP_SPEECH
                      : (g.music_mask & bit)                               ? GROUP_MUSIC
                                                                           : GROUP_EFFECTS;
    }
    int32_t acc[GROUPS][kChunk * 4];
    int32_t* groups[GROUPS] = {acc[GROUP_EFFECTS], acc[GROUP_MUSIC], acc[GROUP_SPEECH]};
    const int64_t fx = g.fx_vol, mu = g.music_vol, vo = g.voice_vol;
    const bool narrow = fits_narrow(fx) && fits_narrow(mu) && fits_narrow(vo);
    while (frames > 0) {
        uint32_t n = frames < kChunk ? frames : kChunk;
        std::memset(acc, 0, sizeof acc);
        pcm_render_groups(chip, group_of, groups, n);
        const int32_t* e = acc[GROUP_EFFECTS];
        const int32_t* m = acc[GROUP_MUSIC];
        const int32_t* s = acc[GROUP_SPEECH];
        // Multiplying by 100 and dividing by 100 cancels exactly, so leaving both out gives the
        // same samples as the other branches.
        if (fx == 100 && mu == 100 && vo == 100)  // the common mix, as the defaults give it
            for (uint32_t i = 0; i < n * 4; i++) dest[i] = (int16_t)(uint16_t)((e[i] + m[i] + s[i]) >> 3);
        else if (narrow)
            combine_narrow(e, m, s, (int32_t)fx, (int32_t)mu, (int32_t)vo, dest, n * 4);
        else
            for (uint32_t i = 0; i < n * 4; i++) {
                int64_t v = (e[i] * fx + m[i] * mu + s[i] * vo) / 100;
                dest[i] = (int16_t)(uint16_t)(v >> 3);
            }
        dest += n * 4;
        frames -= n;
    }
}

// Whole samples due are the time divided by the states per sample. With 1920 states, time 5000
// makes 2 samples due and sets the next compare at 3 x 1920 = 5760, so calls before that return at
// once.
void mb_vexa_catch_up() {
    const uint64_t t = g.now();
    if (t < g.next_due_time) return;
    if (!g.diag_read) read_diag_switches();
    const uint32_t sps = states_per_sample();
    const uint64_t target = t / sps;
    while (g.produced < target) {
        uint64_t left = target - g.produced;
        uint32_t chunk = left < kChunk ? (uint32_t)left : kChunk;
        mb_vexa_mix(&g.chip, g.mix_buf, chunk);
        mb_audio_push(g.mix_buf, chunk);
        g.produced += chunk;
        if (g.voxstat) voice_stats(chunk);
        if (g.voxlog) voice_log();
    }
    g.next_due_time = (g.produced + 1) * sps;
}

// After a failure the id stays 0, so pushes go on without the device and a later call can try
// again.
void mb_audio_open() {
    take_defaults();
    if (g.device.dev) return;
    bool init_failed = false;
    const char* err = "";
    uint32_t dev = audio_device_open((int)kRate, 1024, nullptr, nullptr, nullptr, &init_failed, &err);
    if (!dev) {
        std::fprintf(stderr, init_failed ? "[%s] no audio: %s\n" : "[%s] no audio device: %s\n", mb_tag(),
                     err ? err : "");
        return;
    }
    g.device.dev = dev;
    audio_device_pause(dev, false);
}

void mb_audio_push(const int16_t* frames, uint32_t count) {
    if (!g.pushed) first_push();
    // Callers push at most a chunk; a longer run goes in chunks rather than being cut.
    while (count > kChunk) {
        mb_audio_push(frames, kChunk);
        frames += kChunk * 4;
        count -= kChunk;
    }
    if (count == 0) return;
    const int64_t master = g.master;
    // Folds front and rear into one stereo pair: at master 100, left samples of 30000 and 10000
    // sum to 40000 and clip at 32767.
    for (uint32_t i = 0; i < count; i++) {
        const int16_t* f = frames + i * 4;
        g.out_buf[i * 2] = stereo_out(master * (f[0] + f[2]));
        g.out_buf[i * 2 + 1] = stereo_out(master * (f[1] + f[3]));
    }
    if (g.dump.file) audio_dump_append(&g.dump, g.out_buf, count, 2);
    // A fuller queue drops the chunk for the device, which bounds the delay; the dump above has it
    // already. Each stereo frame is 4 bytes.
    if (g.device.dev && g.device.queued(g.device.dev) <= kMaxQueuedBytes)
        g.device.queue(g.device.dev, g.out_buf, count * 4);
}

void mb_audio_set_volume(int percent) { g.master = percent; }

void mb_wav_finish() { audio_dump_finish(&g.dump); }

void mb_audio_settings_source(const char* (*get)(const char* key)) { g.settings = get; }

// An empty mask text keeps the mask, but an empty volume text sets that volume to 100.
void mb_audio_apply_settings() {
    take_defaults();
    if (!g.settings) return;
    setting_mask(g.settings("speech_voices"), &g.speech_mask);
    setting_mask(g.settings("music_voices"), &g.music_mask);
    g.music_vol = setting_percent(g.settings("music_volume"));
    g.fx_vol = setting_percent(g.settings("effects_volume"));
    g.voice_vol = setting_percent(g.settings("voice_volume"));
}

void mb_audio_use_queue(const MbAudioQueue* q) {
    g.device = *q;
}

void mb_vexa_time_source(uint64_t (*now)()) { g.now = now ? now : mb_h8_time; }

void mb_vexa_test_reset() {
    // Finished before g is overwritten, or the open file would be lost. The chip starts over too
    // and needs mb_vexa_init again.
    audio_dump_finish(&g.dump);
    new (&g) VexaOut();
}
