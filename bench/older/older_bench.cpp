// Hot paths of the older board: a fiber round trip into a 68K instance and back, one
// board frame with both CPUs in empty loops, and reads through the board's maps.
#include <benchmark/benchmark.h>

#include <cstring>

#include "boards/older/frame_scheduler.h"
#include "boards/older/older_board.h"
#include "tests/kit/m68k_older_kit.h"

// Each CPU spins in a one-instruction loop: every run ends at its first block end.
KIT_FN(bench_loop, 0x1000, 0x1000)
KIT_AT(0x1000) KIT_GOTO_BACK(0x1000)
KIT_FN_END(0x1002)

namespace {

KitTables g_tables;

void put32(uint16_t* rom, uint32_t a, uint32_t v) {
    rom[a >> 1] = (uint16_t)(v >> 16);
    rom[(a >> 1) + 1] = (uint16_t)v;
}

void setup_board() {
    static bool done = false;
    if (done) return;
    done = true;
    kit_build_tables(&g_tables, {{bench_loop, 0x1000, {0x1000}}});
    memset(&ob_board, 0, sizeof ob_board);
    ob_board.only_cpu = -1;
    ob_board.unmapped = 1000;  // quiet
    put32(ob_board.master_rom, 0, 0x00110000);
    put32(ob_board.master_rom, 4, 0x1000);
    put32(ob_board.slave_rom, 0, 0x00140000);
    put32(ob_board.slave_rom, 4, 0x1000);
    ob_m68k_init(&g_tables.table, &g_tables.table, "bench");
}

// Host -> guest -> host: one ob_m68k_run of one instruction.
void BM_SwitchRoundTrip(benchmark::State& st) {
    setup_board();
    for (auto _ : st) benchmark::DoNotOptimize(ob_m68k_run(0, 1));
}
BENCHMARK(BM_SwitchRoundTrip);

// 200 slices, both CPUs (19000 instructions a frame each, 400 switches), headless devices.
void BM_BoardFrame(benchmark::State& st) {
    setup_board();
    ob_sched_set_ops(nullptr);
    ob_board.slave_held = 0;
    for (auto _ : st) ob_board_frame();
}
BENCHMARK(BM_BoardFrame)->Unit(benchmark::kMicrosecond);

// The scheduler alone: fixture CPUs that spend their budget at once.
int32_t fixture_run(int, int32_t budget) { return budget; }
void BM_BoardFrameFixtureCpus(benchmark::State& st) {
    setup_board();
    ObSliceOps ops = *ob_sched_board_ops();
    ops.m68k_run = fixture_run;
    ob_sched_set_ops(&ops);
    for (auto _ : st) ob_board_frame();
    ob_sched_set_ops(nullptr);
}
BENCHMARK(BM_BoardFrameFixtureCpus)->Unit(benchmark::kMicrosecond);

// Word reads, 64 addresses a turn in the window, by CPU.
void read_window(benchmark::State& st, int cpu, uint32_t base, uint32_t stride) {
    setup_board();
    uint32_t sum = 0;
    for (auto _ : st) {
        for (uint32_t i = 0; i < 64; i++) sum += ob_board_read(cpu, base + i * stride);
        benchmark::DoNotOptimize(sum);
    }
    st.SetItemsProcessed(st.iterations() * 64);
}
BENCHMARK_CAPTURE(read_window, master_ram, 0, 0x100000, 2);
BENCHMARK_CAPTURE(read_window, slave_ram, 1, 0x120000, 2);
BENCHMARK_CAPTURE(read_window, shared_ram, 0, 0x900000, 2);
BENCHMARK_CAPTURE(read_window, program_rom, 0, 0x004000, 2);
BENCHMARK_CAPTURE(read_window, data_rom, 1, 0x800000, 2);
BENCHMARK_CAPTURE(read_window, extended_rom, 0, 0xC00000, 2);
BENCHMARK_CAPTURE(read_window, nvram, 0, 0x180000, 2);
BENCHMARK_CAPTURE(read_window, dual_port, 1, 0xA00000, 2);
BENCHMARK_CAPTURE(read_window, palette, 0, 0x740000, 2);
BENCHMARK_CAPTURE(read_window, irq_block, 0, 0x1C6000, 0x10);
BENCHMARK_CAPTURE(read_window, dsp_ram, 0, 0x200000, 2);

// Long reads as translated code makes them, through the instance's binding.
void BM_SizedLongRam(benchmark::State& st) {
    setup_board();
    uint32_t sum = 0;
    for (auto _ : st) {
        for (uint32_t i = 0; i < 64; i++) sum += ob_board_read_sized(0, 0x100000 + i * 4, 4);
        benchmark::DoNotOptimize(sum);
    }
    st.SetItemsProcessed(st.iterations() * 64);
}
BENCHMARK(BM_SizedLongRam);

}  // namespace
