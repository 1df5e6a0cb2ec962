// Hot paths of the enhanced board: a work-RAM read through the address map, the
// dispatcher over a table of bw's size, and a slice that does no frame work. Each counts
// the heap allocations made inside the timed loop (there must be none).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/alloc_count.h"
#include "boards/enhanced/eb_m68k.h"
#include "boards/enhanced/eb_main.h"
#include "boards/enhanced/eb_memory.h"
#include "boards/enhanced/eb_sched.h"

const M68kDispatchTable eb_m68k_program_table = {nullptr, nullptr, nullptr, 0};

namespace {

void no_entry() {}
const EbGameDescriptor kDesc = [] {
    EbGameDescriptor d{};
    d.title = "Bench";
    d.tag = "BN";
    d.short_name = "bench";
    d.entry_reset = no_entry;
    d.ppf = 67000;
    d.prune_shadow = 1;
    return d;
}();

void setup(const M68kDispatchTable* t) {
    eb_board_reset_for_tests();
    eb_desc = &kDesc;
    eb_options_reset(&eb_opts, &kDesc);
    eb_opts.frames = kEbNoFrameLimit;
    eb_m68k_bind(t);
    M68kCpu* c = eb_m68k_cpu();
    m68k_set_reg32(&c->regs, M68K_A7, 0xE3FF00);
    m68k_set_sr(&c->regs, 0x2000);
    m68k_shadow_push(M68K_SENTINEL);
}

// Allocations of the timed loop, taken before the counter itself allocates.
void finish(benchmark::State& state, long allocs_before) {
    const long during = bench_allocs() - allocs_before;
    state.SetItemsProcessed(state.iterations());
    state.counters["allocs"] = (double)during;
}

void BM_EbWorkRamRead(benchmark::State& state) {
    setup(nullptr);
    std::mt19937 rng(3);
    std::vector<uint32_t> addrs(1 << 12);
    for (uint32_t& a : addrs) a = kEbWorkRamBase + (rng() % (kEbWorkRamBytes / 4)) * 4;
    size_t k = 0;
    long before = bench_allocs();
    for (auto _ : state) {
        uint32_t v = eb_mem_read(addrs[k], 4);
        benchmark::DoNotOptimize(v);
        k = (k + 1) & (addrs.size() - 1);
    }
    finish(state, before);
}
BENCHMARK(BM_EbWorkRamRead);

int sink_fn(uint32_t pc) { return (int)(pc & 0xFF); }

// 136,928 instruction addresses (bw's count) 2 to 6 bytes apart, 27 to a routine.
void BM_EbDispatch136928(benchmark::State& state) {
    const uint32_t n = 136928;
    std::mt19937 rng(1);
    std::vector<uint32_t> addrs(n);
    uint32_t a = 0x1000;
    for (uint32_t i = 0; i < n; i++) addrs[i] = a += 2 + 2 * (rng() % 3);
    std::vector<uint16_t> index(n);
    for (uint32_t i = 0; i < n; i++) index[i] = (uint16_t)(i / 27);
    std::vector<M68kFn> fns(n / 27 + 1, sink_fn);
    M68kDispatchTable t{addrs.data(), index.data(), fns.data(), n};
    setup(&t);
    std::vector<uint32_t> targets(1 << 16);
    for (uint32_t& x : targets) x = addrs[rng() % n];
    size_t k = 0;
    long before = bench_allocs();
    for (auto _ : state) {
        int r = eb_m68k_dispatch(targets[k], 0);
        benchmark::DoNotOptimize(r);
        k = (k + 1) & (targets.size() - 1);
    }
    finish(state, before);
}
BENCHMARK(BM_EbDispatch136928);

// The slice with the board parts as empty stand-ins; the frame slice is kept out by
// restarting the count before the 16th.
const EbSchedServices kStubs = {
    [](int32_t) {}, [](bool) {}, [] {}, [] {}, [](char*, size_t) {}, [](char*, size_t) {}, [] {},
    [](uint16_t, int, int, int) {}, [] { return false; }, [] {}, [](uint32_t) {}, [] { return false; },
    [](uint32_t) {}, [] {}, [] {}, [](uint32_t) {}, [] { return 0u; }, [] {}, [] { return false; },
    [] { return 1; }, [](const char*) { return true; }, [] {}, [] {}, [] {}, [](int) {}, nullptr, nullptr,
};

void BM_EbSliceNoFrame(benchmark::State& state) {
    setup(nullptr);
    eb_sched_set_services(&kStubs);
    eb_sched_reset();
    long before = bench_allocs();
    for (auto _ : state) {
        if (eb_sched_slice_count() == 15) eb_sched_reset();
        eb_sched_slice();
    }
    finish(state, before);
    eb_sched_set_services(nullptr);
}
BENCHMARK(BM_EbSliceNoFrame);

}  // namespace
