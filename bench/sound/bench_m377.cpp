// The sound executor on a loop of mixed instructions, through the translated driver
// (lookup, guards, fetch pointer) and straight into the executor.
#include <benchmark/benchmark.h>

#include "sound/sound_board.h"
#include "tests/kit/m377_kit.h"

using namespace m377kit;

namespace {

// 16 instructions a turn: loads, stores, ALU, shifts, stack, a call, index steps, a
// bit test and the loop branch.
void mixed_loop(Asm& a) {
    a.org(0xC000).mode(true, false)
        .lda_dir(0x90)
        .imm_m(0x69, 0x03)       // ADC #3
        .sta_abs(0x4100)
        .op0(0xE8)               // INX
        .op2(0xBD, 0x4000)       // LDA abs,X
        .op0(0x0A)               // ASL A
        .imm_m(0x29, 0x7F)       // AND #
        .op1(0x45, 0x91)         // EOR dp
        .op0(0x48)               // PHA
        .op0(0x68)               // PLA
        .op2(0x20, 0xC100)       // JSR
        .imm_m(0xC9, 0x55)       // CMP #
        .raw({0x24, 0x92, 0x01, 0x00})  // BBS dp, #1, +0
        .lda_dir(0x93, true)     // LDA B, dp
        .sta_dir(0x90)
        .bra(0xC000);
    a.org(0xC100).op0(0x60);  // RTS
}
constexpr int kTurn = 17;  // the RTS included

// On the base board's own bus: the program in the internal ROM, data in internal and
// shared RAM.
void BM_DriverMixedLoop(benchmark::State& st) {
    static uint8_t shared[kSndSharedRamBytes];
    snd_board_clear();
    snd_set_shared_ram(shared);
    M377State s;
    m377_init(&s, snd_bus_read, snd_bus_write, nullptr);
    Asm a;
    mixed_loop(a);
    a.load([&](uint32_t at, uint8_t b) { snd_internal_rom()[at - 0xC000] = b; });
    SndXlatTable t = a.table();
    snd_xlat_install(&t);
    s.S = 0x01FF;
    s.PS = M377_M | M377_I;
    s.PC = 0xC000;
    uint64_t cycles = 0;
    for (auto _ : st) {
        // About 1000 turns of the loop per iteration.
        uint64_t start = s.cycles;
        snd_xlat_run(&s, s.cycles + 60000);
        cycles += s.cycles - start;
    }
    // Cycles per turn are fixed; count instructions from them.
    M377State probe = s;
    uint64_t c0 = probe.cycles;
    probe.PC = 0xC000;
    for (int i = 0; i < kTurn; i++) snd_xlat_run(&probe, probe.cycles + 1);
    uint64_t per_turn = probe.cycles - c0;
    st.SetItemsProcessed((int64_t)(cycles / per_turn * kTurn));
    st.counters["cycles_per_turn"] = (double)per_turn;
    snd_xlat_install(nullptr);
    snd_board_clear();
}
BENCHMARK(BM_DriverMixedLoop);

void BM_ExecutorOnly(benchmark::State& st) {
    FlatBus bus;
    M377State s;
    bus.attach(&s);
    Asm a;
    mixed_loop(a);
    a.load([&](uint32_t at, uint8_t b) { bus.mem[at] = b; });
    s.S = 0x01FF;
    s.PS = M377_M | M377_I;
    s.PC = 0xC000;
    int64_t n = 0;
    for (auto _ : st) {
        for (int i = 0; i < 1000; i++) step(&s);
        n += 1000;
    }
    st.SetItemsProcessed(n);
}
BENCHMARK(BM_ExecutorOnly);

}  // namespace
