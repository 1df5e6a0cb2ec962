// The board's Vexa mix with 32 busy voices against real time (88200 samples a second),
// and the catch-up that the sub-CPU's every chip access and H8 run step call.
#include <benchmark/benchmark.h>

#include <vector>

#include "boards/mips/mb_vexa.h"
#include "tests/sound_pcm/lcg_wave.h"

namespace {

constexpr double kRate = 88200;

// 32 busy voices in a mix of modes and in all three groups; noise on two of them.
void key_all(VexaChip* c) {
    for (uint32_t k = 0; k < 32; k++) {
        uint16_t flags = VEXA_KEY_ON | VEXA_LOOP;
        if (k % 4 == 1) flags |= VEXA_REVERSE;
        if (k % 3 == 0) flags |= VEXA_MULAW;
        if (k == 7 || k == 23) flags |= VEXA_NOISE;
        if (k % 5 == 2) flags |= VEXA_INV_RIGHT;
        uint16_t regs[8] = {(uint16_t)(0x8000 + k * 0x101), 0x4040, (uint16_t)(0x3000 + k * 0x600), flags,
                            (uint16_t)(k * 7), 0x0000, 0xF000, 0x0100};
        for (uint32_t r = 0; r < 8; r++) mb_vexa_write(c, k * 8 + r, regs[r], 0xFFFF);
    }
    mb_vexa_write(c, 0x202, 0, 0xFFFF);
}

void BM_VexaMix32Voices(benchmark::State& state) {
    static std::vector<uint8_t> wave = lcg_wave(0x1000000, 3);
    mb_vexa_init(wave.data(), (uint32_t)wave.size());
    VexaChip* chip = mb_vexa_chip();
    key_all(chip);
    std::vector<int16_t> out(256 * 4);
    uint64_t frames = 0;
    for (auto _ : state) {
        mb_vexa_mix(chip, out.data(), 256);
        benchmark::DoNotOptimize(out.data());
        frames += 256;
    }
    state.counters["x_realtime"] = benchmark::Counter((double)frames / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VexaMix32Voices);

void BM_VexaCatchUpNothingDue(benchmark::State& state) {
    for (auto _ : state) {
        mb_vexa_catch_up();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_VexaCatchUpNothingDue);

}  // namespace
