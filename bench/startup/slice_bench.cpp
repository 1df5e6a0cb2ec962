// The slice tick's non-frame path with services that do nothing (the driver's own cost,
// checked to allocate nothing), and unpaced windowless test-game frames per second.
#include <benchmark/benchmark.h>
#include <sys/time.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include "core/core_main.h"
#include "core/game_descriptor.h"
#include "core/m68k_runtime.h"
#include "core/slice_driver.h"
#include "tests/e2e/run_program.h"

namespace {
// The replaced operators below serve the whole program, the benchmark library included, so only
// the difference between two readings means anything.
std::atomic<uint64_t> g_allocs{0};
}

// A request for 0 bytes becomes 1, since malloc(0) may return null and a null here ends the
// program. Failure aborts instead of throwing std::bad_alloc.
void* operator new(size_t n) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    if (void* p = malloc(n ? n : 1)) return p;
    abort();
}
// Forwards to the single-object form, so an array allocation is counted once.
void* operator new[](size_t n) { return operator new(n); }
// The memory came from malloc(), so each delete form has to be replaced as well and end in free().
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }

namespace {
GameDescriptor make_desc() {
    GameDescriptor d{};
    d.title = "Bench";
    d.log_tag = "ZV";
    d.switch_prefix = "ZV";
    return d;
}
const GameDescriptor kDesc = make_desc();

volatile int32_t g_sink;
// Entries match the fields of SliceServices by position alone: a field added, removed or moved
// there needs the same change here.
const SliceServices kQuiet = {
    [] {},
    [](int32_t n) { g_sink = n; },
    [](bool) {},
    [] {},
    [] {},
    [] {},
    [] {},
    [] { return 0; },
    [](char*, size_t) { return 0; },
    [](int) {},
    [] {},
    [] { return 1; },
    [] { return 0; },
    [] {},
    [] {},
    [] {},
    [] {},
    [] {},
    [] { return false; },
    [](uint32_t) {},
    [] {},
    [] {},
    [] { return false; },
    [] {},
    [] { return 0u; },
    [] { return 0u; },
    [] {},
    [] { return (uint64_t)0; },
    [](uint32_t) {},
    [](int) {},
};

M68kCpu g_cpu;

void BM_SliceTickNonFrame(benchmark::State& state) {
    memset(&g_cpu, 0, sizeof g_cpu);
    g_cpu.clock.frame_budget = 83000;
    m68k_cur = &g_cpu;
    run_options_reset(&run_opts);
    slice_driver_reset();
    slice_set_services(&kQuiet);
    // Read after the set-up, so that allocations made by the resets are not charged to the ticks.
    uint64_t before = g_allocs.load();
    for (auto _ : state) {
        // Skip the frame slice: only the per-slice path is measured here.
        if (g_cpu.clock.slice % kSlicesPerFrame == kSlicesPerFrame - 1) g_cpu.clock.slice++;
        core_slice_tick();
        benchmark::DoNotOptimize(g_cpu.clock.budget);
    }
    uint64_t allocs = g_allocs.load() - before;
    slice_set_services(nullptr);
    m68k_cur = nullptr;
    state.counters["allocs"] = (double)allocs;
    // The count covers the whole run, not one tick, so a single allocation in any iteration fails
    // the benchmark.
    if (allocs) state.SkipWithError("the slice tick allocated");
}
BENCHMARK(BM_SliceTickNonFrame);

// Times the whole pf.run() call, so the program's start and end count too: 600 frames in 2 s give
// 300 frames per second. The folder is copied before the loop and stays out of the time.
void BM_TestGameFramesPerSecond(benchmark::State& state) {
    const int frames = 600;
    ProgramFolder pf(ENG_TESTGAME_BIN, "testgame.log");
    if (!pf.copy_folder(std::string(ENG_TESTGAME_DIR) + "/extracted", "extracted")) {
        state.SkipWithError("no ROM folder");
        return;
    }
    double fps = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        ProgramRun r = pf.run({"--frames", std::to_string(frames)}, {}, 300);
        auto t1 = std::chrono::steady_clock::now();
        double s = std::chrono::duration<double>(t1 - t0).count();
        if (r.status != 0) {
            state.SkipWithError("the test game failed");
            return;
        }
        state.SetIterationTime(s);
        // Overwritten each time round, so the counter shows the last run alone, while the reported
        // time comes from all the iterations.
        fps = frames / s;
    }
    state.counters["frames_per_s"] = fps;
}
BENCHMARK(BM_TestGameFramesPerSecond)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
}  // namespace

// Only the address of kDesc is taken, so the pointer is good even before make_desc() has run. The
// table is empty because this program brings no translated code.
const GameDescriptor* game_desc = &kDesc;
const M68kDispatchTable m68k_program_table = {nullptr, nullptr, nullptr, 0};
