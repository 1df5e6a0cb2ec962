// The enhanced board's co-processors: one slice's DSP steps on a busy translated loop and
// on the test game's program, the sound board for one emulated second with the driver
// idling (idle skip on) and with the skip off (every loop turn run), and the PCM chip's
// mix of 1000 frames.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "boards/enhanced/eb_dsp.h"
#include "boards/enhanced/eb_m377.h"
#include "boards/enhanced/eb_m68k.h"
#include "boards/enhanced/eb_main.h"
#include "boards/enhanced/eb_memory.h"
#include "boards/enhanced/eb_sound.h"
#include "games/testgame_enhanced/testgame_enhanced_game.h"
#include "sound/c25_core.h"
#include "sound/pcm_chip.h"
#include "tests/kit/c25_kit.h"
#include "translated/testgame_enhanced/testgame_enhanced_sound.h"

const M68kDispatchTable eb_m68k_program_table = {nullptr, nullptr, nullptr, 0};

namespace {

// Empty until rom_dir() has made the directory, so it also serves as the flag that the images
// exist.
std::string g_dir;

// Aborts when the file cannot be opened: without its ROM images a benchmark here has nothing to
// measure.
void write_file(const std::string& path, const std::vector<uint8_t>& b) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) abort();
    fwrite(b.data(), 1, b.size(), f);
    fclose(f);
}

// The first call makes a temporary directory and writes the images into it; later calls return the
// same path, so the benchmarks share one set. The file names must match those that make_desc()
// puts in the descriptor.
const std::string& rom_dir() {
    if (!g_dir.empty()) return g_dir;
    // mkdtemp() replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/eb_coproc_bench_XXXXXX";
    g_dir = mkdtemp(tmpl);
    std::vector<uint8_t> plane(524288);
    for (const char* n : {"p_l.bin", "p_m.bin", "p_h.bin"}) write_file(g_dir + "/" + n, plane);
    m377kit::Asm a;
    te_sound_program(a);
    write_file(g_dir + "/snd.bin", te_sound_rom(a));
    std::vector<uint8_t> wave(0x40000);
    for (uint32_t i = 0; i < wave.size(); i++) wave[i] = te_wave_byte(i);
    write_file(g_dir + "/wave.bin", wave);
    return g_dir;
}

// A busy DSP loop (interrupts off): LAC, ADDK, SACL into DSP RAM, B.
C25KitProgram g_busy;
// The descriptor takes a plain function with no object of its own, which is why the program it
// steps is a file-level variable.
bool busy_step(C25State* ctx, uint16_t pc) { return g_busy.step(ctx, pc); }

void no_entry() {}
EbGameDescriptor make_desc(bool skip) {
    EbGameDescriptor d{};
    d.title = "Bench";
    d.tag = "BN";
    d.short_name = "bench";
    d.entry_reset = no_entry;
    d.ppf = 67000;
    d.point_rom_names[0][0] = "p_l.bin";
    d.point_rom_names[1][0] = "p_m.bin";
    d.point_rom_names[2][0] = "p_h.bin";
    d.point_rom_banks = 1;
    d.dsp_program = busy_step;
    d.sound_rom = "snd.bin";
    d.wave_roms[0] = "wave.bin";
    d.wave_size = 0x1000000;
    d.input_mask = 0xFFFF;
    d.analog_index[0] = 1;
    d.analog_index[1] = 2;
    // The one field in which the two descriptors below differ, so BM_SoundSecondIdle and
    // BM_SoundSecondBusy compare the idle skip and nothing else.
    d.idle_skip = skip ? &eb_m377_idle_bw : nullptr;
    return d;
}
const EbGameDescriptor kSkip = make_desc(true);
const EbGameDescriptor kNoSkip = make_desc(false);

void BM_DspSlice(benchmark::State& state) {
    using namespace c25op;
    // Addresses 0 and 1 run once as set-up. The branch at 5 goes back to 2, so a turn of the loop
    // is four instructions: of the first 10416 steps, 2 are set-up and 10414 belong to the loop.
    const C25KitInsn insns[] = {
        {0, kDint, 0, 1, c25fx::misc},      {1, ldpk(0x100), 0, 1, c25fx::ldpk}, {2, lac(0x10), 0, 1, c25fx::lac},
        {3, addk(1), 0, 1, c25fx::addk},    {4, sacl(0x10), 0, 1, c25fx::sacl},  {5, kB, 2, 2, c25fx::b},
    };
    g_busy.build(insns, sizeof insns / sizeof insns[0]);
    eb_desc = &kSkip;
    if (!eb_dsp_init(rom_dir().c_str())) abort();
    eb_dsp_control_write(0x01);
    // Fills the program memory of the context that eb_dsp_init() has set up, so it has to follow
    // that call.
    g_busy.load(eb_dsp_context()->prog);
    for (auto _ : state) eb_dsp_run(10416);
    // Checked once after the loop, which keeps the check out of the timing and still marks the run
    // as failed.
    if (eb_dsp_fault()) state.SkipWithError("DSP fault");
    state.SetLabel("10416 steps a slice");
}
BENCHMARK(BM_DspSlice);

// The test game's program: its display list and PDP run after each vblank, then IDLE.
void BM_DspSliceTestGame(benchmark::State& state) {
    // Static because eb_desc goes on pointing at it after this function returns.
    static EbGameDescriptor d = kSkip;
    d.dsp_program = te_dsp_step;
    eb_desc = &d;
    if (!eb_dsp_init(rom_dir().c_str())) abort();
    eb_dsp_control_write(0x01);
    for (auto _ : state) {
        // Raised before each slice: without it the later slices would find no new frame to work on
        // and would mostly time IDLE.
        eb_dsp_irq_vblank();
        eb_dsp_run(10416);
    }
    if (eb_dsp_fault()) state.SkipWithError("DSP fault");
    state.SetLabel("10416 steps a slice, a frame's work each");
}
BENCHMARK(BM_DspSliceTestGame);

// One emulated second of the sound board: 958 slices of the test game's sound program.
void sound_second(benchmark::State& state, const EbGameDescriptor* d) {
    // One round is 958 slices, so the reported time is the cost of a whole emulated second. The
    // translated table and the snd.bin image both come from te_sound_program() and have to stay in
    // step.
    eb_desc = d;
    eb_snd_reset_for_tests();
    m377kit::Asm a;
    te_sound_program(a);
    SndXlatTable table = a.table();
    snd_xlat_install(&table);
    if (!eb_snd_init(rom_dir().c_str())) abort();
    eb_snd_syscon_write(1);
    for (auto _ : state)
        for (int i = 0; i < 958; i++) eb_snd_slice();
    state.SetLabel("one emulated second");
    eb_snd_reset_for_tests();
    // The table is a local and was installed by address, so it is taken out before it goes out of
    // scope.
    snd_xlat_install(nullptr);
}
void BM_SoundSecondIdle(benchmark::State& state) { sound_second(state, &kSkip); }
void BM_SoundSecondBusy(benchmark::State& state) { sound_second(state, &kNoSkip); }
BENCHMARK(BM_SoundSecondIdle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoundSecondBusy)->Unit(benchmark::kMillisecond);

// state.range(0) voices playing.
void BM_PcmMix1000(benchmark::State& state) {
    static std::vector<uint8_t> wave(0x40000);
    for (uint32_t i = 0; i < wave.size(); i++) wave[i] = te_wave_byte(i);
    static VexaChip chip;
    pcm_init(&chip, wave.data(), (uint32_t)wave.size());
    // Each voice has eight registers, so voice 3 starts at 24. Register 2 gets a different value
    // for each voice: 0x4000 for voice 0, 0x5F00 for voice 31.
    for (uint32_t v = 0; v < (uint32_t)state.range(0); v++) {
        pcm_write(&chip, v * 8 + 0, 0x8080, 0xFFFF);
        pcm_write(&chip, v * 8 + 2, (uint16_t)(0x4000 + v * 0x100), 0xFFFF);
        pcm_write(&chip, v * 8 + 6, 0x7FFF, 0xFFFF);
        pcm_write(&chip, v * 8 + 3, 0x4002, 0xFFFF);
    }
    pcm_write(&chip, VEXA_REG_KEY, 0, 0xFFFF);
    // Room for four samples in each of the 1000 frames.
    std::vector<int16_t> out(4000);
    for (auto _ : state) {
        pcm_mix(&chip, out.data(), 1000);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_PcmMix1000)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
