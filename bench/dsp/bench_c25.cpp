// c25_run over a loop in translated form (static dispatch table, guarded variants):
// one slice of the master DSP is 10416 instructions.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "sound/c25_core.h"
#include "tests/kit/c25_kit.h"

namespace {

constexpr uint16_t kBase = 0x4000;
// 0x4000 ADDK 1; SACL 0x60; LAC 0x60; ADD 0x61; SACL 0x62; OUT 0x62,PA13 (mode); B 0x4000
const C25Variant v0[] = {{{c25op::addk(1), 0}, 1, 0, c25fx::addk}};
const C25Variant v1[] = {{{c25op::sacl(0x60), 0}, 1, 0, c25fx::sacl}};
const C25Variant v2[] = {{{c25op::lac(0x60), 0}, 1, 0, c25fx::lac}, {{c25op::lac(0x61), 0}, 1, 0, c25fx::lac}};
const C25Variant v3[] = {{{c25op::add(0x61), 0}, 1, 0, c25fx::add}};
const C25Variant v4[] = {{{c25op::sacl(0x62), 0}, 1, 0, c25fx::sacl}};
const C25Variant v5[] = {{{c25op::kNop, 0}, 1, 0, c25fx::nop}};
const C25Variant v6[] = {{{c25op::kB, kBase}, 2, 0, c25fx::b}};

C25Slot g_slots[kBase + 8];

bool bench_step(C25State* ctx, uint16_t pc) {
    return c25_dispatch(ctx, pc, g_slots, (uint32_t)(sizeof g_slots / sizeof g_slots[0]));
}

// The same program in the switch form.
bool switch_step(C25State* ctx, uint16_t pc) {
    switch (pc) {
    case kBase + 0: return c25_case<C25V<c25op::addk(1), 0, 1, false, c25fx::addk>>(ctx, pc);
    case kBase + 1: return c25_case<C25V<c25op::sacl(0x60), 0, 1, false, c25fx::sacl>>(ctx, pc);
    case kBase + 2:
        return c25_case<C25V<c25op::lac(0x60), 0, 1, false, c25fx::lac>,
                        C25V<c25op::lac(0x61), 0, 1, false, c25fx::lac>>(ctx, pc);
    case kBase + 3: return c25_case<C25V<c25op::add(0x61), 0, 1, false, c25fx::add>>(ctx, pc);
    case kBase + 4: return c25_case<C25V<c25op::sacl(0x62), 0, 1, false, c25fx::sacl>>(ctx, pc);
    case kBase + 5: return c25_case<C25V<c25op::kNop, 0, 1, false, c25fx::nop>>(ctx, pc);
    case kBase + 6: return c25_case<C25V<c25op::kB, kBase, 2, false, c25fx::b>>(ctx, pc);
    default: c25_xlat_no_translation(ctx, pc); return false;
    }
}

// And as a straight-run function, bound beside the step function.
C25_RUN_BEGIN(straight_run)
C25_RUN_AT(kBase + 0, kBase + 1, C25V<c25op::addk(1), 0, 1, false, c25fx::addk>)
C25_RUN_THEN(kBase + 1, kBase + 2, C25V<c25op::sacl(0x60), 0, 1, false, c25fx::sacl>)
C25_RUN_THEN(kBase + 2, kBase + 3, C25V<c25op::lac(0x60), 0, 1, false, c25fx::lac>,
             C25V<c25op::lac(0x61), 0, 1, false, c25fx::lac>)
C25_RUN_THEN(kBase + 3, kBase + 4, C25V<c25op::add(0x61), 0, 1, false, c25fx::add>)
C25_RUN_THEN(kBase + 4, kBase + 5, C25V<c25op::sacl(0x62), 0, 1, false, c25fx::sacl>)
C25_RUN_THEN(kBase + 5, kBase + 6, C25V<c25op::kNop, 0, 1, false, c25fx::nop>)
C25_RUN_THEN(kBase + 6, kBase + 8, C25V<c25op::kB, kBase, 2, false, c25fx::b>)
C25_RUN_END()

C25State* make_ctx() {
    const C25Variant* vs[] = {v0, v1, v2, v3, v4, v5, v6};
    const uint32_t counts[] = {1, 1, 2, 1, 1, 1, 1};
    for (int i = 0; i < 7; i++) g_slots[kBase + i] = C25Slot{vs[i], counts[i]};
    C25State* c = (C25State*)std::calloc(1, sizeof(C25State));
    c25_reset(c);
    for (int i = 0; i < 7; i++) c->prog[kBase + i] = vs[i][0].words[0];
    c->prog[kBase + 7] = kBase;
    c->step = bench_step;
    c->pc = kBase;
    c->dp = 0;
    c->intm = 1;  // the program runs its slice with interrupts masked
    return c;
}

// Times one slice a round, then frees the context.
void run_slices(benchmark::State& state, C25State* c) {
    for (auto _ : state) {
        if (!c25_run(c, 10416)) state.SkipWithError(c->error);
        benchmark::DoNotOptimize(c->acc);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * 10416);
    std::free(c);
}

void BM_C25RunSlice(benchmark::State& state) {
    C25State* c = make_ctx();
    run_slices(state, c);
}
BENCHMARK(BM_C25RunSlice)->Unit(benchmark::kMicrosecond);

void BM_C25RunSliceSwitchForm(benchmark::State& state) {
    C25State* c = make_ctx();
    c->step = switch_step;
    run_slices(state, c);
}
BENCHMARK(BM_C25RunSliceSwitchForm)->Unit(benchmark::kMicrosecond);

void BM_C25RunSliceStraightRun(benchmark::State& state) {
    C25State* c = make_ctx();
    c->step = switch_step;
    c->run = straight_run;
    run_slices(state, c);
}
BENCHMARK(BM_C25RunSliceStraightRun)->Unit(benchmark::kMicrosecond);

// With the timer interrupt enabled and INTM clear, so the poll runs every instruction.
void BM_C25RunSliceInterruptsOpen(benchmark::State& state) {
    C25State* c = make_ctx();
    c->intm = 0;
    c->imr = 0;
    c->ifr = 0x02;  // INT1 pending but masked: the poll finds nothing every time
    run_slices(state, c);
}
BENCHMARK(BM_C25RunSliceInterruptsOpen)->Unit(benchmark::kMicrosecond);

// The busy-wait loop fast-forwarded: a slice spent waiting for the 68K.
void BM_C25BusyWaitSlice(benchmark::State& state) {
    C25State* c = make_ctx();
    c->data[0x70] = 1;
    c->idle_loop_pc = kBase;
    c->idle_loop_word = c25op::lac(0x70);
    static const C25Variant l0[] = {{{c25op::lac(0x70), 0}, 1, 0, c25fx::lac}};
    static const C25Variant l1[] = {{{c25op::kBnz, kBase}, 2, 0, c25fx::bnz}};
    g_slots[kBase] = C25Slot{l0, 1};
    g_slots[kBase + 1] = C25Slot{l1, 1};
    c->prog[kBase] = c25op::lac(0x70);
    c->prog[kBase + 1] = c25op::kBnz;
    c->prog[kBase + 2] = kBase;
    run_slices(state, c);
    std::free(make_ctx());  // puts the slice loop's table back
}
BENCHMARK(BM_C25BusyWaitSlice)->Unit(benchmark::kMicrosecond);

}  // namespace
