/*
 * Turns chip frames into output frames on one thread and plays them on another, with a ring and no
 * lock between. The writer resamples a chunk, slightly faster or slower depending on how full the
 * ring is, and publishes it; the callback takes frames out and covers gaps with silence or fades.
 * The ring counters run freely and wrap at 32 bits: their difference is the fill, their low bits
 * the slot. The WAV dump and slice timing do not touch the ring.
 */
#include "sound/audio_ring.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr double kChipPerOut = 1.7777777708333333;  // 85333.333 / 48000
// In 48000 Hz frames: 60 ms to start with, and 20 ms for each growth step.
constexpr int32_t kBaseCushion = 2880;
constexpr int32_t kCushionGrowth = 960;
const float kFrontPair[8] = {1, 0, 0, 0, 0, 1, 0, 0};

void put16(uint8_t* p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, (uint16_t)v);
    put16(p + 2, (uint16_t)(v >> 16));
}

void write_frame(uint8_t* stream, int i, int16_t l, int16_t r) {
    std::memcpy(stream + i * 4, &l, 2);
    std::memcpy(stream + i * 4 + 2, &r, 2);
}

}  // namespace

double audio_soft_limit(double v) {
    double a = std::fabs(v);
    if (!(a > 16384.0)) return v;
    double x = (a - 16384.0) / 16383.0;
    // The curve leaves 16384 with slope 1, so there is no kink, and nears 32767 without passing
    // it: an input of 32767 gives x = 1 and comes out as 24575.5.
    double m = 16384.0 + 16383.0 * (1.0 - 1.0 / (1.0 + x));
    return v < 0 ? -m : m;
}

double audio_resample_step(int32_t fill, int32_t target) {
    // An empty ring has e = 1 and ratio 1.005, so the step shrinks to about 1.769 and more output
    // frames are made; a ring on target keeps 1.778. target must not be 0.
    double e = (double)(target - fill) / (double)target;
    double f = 0.005 * e;
    double lo = 0.995, hi = 1.005;
    // With a fill of 0 or more this is reached only above twice the target. The fourfold
    // correction is then past 2%, so the ratio lands on 0.98 and the step on about 1.814.
    if (e > 1.0 || e < -1.0) {
        f *= 4.0;
        lo = 0.98;
        hi = 1.02;
    }
    double ratio = 1.0 + f;
    if (ratio < lo) ratio = lo;
    if (ratio > hi) ratio = hi;
    return kChipPerOut / ratio;
}

uint32_t audio_resample_chunk(AudioResampler* rs, AudioRing* ring, const int16_t* chunk,
                              uint32_t count, const float matrix[8], float volume,
                              double gain, int32_t target) {
    if (count == 0) return 0;
    uint32_t w_ctr = ring->write.load(std::memory_order_relaxed);
    // Acquire pairs with the callback's release store, so a slot counted as free has really been
    // read. The writer's own counter needs no ordering.
    uint32_t r_ctr = ring->read.load(std::memory_order_acquire);
    double step = audio_resample_step((int32_t)(w_ctr - r_ctr), target);
    double m[8];
    for (int i = 0; i < 8; i++) m[i] = matrix[i];
    double vol = volume;
    uint32_t stored = 0;
    double phase = rs->phase;
    while (phase < (double)count) {
        uint32_t t = (uint32_t)phase;
        double w = phase - (double)t;
        const int16_t* cur = chunk + t * 4;
        // An output lies between the previous chip frame and frame t, so the start of a chunk
        // needs the frame kept from the chunk before. With prev 100, cur 200 and w 0.25 the sample
        // is 125.
        const int16_t* prev = t ? cur - 4 : rs->last;
        // There is room up to a fill of 16383. In a full ring the frame is skipped but phase still
        // advances, so the chunk keeps its length in time.
        if (w_ctr - r_ctr <= AUDIO_RING_MASK) {
            double s[4];
            for (int k = 0; k < 4; k++) s[k] = prev[k] + (cur[k] - prev[k]) * w;
            double l = (m[0] * s[0] + m[1] * s[1] + m[2] * s[2] + m[3] * s[3]) * vol * gain;
            double r = (m[4] * s[0] + m[5] * s[1] + m[6] * s[2] + m[7] * s[3]) * vol * gain;
            int16_t* dst = ring->frames[w_ctr & AUDIO_RING_MASK];
            dst[0] = (int16_t)std::nearbyint(audio_soft_limit(l));
            dst[1] = (int16_t)std::nearbyint(audio_soft_limit(r));
            w_ctr++;
            stored++;
        }
        phase += step;
    }
    // The overshoot starts the next chunk. From phase 0 with 89 frames at step 1.7778, 51 outputs
    // are made, phase ends near 90.67 and 1.67 is carried over.
    rs->phase = phase - (double)count;
    std::memcpy(rs->last, chunk + (count - 1) * 4, sizeof rs->last);
    ring->write.store(w_ctr, std::memory_order_release);
    return stored;
}

uint32_t audio_frames_due(uint64_t* due) {
    *due += 85333333;
    // Both constants are rates times 1000. From 0 the first call gives 89 and leaves 27189; the
    // leftovers add up to an extra frame on the 36th call, which gives 90.
    uint64_t n = *due / 958496;
    *due -= n * 958496;
    return (uint32_t)n;
}

float audio_volume_from_percent(int percent) {
    return percent < 0 ? 0.0f : percent > 100 ? 1.0f : (float)percent / 100.0f;
}

void audio_wav_header_bytes(uint8_t out[44], uint32_t frames, uint32_t rate) {
    // At the cap of 1073741814 frames the RIFF size is 4294967292, just inside 32 bits; more would
    // wrap.
    if (frames > AUDIO_WAV_MAX_FRAMES) frames = AUDIO_WAV_MAX_FRAMES;
    std::memcpy(out, "RIFF", 4);
    put32(out + 4, 36u + 4u * frames);
    std::memcpy(out + 8, "WAVE", 4);
    std::memcpy(out + 12, "fmt ", 4);
    put32(out + 16, 16);
    put16(out + 20, 1);
    put16(out + 22, 2);
    put32(out + 24, rate);
    put32(out + 28, rate * 4u);
    put16(out + 32, 4);
    put16(out + 34, 16);
    std::memcpy(out + 36, "data", 4);
    put32(out + 40, 4u * frames);
}

bool audio_wav_write_header_at(FILE* f, uint32_t frames, uint32_t rate) {
    if (!f) return false;
    uint8_t h[44];
    audio_wav_header_bytes(h, frames, rate);
    if (std::fseek(f, 0, SEEK_SET) != 0) return false;
    bool ok = std::fwrite(h, 1, sizeof h, f) == sizeof h;
    ok = std::fflush(f) == 0 && ok;
    return std::fseek(f, 0, SEEK_END) == 0 && ok;
}

bool audio_dump_open(AudioDump* d, const char* path, uint32_t rate) {
    d->file = nullptr;
    d->frames = 0;
    d->rate = rate;
    if (d->max_frames == 0 || d->max_frames > AUDIO_WAV_MAX_FRAMES)
        d->max_frames = AUDIO_WAV_MAX_FRAMES;
    if (!path || !*path) return false;
    d->file = std::fopen(path, "wb");
    if (!d->file) return false;
    audio_wav_write_header_at(d->file, 0, rate);
    return true;
}

uint32_t audio_dump_finish(AudioDump* d) {
    if (!d->file) return d->frames;
    audio_wav_write_header_at(d->file, d->frames, d->rate);
    std::fclose(d->file);
    d->file = nullptr;
    return d->frames;
}

void audio_dump_append(AudioDump* d, const int16_t* frames, uint32_t count, uint32_t stride) {
    if (!d->file) return;
    uint8_t bytes[256 * 4];
    while (count > 0 && d->file) {
        // Cannot wrap, as frames never passes max_frames. With max 300 and 200 written, a block of
        // 256 is cut to 100 and the dump then stops.
        uint32_t room = d->max_frames - d->frames;
        uint32_t n = count < 256 ? count : 256;
        bool last = n >= room;
        if (last) n = room;
        for (uint32_t i = 0; i < n; i++) {
            put16(bytes + i * 4, (uint16_t)frames[i * stride]);
            put16(bytes + i * 4 + 2, (uint16_t)frames[i * stride + 1]);
        }
        // Items of 4 bytes make the return value whole frames, so a partly written frame is not
        // counted in the header.
        size_t written = n ? std::fwrite(bytes, 4, n, d->file) : 0;
        d->frames += (uint32_t)written;
        if (written < n) {
            std::printf("[AUDIO] dump write failed after %u samples -- dump stopped\n",
                        d->frames);
            std::fflush(stdout);
            audio_dump_finish(d);
        } else if (last && count > n) {
            std::printf("[AUDIO] dump stopped at %u samples (%.1f s): a WAV file holds no "
                        "more\n", d->frames, d->frames / (double)d->rate);
            std::fflush(stdout);
            audio_dump_finish(d);
        }
        frames += (size_t)n * stride;
        count -= n;
    }
}

// ---- base output ----

// Back to the record's start values (the state is trivially destructible).
void audio_base_init(AudioBaseOut* o) { new (o) AudioBaseOut(); }

void audio_base_feed(AudioBaseOut* o, const int16_t* chunk, uint32_t count) {
    audio_resample_chunk(&o->rs, &o->ring, chunk, count, kFrontPair, o->volume, o->gain,
                         kBaseCushion);
}

void audio_base_callback(AudioBaseOut* o, uint8_t* stream, int len) {
    if (!stream || len <= 0) return;
    int frames = len / 4;
    uint32_t w_ctr = o->ring.write.load(std::memory_order_acquire);
    uint32_t r_ctr = o->ring.read.load(std::memory_order_relaxed);
    uint32_t fill = w_ctr - r_ctr;
    // The limit is 11520 waiting frames, or 240 ms. At 12000 the oldest 9120 are dropped and 2880
    // stay.
    if (fill > 4u * kBaseCushion) {
        r_ctr = w_ctr - kBaseCushion;
        o->latency_resets++;
        o->started.exchange(1);
    } else if (!o->started.load()) {
        // Nothing plays until the cushion is first reached. This callback never clears started
        // again, so later gaps are filled with silence without a new wait.
        if (fill < (uint32_t)kBaseCushion) {
            std::memset(stream, 0, (size_t)len);
            return;
        }
        o->started.exchange(1);
    }
    std::memset(stream + frames * 4, 0, (size_t)(len - frames * 4));
    int i = 0;
    for (; i < frames && r_ctr != w_ctr; i++, r_ctr++) {
        const int16_t* f = o->ring.frames[r_ctr & AUDIO_RING_MASK];
        write_frame(stream, i, f[0], f[1]);
    }
    if (i < frames) {
        std::memset(stream + i * 4, 0, (size_t)(frames - i) * 4);
        o->underruns += (uint32_t)(frames - i);
        o->underruns_second += (uint32_t)(frames - i);
    }
    // Released only after the frames are copied, as the writer may reuse the slots from here on.
    o->ring.read.store(r_ctr, std::memory_order_release);
    o->frames_second += (uint32_t)frames;
    if (o->frames_second > 47999) {
        if (o->log_seconds) {
            std::printf("[AUDIO] second: %u underrun samples, ring %d, latency resets %u\n",
                        o->underruns_second, (int)(w_ctr - r_ctr), o->latency_resets);
            std::fflush(stdout);
        }
        // Keeps the excess: with 1024-frame calls the 47th reaches 48128, and 128 count towards
        // the next second.
        o->frames_second -= 48000;
        o->underruns_second = 0;
    }
}

// ---- output with mix matrix ----

void audio_mix_init(AudioMixOut* o) { new (o) AudioMixOut(); }

void audio_mix_set_gain(AudioMixOut* o, double gain) {
    if (gain > 0) o->gain = gain;
}

void audio_mix_set_max_ms(AudioMixOut* o, long ms) {
    ms = ms < 60 ? 60 : ms > 300 ? 300 : ms;
    // 48 frames a millisecond: 140 gives 6720. The lower bound of 60 ms equals the starting
    // cushion of 2880, and 300 ms, 14400 frames, still fits in the ring.
    o->max_cushion = (int32_t)ms * 48;
}

void audio_mix_push_at(AudioMixOut* o, const int16_t* frames, int count, uint32_t now_ms) {
    if (!frames || count < 1) return;
    // Unsigned subtraction stays right when the tick wraps. While report_time is 0 the block only
    // sets the baseline and prints nothing.
    if (now_ms - o->report_time >= 3000) {
        uint32_t u = o->underruns_shared.load(std::memory_order_relaxed);
        uint32_t r = o->resets_shared.load(std::memory_order_relaxed);
        if (o->report_time != 0 && (u != o->reported_underruns || r != o->reported_resets)) {
            uint32_t du = u - o->reported_underruns;
            std::printf("[AUDIO] the sound card ran dry: %u samples of silence (%.0f ms) and %u "
                        "latency resets in the last %.1f s -- the game did not deliver sound "
                        "fast enough (heard as pops); a slow frame, or the window busy\n",
                        du, du * 1000.0 / 48000.0, r - o->reported_resets,
                        (now_ms - o->report_time) / 1000.0);
            std::fflush(stdout);
        }
        o->report_time = now_ms;
        o->reported_underruns = u;
        o->reported_resets = r;
    }
    // The cushion is also the fill the resampler steers towards, so after the callback raises it
    // later pushes fill the ring further.
    audio_resample_chunk(&o->rs, &o->ring, frames, (uint32_t)count, o->matrix, o->volume,
                         o->gain, o->cushion.load(std::memory_order_relaxed));
}

void audio_mix_callback(AudioMixOut* o, uint8_t* stream, int len) {
    if (!stream || len <= 0) return;
    int frames = len / 4;
    uint32_t w_ctr = o->ring.write.load(std::memory_order_acquire);
    uint32_t r_ctr = o->ring.read.load(std::memory_order_relaxed);
    int32_t cushion = o->cushion.load(std::memory_order_relaxed);
    if (w_ctr - r_ctr > 4u * (uint32_t)cushion) {
        r_ctr = w_ctr - (uint32_t)cushion;
        o->latency_resets++;
        o->resets_shared.fetch_add(1, std::memory_order_relaxed);
    }
    std::memset(stream + frames * 4, 0, (size_t)(len - frames * 4));
    // A fade-out in progress goes on even though started was cleared; the wait for a full cushion
    // begins in a later callback, once it has ended.
    if (!o->started.load() && o->fade_state != 1) {
        if (w_ctr - r_ctr < (uint32_t)cushion) {
            std::memset(stream, 0, (size_t)len);
            o->last_out[0] = o->last_out[1] = 0;
            if (o->fade_state == 0) {
                o->fade_state = 2;
                o->fade_count = 0;
            }
            o->ring.read.store(r_ctr, std::memory_order_release);
            return;
        }
        o->started.exchange(1);
    }
    uint32_t tally = 0;
    for (int i = 0; i < frames; i++) {
        int16_t out[2] = {0, 0};
        bool fade_out_step = false;
        if (o->fade_state == 0) {
            if (r_ctr != w_ctr) {
                const int16_t* f = o->ring.frames[r_ctr & AUDIO_RING_MASK];
                out[0] = f[0];
                out[1] = f[1];
                r_ctr++;
            } else {
                o->fade_state = 1;
                o->fade_count = 0;
                o->held[0] = o->last_out[0];
                o->held[1] = o->last_out[1];
                // An underrun below the maximum raises the cushion, by default from 2880 through
                // 3840, 4800 and 5760 to 6720, and clears started so that the ring refills. At the
                // maximum started stays set, and sound fades in as soon as frames arrive.
                if (cushion < o->max_cushion) {
                    int32_t grown = cushion + kCushionGrowth;
                    cushion = grown < o->max_cushion ? grown : o->max_cushion;
                    o->cushion.exchange(cushion);
                    o->started.exchange(0);
                }
                tally++;
                fade_out_step = true;  // this frame is the first of the fade-out
            }
        } else if (o->fade_state == 1) {
            // Frames that arrive during the fade-out stay in the ring; the tally counts just the
            // steps that find it empty.
            if (r_ctr == w_ctr) tally++;
            fade_out_step = true;
        } else {
            // A gap during the fade-in gives silence and keeps fade_count, so the level goes on
            // from where it was.
            if (r_ctr == w_ctr) {
                tally++;
            } else {
                const int16_t* f = o->ring.frames[r_ctr & AUDIO_RING_MASK];
                r_ctr++;
                float k = (float)o->fade_count / (float)AUDIO_FADE_FRAMES;
                out[0] = (int16_t)((float)f[0] * k);
                out[1] = (int16_t)((float)f[1] * k);
                if (++o->fade_count >= (int32_t)AUDIO_FADE_FRAMES) {
                    o->fade_state = 0;
                    o->fade_count = 0;
                }
            }
        }
        if (fade_out_step) {
            o->fade_count++;
            // Counted up first, so the first frame is already at 239/240 and the 120th at half;
            // the 240th is 0 and hands over to the fade-in.
            float k = 1.0f - (float)o->fade_count / (float)AUDIO_FADE_FRAMES;
            out[0] = (int16_t)((float)o->held[0] * k);
            out[1] = (int16_t)((float)o->held[1] * k);
            if (o->fade_count >= (int32_t)AUDIO_FADE_FRAMES) {
                out[0] = out[1] = 0;
                o->fade_state = 2;
                o->fade_count = 0;
            }
        }
        // Kept across calls as the level a later underrun fades from.
        o->last_out[0] = out[0];
        o->last_out[1] = out[1];
        write_frame(stream, i, out[0], out[1]);
    }
    o->underruns += tally;
    o->underruns_second += tally;
    o->underruns_shared.fetch_add(tally, std::memory_order_relaxed);
    o->ring.read.store(r_ctr, std::memory_order_release);
    o->frames_second += (uint32_t)frames;
    if (o->frames_second > 47999) {
        if (o->log_seconds) {
            std::printf("[AUDIO] second: %u underrun samples, ring %d, cushion %d ms, latency "
                        "resets %u\n",
                        o->underruns_second, (int)(w_ctr - r_ctr), cushion * 1000 / 48000,
                        o->latency_resets);
            std::fflush(stdout);
        }
        o->frames_second -= 48000;
        o->underruns_second = 0;
    }
}
