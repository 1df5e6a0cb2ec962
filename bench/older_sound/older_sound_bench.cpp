// The sound board's frame of 34,167 sound cycles with a busy CPU (the test game's program
// without the fast-forward), every FM channel and every voice on; one YM2151 sample with LFO and noise; one 24-voice Tesmo step; and the
// fast-forward's gain on the test game's idle sound program.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "boards/older/sound_board.h"
#include "translated/testgame_older/testgame_older_programs.h"

namespace {

// Runs the sound board on a small program assembled on the spot. Each benchmark first calls
// board(), which builds the ROM and program table, points g_prog at that table and initialises the
// global ob_snd; only then are registers written and time run. Translated code is reached through
// ob_snd_prog_dispatch at the end, which reads g_prog. The benchmarks share one static Roms, so
// each board() call replaces the set-up before it.
const ObM6809Program* g_prog;

struct Roms {
    std::vector<uint8_t> rom = std::vector<uint8_t>(0x20000), voice = std::vector<uint8_t>(0x80000);
    uint8_t dpram[2048] = {};
    ObEventGrid grid{};
    m6809kit::Program prog;
};

// Goes through the CPU's bus writes. The YM2151 takes a register number at 0x4000 and then its
// value at 0x4001, so the two writes of a pair must stay together and in this order.
void all_voices_and_channels() {
    for (int ch = 0; ch < 8; ch++) {
        for (auto [r, v] : {std::pair{0x20 + ch, 0xC7}, {0x28 + ch, 0x4A + ch}, {0x38 + ch, 0x71}}) {
            ob_snd_cpu_write(&ob_snd, 0x4000, (uint8_t)r);
            ob_snd_cpu_write(&ob_snd, 0x4001, (uint8_t)v);
        }
    }
    for (int s = 0; s < 32; s++)
        for (auto [r, v] : {std::pair{0x40 + s, 0x01}, {0x80 + s, 0x1F}, {0x60 + s, 0x10}}) {
            ob_snd_cpu_write(&ob_snd, 0x4000, (uint8_t)r);
            ob_snd_cpu_write(&ob_snd, 0x4001, (uint8_t)v);
        }
    // Register 0x19 is written twice because bit 7 picks the depth being set: 0x40 gives amplitude
    // depth 64, 0xC0 gives phase depth 64.
    for (auto [r, v] : {std::pair{0x18, 0xC8}, {0x19, 0x40}, {0x19, 0xC0}, {0x0F, 0x85}}) {
        ob_snd_cpu_write(&ob_snd, 0x4000, (uint8_t)r);
        ob_snd_cpu_write(&ob_snd, 0x4001, (uint8_t)v);
    }
    // Key-on follows the channel and operator settings, so the notes start with them in place.
    // 0x78 starts all four operators; channel 3 gets 0x7B.
    for (int ch = 0; ch < 8; ch++) {
        ob_snd_cpu_write(&ob_snd, 0x4000, 0x08);
        ob_snd_cpu_write(&ob_snd, 0x4001, (uint8_t)(0x78 | ch));
    }
    for (int v = 0; v < 24; v++) {
        const uint16_t b = (uint16_t)(0x5000 + v * 16);
        for (auto [o, x] : {std::pair{0, 0xC0}, {1, 0xC0}, {2, 0x60 + v}, {3, 0x11}, {8, 0x01}, {5, v & 1 ? 0x98 : 0x90}})
            ob_snd_cpu_write(&ob_snd, (uint16_t)(b + o), (uint8_t)x);
    }
}

Roms* board(void (*listing)(m6809kit::Asm&, void (*)(m6809kit::Asm&)), bool ff) {
    static Roms r;
    // The switch is settled before ob_snd_init and removed after it, so one benchmark's choice
    // does not leak into the next.
    if (ff)
        unsetenv("ORV_SND_NOFF");
    else
        setenv("ORV_SND_NOFF", "1", 1);
    m6809kit::Asm a;
    listing(a, nullptr);
    m6809kit::build(&r.prog, a);
    std::fill(r.rom.begin(), r.rom.end(), 0);
    // CPU address 0xC000 lands at ROM offset 0, which puts the 6809 reset vector at 0xFFFE on
    // offset 0x3FFE.
    std::copy(a.image().begin() + 0xC000, a.image().end(), r.rom.begin());
    for (int i = 0; i < 256; i++) r.voice[i] = (uint8_t)(i * 7);
    const uint8_t* const v[4] = {r.voice.data(), r.voice.data(), r.voice.data(), r.voice.data()};
    g_prog = &r.prog.table;
    ob_snd_init(r.rom.data(), v, r.dpram, &r.grid);
    unsetenv("ORV_SND_NOFF");
    return &r;
}

void run_frames(benchmark::State& st) {
    std::vector<int16_t> buf(2 * 4096);
    for (auto _ : st) {
        ob_snd_run(34167);
        // Empties the queued output within the timed pass, so samples do not pile up from frame to
        // frame.
        while (ob_snd_pull(buf.data(), 4096) > 0) {
        }
    }
}

// Busy: without the fast-forward every instruction of the idle loop runs.
void BM_SndRunBusy(benchmark::State& st) {
    board(testgame_older_sound_listing, false);
    all_voices_and_channels();
    ob_snd_reset(0);
    run_frames(st);
}
BENCHMARK(BM_SndRunBusy)->Unit(benchmark::kMillisecond);

void BM_SndRunIdleFastForward(benchmark::State& st) {
    board(testgame_older_sound_listing, st.range(0) != 0);
    ob_snd_reset(0);
    run_frames(st);
}
BENCHMARK(BM_SndRunIdleFastForward)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_YmGenerateLfoNoise(benchmark::State& st) {
    board(testgame_older_sound_listing, true);
    all_voices_and_channels();
    ObYm2151* y = ob_snd.fm;
    uint64_t t = 0;
    int32_t out[2];
    for (auto _ : st) {
        ob_ym_generate(y, t += 64, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_YmGenerateLfoNoise);

void BM_TesmoStep24Voices(benchmark::State& st) {
    board(testgame_older_sound_listing, true);
    all_voices_and_channels();
    int32_t a, b;
    for (auto _ : st) {
        ob_tesmo_mix(&ob_snd.pcm, &a, &b);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
    }
}
BENCHMARK(BM_TesmoStep24Voices);

}  // namespace

int ob_snd_prog_dispatch(ObM6809State* s) {
    static const ObM6809Program kEmpty = {};
    // Until board() has run there is no program, and an empty table stands in for the null
    // pointer.
    return ob_m6809_dispatch(s, g_prog ? g_prog : &kEmpty);
}
// The masked count is 0, so the result is 1 on every call while cycles still goes up by one.
int32_t ob_drixo_program(ObM740State* s) { return (int32_t)(s->cycles++ & 0) + 1; }
