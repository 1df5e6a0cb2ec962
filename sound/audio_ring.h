// The pieces both audio outputs share, free of SDL: the ring of 48000 Hz stereo frames
// between the emulation and the audio thread, the resampler from the chip's 85333.33 Hz
// four-channel frames with its drift correction and soft limit, the WAV header, and
// the two outputs' writer and callback logic as plain records (audio_out.cpp and
// audio_mix.cpp hold one each and add the device).
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>

enum : uint32_t {
    AUDIO_RING_FRAMES = 16384,
    AUDIO_RING_MASK = AUDIO_RING_FRAMES - 1,
    AUDIO_OUT_RATE = 48000,
    AUDIO_CHIP_RATE = 85333,
    AUDIO_FADE_FRAMES = 240,
};

// One writer per counter: the emulation stores the frames, then the write counter
// (release); the callback loads it (acquire) before reading frames, and stores the read
// counter (release) after it is done with them.
struct AudioRing {
    int16_t frames[AUDIO_RING_FRAMES][2];
    std::atomic<uint32_t> write;
    std::atomic<uint32_t> read;
};

struct AudioResampler {
    double phase;       // position within the current chunk, in chip frames
    int16_t last[4];    // the previous chunk's last chip frame
};

// Magnitudes above 16384 are bent towards 32767; the sign is kept.
double audio_soft_limit(double v);
// Chip frames per output frame for a ring holding fill frames against the target.
double audio_resample_step(int32_t fill, int32_t target);
// Resamples count four-channel chip frames into the ring: left = (m0..m3 . s) x volume x
// gain, right from m4..m7, through the soft limit. A full ring drops the rest of the
// chunk. Returns the frames stored.
uint32_t audio_resample_chunk(AudioResampler* rs, AudioRing* ring, const int16_t* chunk,
                              uint32_t count, const float matrix[8], float volume,
                              double gain, int32_t target);

// Chip frames due in one slice (958.496 slices a second): 89 or 90, carrying the
// remainder in *due.
uint32_t audio_frames_due(uint64_t* due);

// Master volume 0..1 from a percentage (below 0 gives 0, above 100 gives 1).
float audio_volume_from_percent(int percent);

// The 44-byte header of a 16-bit stereo PCM WAV holding frames frames at rate.
void audio_wav_header_bytes(uint8_t out[44], uint32_t frames, uint32_t rate);
// The most frames a WAV's 32-bit size fields can describe.
constexpr uint32_t AUDIO_WAV_MAX_FRAMES = (0xFFFFFFFFu - 36u) / 4u;

// Writes the header at offset 0 and returns to the end; false on a failed seek or write.
bool audio_wav_write_header_at(FILE* f, uint32_t frames, uint32_t rate);

// A WAV dump of the front pair. It stops cleanly (one line, valid header) before its
// size fields would overflow or when a write fails.
struct AudioDump {
    FILE* file;
    uint32_t frames;
    uint32_t rate;
    uint32_t max_frames;  // AUDIO_WAV_MAX_FRAMES; lower only in tests
};
// Creates path and writes the header for 0 frames; false (no message) when it cannot.
bool audio_dump_open(AudioDump* d, const char* path, uint32_t rate);
// Appends channels 0 and 1 of count frames of stride int16 values each.
void audio_dump_append(AudioDump* d, const int16_t* frames, uint32_t count, uint32_t stride);
// Rewrites the header with the count, closes; returns the frames written.
uint32_t audio_dump_finish(AudioDump* d);

// The base board's output: fixed 2880-frame cushion, front pair only. Start values are
// the defaults, so a static instance needs no init call.
struct AudioBaseOut {
    AudioRing ring;
    AudioResampler rs;
    std::atomic<uint32_t> started;
    float volume = 1.0f;
    double gain = 6.0;
    bool log_seconds;                 // <prefix>_AUDIOLOG, read at open
    // Callback-owned; read by the main thread only after the device is closed.
    uint32_t underruns;
    uint32_t underruns_second;
    uint32_t latency_resets;
    uint32_t frames_second;
};

void audio_base_init(AudioBaseOut* o);
// Emulation side: one rendered chunk of chip frames.
void audio_base_feed(AudioBaseOut* o, const int16_t* chunk, uint32_t count);
// Audio-thread side: fills len bytes of 16-bit stereo.
void audio_base_callback(AudioBaseOut* o, uint8_t* stream, int len);

// The output with mix matrix: growing cushion, fades, the writer's reports.
struct AudioMixOut {
    AudioRing ring;
    AudioResampler rs;
    float matrix[8] = {1, 0, 0, 0, 0, 1, 0, 0};
    float volume = 1.0f;
    double gain = 6.0;
    std::atomic<int32_t> cushion{2880};
    int32_t max_cushion = 6720;
    std::atomic<uint32_t> started;
    bool log_seconds;                 // ENG_AUDIOLOG, read at open
    // Callback-owned.
    int32_t fade_state;               // 0 normal, 1 fading out, 2 fading in
    int32_t fade_count;
    int16_t held[2];
    int16_t last_out[2];
    uint32_t underruns;
    uint32_t underruns_second;
    uint32_t latency_resets;
    uint32_t frames_second;
    std::atomic<uint32_t> underruns_shared;
    std::atomic<uint32_t> resets_shared;
    // Writer-owned report state.
    uint32_t report_time;
    uint32_t reported_underruns;
    uint32_t reported_resets;
};

void audio_mix_init(AudioMixOut* o);
// The setters behind audio_out_set_gain and ENG_AUDIO_MAXMS.
void audio_mix_set_gain(AudioMixOut* o, double gain);
void audio_mix_set_max_ms(AudioMixOut* o, long ms);
// Emulation side, with the millisecond tick for the dry-card report.
void audio_mix_push_at(AudioMixOut* o, const int16_t* frames, int count, uint32_t now_ms);
void audio_mix_callback(AudioMixOut* o, uint8_t* stream, int len);

#include <type_traits>
// State the audio thread touches must outlive any exit() path without destructors.
static_assert(std::is_trivially_destructible_v<AudioRing>);
static_assert(std::is_trivially_destructible_v<AudioBaseOut>);
static_assert(std::is_trivially_destructible_v<AudioMixOut>);
