// Cost of the readable-replacement entry hook per routine entry: no hook, a miss in a
// working table of zv's size (577 entries), and a hit that runs the replacement.
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <vector>
#include "core/game_descriptor.h"
#include "core/m68k_memory.h"
#include "core/rd_hooks.h"
#include "core/rd_layer.h"
#include "tests/kit/m68k_kit.h"

namespace {
GameDescriptor make() {
    GameDescriptor d{};
    d.log_tag = "TG";
    d.switch_prefix = "TG";
    return d;
}
const GameDescriptor kDesc = make();
}  // namespace
const GameDescriptor* game_desc = &kDesc;

// MOVEQ #1,D0; RTS
KIT_FN(m68k_fn_003000, 0x3000, 0x3002)
KIT_AT(0x3000) kit_moveq(kit_cpu, 0, 1);
KIT_AT(0x3002) KIT_RTS(0x3002)
KIT_FN_END(0x3004)

namespace {
constexpr uint32_t kEntry = 0x3000;
constexpr uint32_t kRet = 0x00ABCDE0;
M68kCpu g_cpu;
KitTables g_tables;
std::vector<RdReplacement> g_table;

int32_t rd_fn_003000() {
    kit_moveq(m68k_cur, 0, 1);
    m68k_cur->clock.budget -= 2;
    return 0;
}
int32_t rd_fn_other() { return 0; }

void slice() { m68k_cur->clock.budget = 1 << 30; }

// A working table of 577 entries around the routine; with hit, one of them is it.
void setup(bool enabled, bool hit) {
    rd_reset_for_tests();
    m68k_memory_clear();
    kit_build_tables(&g_tables, {{m68k_fn_003000, kEntry, {0x3000, 0x3002}}});
    M68kBinding b{};
    b.read = m68k_read;
    b.write = m68k_write;
    b.slice = slice;
    b.tag = "TG";
    rd_bind(&b);
    m68k_cur = &g_cpu;
    m68k_cpu_init(&g_cpu, &g_tables.table, &b);
    m68k_reset(true);
    kit_set_a7(&g_cpu, 0x10010000);
    g_cpu.clock.budget = 1 << 30;
    g_table.clear();
    for (int i = 0; i < 577; i++) {
        uint32_t a = 0x1000 + 0x100u * (uint32_t)i + 0x10;  // never the routine's own address
        g_table.push_back({a, rd_fn_other, 1, 0, 0, "FUN_other", 0});
    }
    if (hit) g_table[288] = {kEntry, rd_fn_003000, 1, 0, 0, "FUN_00003000", 0};
    rd_register_table(g_table.data(), (int)g_table.size());
    if (enabled) {
        unsetenv("TG_RD");
    } else {
        setenv("TG_RD", "0", 1);
    }
    rd_init();
    unsetenv("TG_RD");
}

// One guest call of the routine, as a BSR in translated code makes it.
inline void guest_call() {
    int f = kit_host_call_frame(&g_cpu, kRet);
    m68k_fn_003000(kEntry);
    benchmark::DoNotOptimize(m68k_call_returned(f));
}

void run(benchmark::State& state, bool enabled, bool hit) {
    setup(enabled, hit);
    for (auto _ : state) guest_call();
    state.SetItemsProcessed(state.iterations());
    rd_reset_for_tests();
}

void BM_EntryNoHook(benchmark::State& s) { run(s, false, false); }
void BM_EntryHookMiss(benchmark::State& s) { run(s, true, false); }
void BM_EntryHookHit(benchmark::State& s) { run(s, true, true); }
BENCHMARK(BM_EntryNoHook);
BENCHMARK(BM_EntryHookMiss);
BENCHMARK(BM_EntryHookHit);
}  // namespace
