/*
 * Drives both outputs without a device: the tests put frames into the ring by hand or through the
 * resampler, call the audio callbacks directly on a byte buffer, and check the samples, counters
 * and log lines. The emulation side advances the ring's write counter and the callback its read
 * counter. Their difference, the fill, steers the resampler's step, the start of playback,
 * underruns and latency resets. The base output keeps a start cushion of 2880 frames, while the
 * mix output adds a matrix, fades and a cushion that grows after an underrun.
 */
#include "sound/audio_ring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

namespace {

// The first four weights make the left output from channels 0 to 3, the last four the right one.
// Here channel 0 goes left and channel 1 right.
const float kFront[8] = {1, 0, 0, 0, 0, 1, 0, 0};

// Puts n frames of (l, r) into the ring as the emulation would.
void fill(AudioRing* ring, uint32_t n, int16_t l, int16_t r) {
    // The counter runs on freely and is masked only to index the ring. It is stored after the
    // frames, so a reader that sees the new count finds them in place. Nothing checks for room: a
    // fill above the ring's size overwrites the oldest frames.
    uint32_t w = ring->write.load();
    for (uint32_t i = 0; i < n; i++, w++) {
        ring->frames[w & AUDIO_RING_MASK][0] = l;
        ring->frames[w & AUDIO_RING_MASK][1] = r;
    }
    ring->write.store(w);
}

// Unsigned subtraction keeps the fill right even after a counter has wrapped past 32 bits.
uint32_t ring_fill(const AudioRing* ring) { return ring->write.load() - ring->read.load(); }

// A callback's output buffer of 16-bit stereo frames, four bytes each: the right sample of frame 1
// starts at byte 6. It starts out as 0xEE, so silent() holds only if the callback really wrote
// zeros and did not just leave the buffer alone.
struct Stream {
    std::vector<uint8_t> bytes;
    explicit Stream(int frames) : bytes((size_t)frames * 4, 0xEE) {}
    int len() const { return (int)bytes.size(); }
    int16_t at(int frame, int ch) const {
        int16_t v;
        std::memcpy(&v, bytes.data() + frame * 4 + ch * 2, 2);
        return v;
    }
    bool silent() const {
        for (uint8_t b : bytes)
            if (b) return false;
        return true;
    }
};

// The output object carries its whole ring of frames, so it lives on the heap and not on the
// test's stack.
std::unique_ptr<AudioBaseOut> base() {
    auto o = std::make_unique<AudioBaseOut>();
    audio_base_init(o.get());
    return o;
}
std::unique_ptr<AudioMixOut> mix() {
    auto o = std::make_unique<AudioMixOut>();
    audio_mix_init(o.get());
    return o;
}

TEST(AudioShared, SoftLimit) {
    struct Case { double in; double lo, hi; } cases[] = {
        {2730 * 6.0, 16380, 16380},   // below the knee: untouched
        {16384, 16384, 16384},
        {-16384, -16384, -16384},
        {24000, 21582, 21584},        // 16384 + 16383 * x / (1 + x), x = 7616 / 16383
        {-24000, -21584, -21582},
        {32767 * 6.0, 30000, 32766.9},
        {1e12, 32766, 32767},
    };
    for (const Case& t : cases) {
        // For 24000, x is about 0.465 and the result 21583.1. However large the input, the curve
        // stays below 16384 + 16383 = 32767, so the result fits 16 bits, and negative input
        // mirrors positive.
        double v = audio_soft_limit(t.in);
        EXPECT_GE(v, t.lo) << t.in;
        EXPECT_LE(v, t.hi) << t.in;
    }
    // The limit starts just above 2730 at the default gain.
    EXPECT_LT(audio_soft_limit(2731 * 6.0), 2731 * 6.0);
    EXPECT_EQ(audio_soft_limit(2730 * 6.0), 2730 * 6.0);
}

TEST(AudioShared, DriftStep) {
    // Chip frames per output frame: 85333.333 / 48000.
    const double k = 1.7777777708333333;
    // With e = (target - fill) / target, the ratio is 1 + 0.005 * e while e lies within -1 to 1.
    // Beyond that the factor is four times as large and the result is held at 2 %. A fill of 4320
    // against 2880 gives e = -0.5 and 0.9975; one of 5761 gives just under -1 and lands on 0.98. A
    // low ring thus gets a smaller step, which makes more output from the same input.
    struct Case { int32_t fill, target; double ratio; } cases[] = {
        {2880, 2880, 1.0},
        {0, 2880, 1.005},                       // e = 1: the fine range
        {1440, 2880, 1.0025},
        {5760, 2880, 0.995},                    // e = -1
        {5761, 2880, 0.98},                     // beyond: four times, wide clamp
        {16000, 2880, 0.98},
        {0, 6720, 1.005},
        {4320, 2880, 1.0 - 0.0025},
        {15000, 6720, 0.98},
    };
    for (const Case& t : cases)
        EXPECT_NEAR(audio_resample_step(t.fill, t.target), k / t.ratio, 1e-12)
            << t.fill << " / " << t.target;
}

TEST(AudioShared, FramesDuePerSlice) {
    uint64_t due = 0;
    uint64_t total = 0;
    uint32_t lo = 1000, hi = 0;
    // The average is 85333333 / 958496 frames per slice, so after exactly this many slices the
    // remainder is back at 0 and no frame has been lost to rounding. 27,189 of the slices give 90
    // frames, the others 89.
    for (uint32_t i = 0; i < 958496; i++) {
        uint32_t n = audio_frames_due(&due);
        lo = n < lo ? n : lo;
        hi = n > hi ? n : hi;
        total += n;
    }
    EXPECT_EQ(lo, 89u);
    EXPECT_EQ(hi, 90u);
    EXPECT_EQ(total, 85333333u);
    EXPECT_EQ(due, 0u);
}

TEST(AudioShared, VolumeFromPercent) {
    struct Case { int percent; float volume; } cases[] = {
        {-5, 0.0f}, {0, 0.0f}, {50, 0.5f}, {100, 1.0f}, {250, 1.0f},
    };
    // Percentages outside 0 to 100 are held at the nearer end, so the volume can mute but not
    // amplify.
    for (const Case& t : cases) EXPECT_FLOAT_EQ(audio_volume_from_percent(t.percent), t.volume);
}

TEST(AudioShared, WavHeaderBytes) {
    uint8_t h[44];
    audio_wav_header_bytes(h, 1000, 85333);
    // For 1000 frames the data size is 4000 (0x0FA0) and the RIFF size 36 more, 4036 (0x0FC4). The
    // rate 85333 is 0x14D55, and the byte rate is four times that, 341332 (0x53554).
    const uint8_t expect[44] = {
        'R', 'I', 'F', 'F', 0xC4, 0x0F, 0x00, 0x00, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
        16, 0, 0, 0, 1, 0, 2, 0, 0x55, 0x4D, 0x01, 0x00, 0x54, 0x35, 0x05, 0x00,
        4, 0, 16, 0, 'd', 'a', 't', 'a', 0xA0, 0x0F, 0x00, 0x00};
    EXPECT_EQ(0, std::memcmp(h, expect, 44));
    // The size fields never wrap: the count is held at what they can describe.
    audio_wav_header_bytes(h, 0xFFFFFFFFu, 88200);
    uint32_t riff, data;
    std::memcpy(&riff, h + 4, 4);
    std::memcpy(&data, h + 40, 4);
    EXPECT_EQ(data, 4u * AUDIO_WAV_MAX_FRAMES);
    EXPECT_EQ(riff, 36u + 4u * AUDIO_WAV_MAX_FRAMES);
    // The RIFF size is the larger of the two fields, so it would wrap first and then come out
    // smaller than the data size.
    EXPECT_GE(riff, data);
    uint32_t rate;
    std::memcpy(&rate, h + 24, 4);
    EXPECT_EQ(rate, 88200u);
}

// About 48000 output frames per 85333 chip frames while the ring sits at its target.
TEST(AudioShared, ResamplerRateAtSteadyFill) {
    auto o = base();
    // Moving the counter is enough, as the resampler looks at the fill and not at the frames
    // already stored.
    o->ring.write.store(2880);  // steady: the reader keeps the fill at the target
    std::vector<int16_t> chunk(256 * 4, 100);
    uint32_t stored = 0, chip = 0;
    while (chip < 85333) {
        // 333 chunks of 256 make 85248 frames, which leaves 85 for the last one.
        uint32_t n = 85333 - chip < 256 ? 85333 - chip : 256;
        stored += audio_resample_chunk(&o->rs, &o->ring, chunk.data(), n,
                                       kFront, 1.0f, 1.0,
                                       2880);
        // Plays the part of the callback: before the next chunk the fill is 2880 again, so the
        // drift correction stays at zero.
        o->ring.read.store(o->ring.write.load() - 2880);
        chip += n;
    }
    EXPECT_NEAR(stored, 48000, 2);
    // An empty ring speeds the output up by half a percent; an overfull one slows it 2 %.
    for (auto [start_fill, expect] : {std::pair<uint32_t, double>{0, 48240}, {9000, 47040}}) {
        auto p = base();
        p->ring.write.store(start_fill);
        uint32_t got = 0;
        // Unlike the loop above, this one does not shorten the last chunk: 334 * 256 = 85504
        // frames go in, hence the factor in the expected count.
        for (uint32_t c = 0; c < 85333; c += 256) {
            got += audio_resample_chunk(&p->rs, &p->ring, chunk.data(), 256,
                                        kFront, 1.0f, 1.0,
                                        2880);
            p->ring.read.store(p->ring.write.load() - start_fill);
        }
        EXPECT_NEAR(got, expect * (85504.0 / 85333.0), 3) << start_fill;
    }
}

TEST(AudioShared, ResamplerInterpolatesAcrossChunks) {
    auto o = base();
    // The ramp peaks at 1990 * 6 = 11940, below the soft limit's knee at 16384, so the output
    // stays linear.
    o->gain = 6.0;
    // A ramp split over two chunks, frame t = 10 t. Output at phase p interpolates
    // between frames trunc(p) - 1 and trunc(p), so it reads 10 (p - 1) once p >= 1.
    std::vector<int16_t> a(100 * 4), b(100 * 4);
    for (int i = 0; i < 100; i++)
        for (int k = 0; k < 4; k++) {
            a[i * 4 + k] = (int16_t)(i * 10);
            b[i * 4 + k] = (int16_t)((i + 100) * 10);
        }
    audio_base_feed(o.get(), a.data(), 100);
    uint32_t na = ring_fill(&o->ring);
    audio_base_feed(o.get(), b.data(), 100);
    uint32_t n = ring_fill(&o->ring);
    // The step is chosen once per chunk from the fill at its start: 0 for the first, na for the
    // second.
    double sa = audio_resample_step(0, 2880), sb = audio_resample_step((int32_t)na, 2880);
    // Outputs fall at phases 0, sa, 2 * sa and so on below 100. With sa near 1.769 that makes 57.
    ASSERT_EQ(na, (uint32_t)std::ceil(100 / sa));
    double p = 0;
    for (uint32_t i = 0; i < n; i++) {
        double expect = p < 1.0 ? 0.0 : 10.0 * (p - 1.0);
        EXPECT_NEAR(o->ring.frames[i][0], expect * 6.0, 1.0) << i;
        EXPECT_EQ(o->ring.frames[i][0], o->ring.frames[i][1]);
        // The first output of the second chunk is still reached by a step of sa, because the phase
        // had already moved on when the first chunk ended. From there on the steps are sb.
        p += i + 1 < na ? sa : (i + 1 == na ? sa : sb);
    }
    EXPECT_NEAR(p, 200.0, 2.0);
}

TEST(AudioShared, ResamplerDropsWhenFull) {
    auto o = base();
    // The ring is full at 16384 frames. What does not fit is dropped from the new sound, and the
    // frames already waiting stay.
    o->ring.write.store(16380);  // 4 frames of room
    std::vector<int16_t> chunk(256 * 4, 7);
    uint32_t stored = audio_resample_chunk(&o->rs, &o->ring, chunk.data(), 256,
                                           kFront, 1.0f, 1.0,
                                           2880);
    EXPECT_EQ(stored, 4u);
    EXPECT_EQ(ring_fill(&o->ring), 16384u);
    // The phase ran on to the end of the chunk all the same.
    EXPECT_LT(o->rs.phase, 1.8);
    // The phase is carried over relative to the start of the next chunk. Had it stopped with the
    // fourth stored frame it would lie outside this range, and the next chunk would begin at the
    // wrong place.
    EXPECT_GE(o->rs.phase, 0.0);
}

// ---- base callback ----

TEST(AudioBaseCallback, WaitsForTheStartCushion) {
    auto o = base();
    // One frame short of the cushion: the call gives silence, takes nothing from the ring and does
    // not count towards the second.
    fill(&o->ring, 2879, 11, 22);
    Stream s(512);
    audio_base_callback(o.get(), s.bytes.data(), s.len());
    EXPECT_TRUE(s.silent());
    EXPECT_EQ(o->ring.read.load(), 0u);
    EXPECT_EQ(o->frames_second, 0u);
    EXPECT_EQ(o->started.load(), 0u);
    fill(&o->ring, 1, 11, 22);
    audio_base_callback(o.get(), s.bytes.data(), s.len());
    EXPECT_EQ(o->started.load(), 1u);
    EXPECT_EQ(s.at(0, 0), 11);
    EXPECT_EQ(s.at(511, 1), 22);
    EXPECT_EQ(ring_fill(&o->ring), 2880u - 512u);
    EXPECT_EQ(o->underruns, 0u);
}

TEST(AudioBaseCallback, LatencyReset) {
    // The limit is four cushions, 4 * 2880 = 11520, and must be exceeded. A reset then skips the
    // oldest frames and keeps the newest 2880, from which this call plays 256.
    struct Case { uint32_t fill; uint32_t resets; uint32_t left; } cases[] = {
        {11520, 0, 11520 - 256},
        {11521, 1, 2880 - 256},
        {16000, 1, 2880 - 256},
    };
    for (const Case& t : cases) {
        auto o = base();
        fill(&o->ring, t.fill - 2880, 1, 1);
        fill(&o->ring, 2880, 5, 6);  // the newest frames
        Stream s(256);
        audio_base_callback(o.get(), s.bytes.data(), s.len());
        EXPECT_EQ(o->latency_resets, t.resets) << t.fill;
        EXPECT_EQ(ring_fill(&o->ring), t.left) << t.fill;
        EXPECT_EQ(o->started.load(), 1u);
        if (t.resets) {
            // After a reset the first sample heard comes from the second fill, which shows that
            // the old frames went and not the new.
            EXPECT_EQ(s.at(0, 0), 5);
        }
    }
}

TEST(AudioBaseCallback, UnderrunZerosAndCounts) {
    auto o = base();
    fill(&o->ring, 3000, 9, -9);
    Stream s(512);
    for (int i = 0; i < 5; i++) audio_base_callback(o.get(), s.bytes.data(), s.len());
    // 5 x 512 = 2560 frames played, 440 left.
    EXPECT_EQ(ring_fill(&o->ring), 440u);
    // The sixth call finds 440 frames for 512 places: it plays them, pads the other 72 with zeros
    // and counts those as underruns.
    audio_base_callback(o.get(), s.bytes.data(), s.len());
    EXPECT_EQ(s.at(439, 0), 9);
    EXPECT_EQ(s.at(440, 0), 0);
    EXPECT_EQ(s.at(511, 1), 0);
    EXPECT_EQ(o->underruns, 72u);
    EXPECT_EQ(o->underruns_second, 72u);
    // Once started it does not wait again: ten frames arrive, ten frames play.
    fill(&o->ring, 10, 3, 3);
    audio_base_callback(o.get(), s.bytes.data(), s.len());
    EXPECT_EQ(s.at(9, 0), 3);
    EXPECT_EQ(s.at(10, 0), 0);
    EXPECT_EQ(o->underruns, 72u + 502u);
}

TEST(AudioBaseCallback, PerSecondLine) {
    for (bool log : {false, true}) {
        auto o = base();
        o->log_seconds = log;
        // Marked as started with an empty ring, so each frame asked for is an underrun.
        o->started.store(1);
        Stream s(512);
        testing::internal::CaptureStdout();
        // 93 calls make 47616 frames, just under a second. The 94th reaches 48128, and the 128
        // beyond 48000 carry over into the next second.
        for (int i = 0; i < 93; i++) audio_base_callback(o.get(), s.bytes.data(), s.len());
        std::string before = testing::internal::GetCapturedStdout();
        EXPECT_EQ(o->frames_second, 93u * 512u);
        EXPECT_EQ(before, "");
        testing::internal::CaptureStdout();
        audio_base_callback(o.get(), s.bytes.data(), s.len());
        std::string line = testing::internal::GetCapturedStdout();
        EXPECT_EQ(o->frames_second, 94u * 512u - 48000u);
        // The per-second count is cleared whether or not the line is printed, while the total runs
        // on.
        EXPECT_EQ(o->underruns_second, 0u);
        EXPECT_EQ(o->underruns, 94u * 512u);
        EXPECT_EQ(line, log ? "[AUDIO] second: 48128 underrun samples, ring 0, latency resets 0\n"
                            : "");
    }
}

// ---- output with mix matrix ----

TEST(AudioMixCallback, StartsWithFadeIn) {
    auto o = mix();
    Stream s(256);
    audio_mix_callback(o.get(), s.bytes.data(), s.len());
    EXPECT_TRUE(s.silent());
    // A call that finds the cushion missing arms the fade-in (state 2), so playback starts from
    // zero and not with a click.
    EXPECT_EQ(o->fade_state, 2);
    fill(&o->ring, 2880, 1000, -1000);
    Stream t(480);
    audio_mix_callback(o.get(), t.bytes.data(), t.len());
    for (int i = 0; i < 240; i++) {
        // The ramp is i / 240 over 240 frames, or 5 ms: frame 120 plays 500, and frame 240 is the
        // first at full level. The cast drops the fraction towards zero.
        EXPECT_EQ(t.at(i, 0), (int16_t)(1000.0f * ((float)i / 240.0f))) << i;
        EXPECT_EQ(t.at(i, 1), (int16_t)(-1000.0f * ((float)i / 240.0f))) << i;
    }
    EXPECT_EQ(t.at(240, 0), 1000);
    EXPECT_EQ(t.at(479, 1), -1000);
    EXPECT_EQ(o->fade_state, 0);
}

TEST(AudioMixCallback, UnderrunFadesOutAndGrowsTheCushion) {
    auto o = mix();
    fill(&o->ring, 2880, 1200, 600);
    Stream s(2880);
    // The cushion is there on the very first call, so no wait has armed a fade and the sound
    // starts at full level.
    audio_mix_callback(o.get(), s.bytes.data(), s.len());  // plays it all, no fade
    EXPECT_EQ(s.at(0, 0), 1200);
    EXPECT_EQ(o->fade_state, 0);
    fill(&o->ring, 100, 1200, 600);  // data arrives during the fade-out and waits
    Stream t(400);
    audio_mix_callback(o.get(), t.bytes.data(), t.len());
    EXPECT_EQ(t.at(99, 0), 1200);
    for (int i = 0; i < 240; i++) {
        // The fade-out scales the last frame played, here 1200 and 600, since the ring has nothing
        // more to give. Its first step already lies below full level, 1200 * 239 / 240 = 1195, and
        // its 240th is exactly 0.
        float k = 1.0f - (float)(i + 1) / 240.0f;
        EXPECT_EQ(t.at(100 + i, 0), (int16_t)(1200.0f * k)) << i;
        EXPECT_EQ(t.at(100 + i, 1), (int16_t)(600.0f * k)) << i;
    }
    EXPECT_EQ(t.at(339, 0), 0);
    // One underrun adds 960 frames, or 20 ms, to the cushion and stops playback until the ring
    // holds that much.
    EXPECT_EQ(o->cushion.load(), 3840);
    EXPECT_EQ(o->started.load(), 0u);
    // 240 fade-out frames plus 60 silent fade-in frames, all with an empty ring.
    EXPECT_EQ(o->underruns, 300u);
    EXPECT_EQ(o->underruns_shared.load(), 300u);
    // Waits again for the larger cushion.
    fill(&o->ring, 3839, 50, 50);
    // 3839 frames are one too few. This waiting call also arms the fade-in afresh, so the next one
    // starts from 0 again.
    audio_mix_callback(o.get(), t.bytes.data(), t.len());
    EXPECT_TRUE(t.silent());
    fill(&o->ring, 1, 50, 50);
    audio_mix_callback(o.get(), t.bytes.data(), t.len());
    EXPECT_EQ(t.at(0, 0), 0);
    EXPECT_EQ(t.at(120, 0), 25);  // the fade-in
    EXPECT_EQ(t.at(399, 0), 50);
}

TEST(AudioMixCallback, CushionGrowthSequence) {
    auto o = mix();
    // The cushion grows by 960 frames a time up to the default ceiling of 6720, or 140 ms, where a
    // further underrun leaves it.
    const int32_t expect[] = {3840, 4800, 5760, 6720, 6720};
    for (int32_t e : expect) {
        int32_t c = o->cushion.load();
        fill(&o->ring, (uint32_t)c, 100, 100);
        // The cushion plays in full and the remaining 720 frames find an empty ring, yet that
        // counts as one underrun for the growth.
        Stream s(c + 480 + 240);  // plays, underruns, fades out, then fades in on nothing
        audio_mix_callback(o.get(), s.bytes.data(), s.len());
        EXPECT_EQ(o->cushion.load(), e);
        // Let the fade-in finish on fresh data when playback is allowed to resume.
        o->fade_state = 0;
        o->fade_count = 0;
        // Makes the next round wait for the new cushion, which its fill then meets exactly.
        o->started.store(0);
    }
}

TEST(AudioMixCallback, AtMaximumResumesAtOnce) {
    auto o = mix();
    audio_mix_set_max_ms(o.get(), 20);  // clamped up to 60 ms = the start cushion
    EXPECT_EQ(o->max_cushion, 2880);
    fill(&o->ring, 2880, 100, 100);
    Stream s(2880 + 240);
    audio_mix_callback(o.get(), s.bytes.data(), s.len());
    EXPECT_EQ(o->cushion.load(), 2880);
    // With no room to grow, the output stays started and goes straight from fade-out to fade-in,
    // without collecting a cushion first.
    EXPECT_EQ(o->started.load(), 1u);
    EXPECT_EQ(o->fade_state, 2);
    // With a level of 240 and a ramp of i / 240, frame i plays the value i.
    fill(&o->ring, 5, 240, 240);
    Stream t(10);
    audio_mix_callback(o.get(), t.bytes.data(), t.len());
    EXPECT_EQ(t.at(0, 0), 0);
    EXPECT_EQ(t.at(1, 0), 1);
    EXPECT_EQ(t.at(4, 0), 4);
    EXPECT_EQ(t.at(5, 0), 0);  // nothing more has come
}

TEST(AudioMixCallback, MaxMsClamp) {
    // 48 frames make a millisecond. The ceiling is held between 60 ms (2880) and 300 ms (14400).
    struct Case { long ms; int32_t frames; } cases[] = {
        {20, 2880}, {60, 2880}, {100, 4800}, {300, 14400}, {1000, 14400}, {-5, 2880},
    };
    for (const Case& t : cases) {
        auto o = mix();
        audio_mix_set_max_ms(o.get(), t.ms);
        EXPECT_EQ(o->max_cushion, t.frames) << t.ms;
    }
}

TEST(AudioMixCallback, LatencyResetAboveFourCushions) {
    // The limit follows the current cushion and is not fixed: 4 * 6720 = 26880 frames are
    // accepted, one more resets down to 6720.
    struct Case { int32_t cushion; uint32_t fill; uint32_t resets; } cases[] = {
        {2880, 11520, 0}, {2880, 11521, 1}, {6720, 26880, 0}, {6720, 26881, 1},
    };
    for (const Case& t : cases) {
        auto o = mix();
        o->max_cushion = 6720;
        o->cushion.store(t.cushion);
        // Starting both counters at 1000 shows that the reset works from their difference and not
        // from an absolute position.
        o->ring.write.store(1000);
        o->ring.read.store(1000);
        fill(&o->ring, t.fill, 3, 3);
        Stream s(16);
        audio_mix_callback(o.get(), s.bytes.data(), s.len());
        EXPECT_EQ(o->latency_resets, t.resets) << t.fill;
        EXPECT_EQ(o->resets_shared.load(), t.resets);
        EXPECT_EQ(ring_fill(&o->ring), (t.resets ? (uint32_t)t.cushion : t.fill) - 16);
    }
}

TEST(AudioMixCallback, PerSecondLineShowsTheCushion) {
    struct Case { int32_t cushion; const char* line; } cases[] = {
        {2880, "[AUDIO] second: 0 underrun samples, ring 2880, cushion 60 ms, latency resets 0\n"},
        {3840, "[AUDIO] second: 0 underrun samples, ring 3840, cushion 80 ms, latency resets 0\n"},
    };
    for (const Case& t : cases) {
        auto o = mix();
        o->log_seconds = true;
        o->cushion.store(t.cushion);
        o->started.store(1);
        // The fill equals the cushion between calls, and that is the ring figure in the line. Ten
        // calls of 4800 frames make exactly 48000, so the tenth prints it, with the cushion
        // divided by 48 to give milliseconds.
        fill(&o->ring, (uint32_t)t.cushion, 1, 1);
        Stream s(4800);
        testing::internal::CaptureStdout();
        for (int i = 0; i < 10; i++) {
            fill(&o->ring, 4800, 1, 1);  // what each call takes, so no reset or underrun
            audio_mix_callback(o.get(), s.bytes.data(), s.len());
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), t.line);
    }
}

TEST(AudioMixPush, MatrixMixing) {
    // In the second row left is 0.5 * 300 + 0.25 * 400 = 250 and right is 100 - 200 = -100. Zeros
    // for l and r mark the row whose sum of 40000 has to go through the soft limit, giving 26057.
    struct Case { float m[8]; int16_t ch[4]; int16_t l, r; } cases[] = {
        {{1, 0, 0, 0, 0, 1, 0, 0}, {100, 200, 300, 400}, 100, 200},
        {{0, 0, 0.5f, 0.25f, 1, -1, 0, 0}, {100, 200, 300, 400}, 250, -100},
        {{0, 0, 0, 1, 0, 0, 1, 0}, {100, 200, 300, -400}, -400, 300},
        {{1, 1, 1, 1, 1, 1, 1, 1}, {10000, 10000, 10000, 10000}, 0, 0},  // soft-limited
    };
    for (const Case& t : cases) {
        auto o = mix();
        o->gain = 1.0;
        std::memcpy(o->matrix, t.m, sizeof t.m);
        std::vector<int16_t> chunk(64 * 4);
        for (int i = 0; i < 64; i++) std::memcpy(&chunk[i * 4], t.ch, sizeof t.ch);
        // The resampler blends from the last frame of the previous chunk. Setting that to the same
        // values keeps the output constant from its first frame, so any index can be checked.
        std::memcpy(o->rs.last, t.ch, sizeof t.ch);
        audio_mix_push_at(o.get(), chunk.data(), 64, 1);
        ASSERT_GT(ring_fill(&o->ring), 30u);
        if (t.l || t.r) {
            EXPECT_EQ(o->ring.frames[5][0], t.l);
            EXPECT_EQ(o->ring.frames[5][1], t.r);
        } else {
            double lim = std::nearbyint(audio_soft_limit(40000));
            EXPECT_EQ(o->ring.frames[5][0], lim);
            EXPECT_LT(o->ring.frames[5][0], 32767);
        }
    }
}

// With the default matrix the output equals the base output's front pair.
TEST(AudioMixPush, DefaultMatrixMatchesBase) {
    auto b = base();
    auto m = mix();
    b->gain = m->gain = 6.0;
    b->volume = m->volume = 0.7f;
    std::vector<int16_t> chunk(256 * 4);
    uint32_t seed = 99;
    for (int round = 0; round < 40; round++) {
        for (auto& v : chunk) {
            // A fixed seed gives the same noise on each run, and both outputs get the same chunk.
            seed = seed * 1664525u + 1013904223u;
            v = (int16_t)(seed >> 16);
        }
        uint32_t n = 89 + round % 2;
        audio_base_feed(b.get(), chunk.data(), n);
        audio_mix_push_at(m.get(), chunk.data(), (int)n, 1);
        // Keep both fills equal and moving.
        b->ring.read.store(b->ring.write.load() - 2000);
        // In the first rounds fewer than 2000 frames have been written, so the read counter wraps
        // below zero. The unsigned difference is still 2000.
        m->ring.read.store(m->ring.write.load() - 2000);
    }
    ASSERT_EQ(b->ring.write.load(), m->ring.write.load());
    EXPECT_EQ(0, std::memcmp(b->ring.frames, m->ring.frames, sizeof b->ring.frames));
}

TEST(AudioMixPush, DryCardReport) {
    auto o = mix();
    int16_t frame[4] = {0, 0, 0, 0};
    // The times are in milliseconds, and checks lie at least 3000 apart. The check at 8000
    // compares with the one at 5000: 480 new samples, which at 48 per millisecond are 10 ms, and
    // one reset. At 11500 the counters have not moved, so nothing is printed.
    struct Step { uint32_t now; uint32_t add_under, add_resets; const char* line; } steps[] = {
        {1000, 0, 0, ""},            // before 3 s: no check at all
        {5000, 480, 0, ""},          // first check: baseline only (480 already counted)
        {6000, 480, 1, ""},          // under 3 s since the last check
        {8000, 0, 0,
         "[AUDIO] the sound card ran dry: 480 samples of silence (10 ms) and 1 latency resets "
         "in the last 3.0 s -- the game did not deliver sound fast enough (heard as pops); a "
         "slow frame, or the window busy\n"},
        {11500, 0, 0, ""},           // nothing changed
    };
    for (const Step& s : steps) {
        // Stands in for the callback, which raises these shared counters when the ring runs dry or
        // is reset.
        o->underruns_shared.fetch_add(s.add_under);
        o->resets_shared.fetch_add(s.add_resets);
        testing::internal::CaptureStdout();
        audio_mix_push_at(o.get(), frame, 1, s.now);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), s.line) << s.now;
    }
}

TEST(AudioMixPush, GainSetter) {
    auto o = mix();
    // Zero and negative values are ignored. The last case shows that the previous gain stays, not
    // the default.
    struct Case { double set, expect; } cases[] = {{0, 6.0}, {-2, 6.0}, {2.5, 2.5}, {0, 2.5}};
    for (const Case& t : cases) {
        audio_mix_set_gain(o.get(), t.set);
        EXPECT_EQ(o->gain, t.expect);
    }
    int16_t frame[4] = {1, 1, 1, 1};
    audio_mix_push_at(o.get(), frame, 0, 1);  // count < 1: nothing
    EXPECT_EQ(ring_fill(&o->ring), 0u);
}

// The emulation and the audio thread on the ring at once: every frame the callback plays
// was written whole and in order (chunk values only rise, left equals right).
TEST(AudioShared, WriterAndCallbackThreads) {
    for (int output = 0; output < 2; output++) {
        auto b = base();
        auto m = mix();
        // Chunk values reach 30000, above the knee of the soft limit, but its curve still rises,
        // so the order of the values survives.
        b->gain = m->gain = 1.0;
        std::atomic<bool> done{false};
        std::atomic<int> bad{0};
        std::atomic<uint32_t> heard{0};
        std::thread reader([&] {
            Stream s(256);
            int16_t last = 0;
            while (!done.load()) {
                if (output == 0) audio_base_callback(b.get(), s.bytes.data(), s.len());
                else audio_mix_callback(m.get(), s.bytes.data(), s.len());
                for (int i = 0; i < 256; i++) {
                    int16_t l = s.at(i, 0), r = s.at(i, 1);
                    if (l != r) bad++;
                    // Zeros come from waiting or underruns and say nothing about order. The mix
                    // output is not checked for rising values, since its fades make them fall.
                    if (output == 0 && l != 0) {
                        if (l < last) bad++;
                        last = l;
                        heard++;
                    }
                    if (output == 1 && l != 0) heard++;
                }
                std::this_thread::yield();
            }
        });
        std::vector<int16_t> chunk(90 * 4);
        for (int c = 1; c <= 3000; c++) {
            std::fill(chunk.begin(), chunk.end(), (int16_t)(c * 10));
            // The writer is not paced to real time. When it gets ahead, the resampler drops what
            // does not fit, which leaves gaps in the values but keeps them in order.
            if (output == 0) audio_base_feed(b.get(), chunk.data(), 90);
            else audio_mix_push_at(m.get(), chunk.data(), 90, 1);
            if (c % 8 == 0) std::this_thread::yield();
        }
        // Gives the reader up to about five seconds to hear 1000 frames, however the threads are
        // scheduled.
        for (int i = 0; i < 5000 && heard.load() < 1000; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Has to be an EXPECT: an ASSERT would return with the thread still joinable, and
        // destroying it then ends the process.
        EXPECT_GE(heard.load(), 1000u);
        done.store(true);
        reader.join();
        EXPECT_EQ(bad.load(), 0) << output;
    }
}

}  // namespace
