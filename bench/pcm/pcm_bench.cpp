// The PCM mix and the resampler against real time (85333 chip frames a second).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "sound/audio_ring.h"
#include "sound/pcm_chip.h"
#include "tests/sound_pcm/lcg_wave.h"

namespace {

// Measures how many seconds of chip output are made per second of run time. key_all programs a
// chip through its register writes, then the mix or the grouped render is called in fixed chunks;
// the resampler benchmark skips the chip and pushes noise instead. The wave memory is static
// because the library may enter a benchmark function several times, while each entry gets a fresh
// chip or mixer.
constexpr double kChipRate = 85333.33;

std::vector<uint8_t> random_wave() { return lcg_wave(0x400000, 3); }

// 32 busy voices in a mix of modes, all interpolating; noise on two of them.
void key_all(VexaChip* c, bool noise = true) {
    // The remainders spread the modes unevenly over the voices: voice 9 is reversed and mu-law,
    // voice 17 reversed with its right side inverted, voice 23 noise alone.
    for (uint32_t k = 0; k < 32; k++) {
        uint16_t flags = VEXA_KEY_ON | VEXA_LOOP;
        if (k % 4 == 1) flags |= VEXA_REVERSE;
        if (k % 3 == 0) flags |= VEXA_MULAW;
        if (noise && (k == 7 || k == 23)) flags |= VEXA_NOISE;
        if (k % 5 == 2) flags |= VEXA_INV_RIGHT;
        // The largest values still fit 16 bits: for voice 31 the first is 0x9F1F and the third
        // 0xEA00.
        uint16_t regs[8] = {(uint16_t)(0x8000 + k * 0x101), 0x4040,
                            (uint16_t)(0x3000 + k * 0x600), flags,
                            (uint16_t)(k % 64), 0x0000, 0xF000, 0x0100};
        // Eight registers a voice, so the 32 voices fill addresses 0x00 to 0xFF.
        for (uint32_t r = 0; r < 8; r++) pcm_write(c, k * 8 + r, regs[r], 0xFFFF);
    }
    pcm_write(c, 0x202, 0, 0xFFFF);
}

void BM_Mix32Voices(benchmark::State& state) {
    static std::vector<uint8_t> wave = random_wave();
    auto chip = std::make_unique<VexaChip>();
    pcm_init(chip.get(), wave.data(), (uint32_t)wave.size());
    key_all(chip.get(), state.range(1) != 0);
    const uint32_t chunk = (uint32_t)state.range(0);
    // Four samples for each frame.
    std::vector<int16_t> out(chunk * 4);
    uint64_t frames = 0;
    for (auto _ : state) {
        pcm_mix(chip.get(), out.data(), chunk);
        benchmark::DoNotOptimize(out.data());
        frames += chunk;
    }
    // Frames divided by the chip rate are seconds of sound, and kIsRate divides that by the
    // measured time: 853333 frames in one second read as 10.
    state.counters["x_realtime"] =
        benchmark::Counter((double)frames / kChipRate, benchmark::Counter::kIsRate);
    state.SetItemsProcessed((int64_t)frames);
}
// Args: frames per call, noise voices on.
BENCHMARK(BM_Mix32Voices)->Args({90, 1})->Args({256, 1})->Args({512, 1})->Args({256, 0});

// The grouped render the MIPS board's three voice groups use.
void BM_Render32VoicesThreeGroups(benchmark::State& state) {
    static std::vector<uint8_t> wave = random_wave();
    auto chip = std::make_unique<VexaChip>();
    pcm_init(chip.get(), wave.data(), (uint32_t)wave.size());
    key_all(chip.get());
    const uint32_t chunk = 256;
    std::vector<int32_t> g[3] = {std::vector<int32_t>(chunk * 4), std::vector<int32_t>(chunk * 4),
                                 std::vector<int32_t>(chunk * 4)};
    int32_t* gp[3] = {g[0].data(), g[1].data(), g[2].data()};
    uint8_t group_of[32];
    // Voices 0 to 15 go to group 0, 16 to 30 to group 1, and 31 alone to group 2.
    for (int k = 0; k < 32; k++) group_of[k] = (uint8_t)(k < 16 ? 0 : k == 31 ? 2 : 1);
    uint64_t frames = 0;
    for (auto _ : state) {
        // The buffers start from zero on each pass; this clearing is part of the measured time.
        for (auto& v : g) std::fill(v.begin(), v.end(), 0);
        pcm_render_groups(chip.get(), group_of, gp, chunk);
        benchmark::DoNotOptimize(gp[0]);
        frames += chunk;
    }
    state.counters["x_realtime"] =
        benchmark::Counter((double)frames / kChipRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Render32VoicesThreeGroups);

// Resampling 4-channel chip frames to the 48000 Hz ring, the reader keeping the fill
// at its target.
void BM_Resampler(benchmark::State& state) {
    auto out = std::make_unique<AudioMixOut>();
    audio_mix_init(out.get());
    const float matrix[8] = {1, 0, 0.5f, 0, 0, 1, 0, 0.5f};
    // Has to come after audio_mix_init, so that the initialisation cannot overwrite it.
    std::memcpy(out->matrix, matrix, sizeof matrix);
    std::vector<int16_t> chunk(256 * 4);
    uint32_t s = 5;
    for (auto& v : chunk) {
        // The sample is taken from the upper half of s, as the low bits of such a generator repeat
        // after short periods.
        s = s * 1664525u + 1013904223u;
        v = (int16_t)(s >> 16);
    }
    uint64_t frames = 0;
    for (auto _ : state) {
        audio_mix_push_at(out.get(), chunk.data(), 256, 1);
        // Plays the reader's part by placing it 2880 behind the writer, so the ring does not fill
        // up however many passes run. A push of 256 chip frames is about 144 frames at 48000 Hz.
        out->ring.read.store(out->ring.write.load() - 2880);
        frames += 256;
    }
    state.counters["x_realtime"] =
        benchmark::Counter((double)frames / kChipRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Resampler);

}  // namespace
