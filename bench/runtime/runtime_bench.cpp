// Hot paths of the 68K runtime: the dispatcher's search, the translated inner loop and
// the call/return protocol on the shadow stack.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/m68k_runtime.h"

namespace {

// Runs the 68K runtime against a 256-byte stack instead of a full memory map. bind_cpu prepares
// the one shared CPU for each benchmark, with that benchmark's own dispatch table. The call
// benchmarks then act as the caller: they put a return address on the guest stack and on the
// shadow stack, enter the routine and ask whether it came back to that call. Guest and shadow
// stack must hold the same address for the return to match.
uint8_t stack_mem[0x100];
uint32_t bench_read(uint32_t addr, int size) {
    uint32_t v = 0;
    // Big-endian, as on the 68K: bytes 00 00 20 00 read as 0x2000. The mask wraps each address
    // into the array.
    for (int i = 0; i < size; i++) v = v << 8 | stack_mem[(addr + i) & 0xFF];
    return v;
}
void bench_write(uint32_t addr, int size, uint32_t value) {
    // Stores the lowest byte at the highest address and works backwards, so a short write keeps
    // just the low bytes of value.
    for (int i = size - 1; i >= 0; i--, value >>= 8) stack_mem[(addr + i) & 0xFF] = (uint8_t)value;
}
void refill() { m68k_cur->clock.budget = 1 << 30; }

M68kCpu cpu;

void bind_cpu(const M68kDispatchTable* t) {
    M68kBinding b{};
    b.read = bench_read;
    b.write = bench_write;
    b.slice = refill;
    m68k_cpu_init(&cpu, t, &b);
    m68k_cur = &cpu;
    // Budget and A7 are set after m68k_cpu_init, so the initialisation cannot undo them.
    cpu.clock.budget = 1 << 30;
    m68k_set_reg32(&cpu.regs, M68K_A7, 0x80);
}

}  // namespace

// The kit's memory macros must be defined before its header is included, so that the routines
// below use the small stack.
#define KIT_READ(addr, size) bench_read((addr), (size))
#define KIT_WRITE(addr, size, value) bench_write((addr), (size), (value))
#include "tests/kit/m68k_kit.h"

namespace {

// Eight register instructions an iteration, DBRA closing the loop (its back edge is the
// block end), then RTS.
KIT_FN(m68k_fn_001000, 0x1000, 0x1010)
KIT_AT(0x1000) kit_add_l_imm(kit_cpu, 1, 3);   // ADDQ.L #3,D1
KIT_AT(0x1002) kit_eor_l(kit_cpu, 2, 1);       // EOR.L D1,D2
KIT_AT(0x1004) kit_add_l(kit_cpu, 3, 2);       // ADD.L D2,D3
KIT_AT(0x1006) kit_sub_l_imm(kit_cpu, 4, 1);   // SUBQ.L #1,D4
KIT_AT(0x1008) kit_move_l(kit_cpu, 5, 3);      // MOVE.L D3,D5
// No branch tests these flags, since ADD.L sets them anew and DBRA looks only at D0; the
// instruction is there as work.
KIT_AT(0x100A) kit_cmp_l_imm(kit_cpu, 5, 7);   // CMPI.L #7,D5
KIT_AT(0x100C) kit_add_l(kit_cpu, 6, 4);       // ADD.L D4,D6
// DBRA counts the low word of D0 down to -1, so a start value of 9999 gives 10000 passes.
KIT_AT(0x100E) if (kit_dbra(kit_cpu, 0)) KIT_GOTO_BACK(0x1000)  // DBRA D0,0x1000
KIT_AT(0x1010) KIT_RTS(0x1010)
KIT_FN_END(0x1012)

// A short routine called and returned from: what a call costs besides its instructions.
KIT_FN(m68k_fn_001100, 0x1100, 0x1104)
KIT_AT(0x1100) kit_moveq(kit_cpu, 1, 3);   // MOVEQ #3,D1
KIT_AT(0x1102) kit_add_l(kit_cpu, 2, 1);   // ADD.L D1,D2
KIT_AT(0x1104) KIT_RTS(0x1104)
KIT_FN_END(0x1106)

int sink_fn(uint32_t pc) { return (int)(pc & 0xFF); }

void BM_DispatchRandomTargets(benchmark::State& state) {
    const uint32_t n = 32768;
    std::mt19937 rng(1);
    std::vector<uint32_t> addrs(n);
    uint32_t a = 0x400;
    // Steps of 2, 4 or 6 keep the addresses even and strictly ascending, the order a search needs.
    for (uint32_t i = 0; i < n; i++) addrs[i] = a += 2 + 2 * (rng() % 3);
    std::vector<uint16_t> index(n);
    // Each function owns 27 addresses. The last index is 32767 / 27 = 1213, which the 1214 entries
    // of fns just cover.
    for (uint32_t i = 0; i < n; i++) index[i] = (uint16_t)(i / 27);
    std::vector<M68kFn> fns(n / 27 + 1, sink_fn);
    M68kDispatchTable t{addrs.data(), index.data(), fns.data(), n};
    bind_cpu(&t);
    std::vector<uint32_t> targets(1 << 16);
    // Targets are drawn beforehand, so the generator is not timed, and each is an address in the
    // table.
    for (uint32_t& x : targets) x = addrs[rng() % n];
    size_t k = 0;
    for (auto _ : state) {
        int r = m68k_dispatch(targets[k], 0);
        benchmark::DoNotOptimize(r);
        // The mask works as a wrap because the number of targets, 65536, is a power of two.
        k = (k + 1) & (targets.size() - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchRandomTargets);

void BM_KitRegisterLoop(benchmark::State& state) {
    static const uint32_t addrs[] = {0x1000};
    static const uint16_t index[] = {0};
    static const M68kFn fns[] = {m68k_fn_001000};
    M68kDispatchTable t{addrs, index, fns, 1};
    bind_cpu(&t);
    const uint32_t iterations = 10000;
    for (auto _ : state) {
        // Reloaded on every pass, as the loop leaves the low word at 0xFFFF. The count less one
        // must fit in 16 bits.
        kit_set_d(&cpu, 0, iterations - 1);
        // Does what a call does to the guest stack: A7 drops from 0x80 to 0x7C and the return
        // address goes there, for the RTS to pop.
        m68k_set_reg32(&cpu.regs, M68K_A7, 0x7C);
        bench_write(0x7C, 4, 0x2000);
        int f = m68k_shadow_push(0x2000);
        m68k_fn_001000(0x1000);
        benchmark::DoNotOptimize(m68k_call_returned(f));
        benchmark::DoNotOptimize(cpu.regs.b[M68K_D0 + 12]);
    }
    // Eight instructions an iteration, then the RTS.
    state.SetItemsProcessed(state.iterations() * (int64_t)(iterations * 8 + 1));
}
BENCHMARK(BM_KitRegisterLoop);

void BM_KitShortCall(benchmark::State& state) {
    static const uint32_t addrs[] = {0x1100};
    static const uint16_t index[] = {0};
    static const M68kFn fns[] = {m68k_fn_001100};
    M68kDispatchTable t{addrs, index, fns, 1};
    bind_cpu(&t);
    for (auto _ : state) {
        m68k_set_reg32(&cpu.regs, M68K_A7, 0x7C);
        bench_write(0x7C, 4, 0x2000);
        int f = m68k_shadow_push(0x2000);
        m68k_fn_001100(0x1100);
        benchmark::DoNotOptimize(m68k_call_returned(f));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KitShortCall);

void BM_ShadowPushAndMatchedRts(benchmark::State& state) {
    bind_cpu(nullptr);
    // Puts a bottom entry under the calls being measured.
    m68k_shadow_push(M68K_SENTINEL);
    uint32_t ret = 0x1234;
    for (auto _ : state) {
        m68k_set_reg32(&cpu.regs, M68K_A7, 0x7C);  // the call's push
        int f = m68k_shadow_push(ret);
        m68k_set_reg32(&cpu.regs, M68K_A7, 0x80);  // the RTS's pop
        // The return address is passed in directly, so no stack memory is touched and only the
        // shadow stack's bookkeeping is timed.
        int m = m68k_rts(ret);
        int r = m68k_call_returned(f);
        benchmark::DoNotOptimize(m);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ShadowPushAndMatchedRts);

}  // namespace
