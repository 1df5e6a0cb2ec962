// Work-RAM access through the guest memory entries with the board's I/O handlers
// installed: the path every translated load and store takes.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/board_io.h"
#include "core/game_descriptor.h"
#include "core/m68k_memory.h"
#include "core/m68k_runtime.h"

static GameDescriptor s_desc = [] {
    GameDescriptor d{};
    d.initial_switches = 0xFEFF;
    d.switch_prefix = "ZV";
    d.log_tag = "ZV";
    return d;
}();
const GameDescriptor* game_desc = &s_desc;

static M68kCpu s_cpu;

static void setup() {
    m68k_cur = &s_cpu;
    m68k_set_io_handlers(board_io_read, board_io_write, kBoardIoNibbles);
}

// One copy of each loop serves both set-ups (noinline), so the figures differ only by the
// handlers and not by where each copy of the loop happens to sit in the code.
static void __attribute__((noinline)) read_loop(benchmark::State& state) {
    uint32_t addr = 0x10000000, sum = 0;
    for (auto _ : state) {
        sum += m68k_read(addr, 4);
        addr = 0x10000000 + ((addr + 4) & 0x1FFFC);
        benchmark::DoNotOptimize(sum);
    }
}

static void __attribute__((noinline)) write_loop(benchmark::State& state) {
    uint32_t addr = 0x10000000, v = 0;
    for (auto _ : state) {
        m68k_write(addr, 4, v++);
        addr = 0x10000000 + ((addr + 4) & 0x1FFFC);
    }
    benchmark::DoNotOptimize(board_mem()->work_ram[0]);
}

// No handler pair at all (tools, tests, boards without I/O): the same inline path.
static void setup_no_handlers() {
    m68k_cur = &s_cpu;
    m68k_set_io_handlers(nullptr, nullptr);
}

static void BM_WorkRamRead4(benchmark::State& state) {
    setup();
    read_loop(state);
}
BENCHMARK(BM_WorkRamRead4);

static void BM_WorkRamRead4NoHandlers(benchmark::State& state) {
    setup_no_handlers();
    read_loop(state);
}
BENCHMARK(BM_WorkRamRead4NoHandlers);

static void BM_WorkRamWrite4NoHandlers(benchmark::State& state) {
    setup_no_handlers();
    write_loop(state);
}
BENCHMARK(BM_WorkRamWrite4NoHandlers);

static void BM_WorkRamWrite4(benchmark::State& state) {
    setup();
    write_loop(state);
}
BENCHMARK(BM_WorkRamWrite4);

static void BM_PolyRead4(benchmark::State& state) {
    setup();
    uint32_t addr = 0x70000000, sum = 0;
    for (auto _ : state) {
        sum += m68k_read(addr, 4);
        addr = 0x70000000 + ((addr + 4) & 0x1FFFC);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_PolyRead4);
