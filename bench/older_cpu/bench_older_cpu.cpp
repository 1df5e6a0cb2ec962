// The 6809 and the M740 on a loop of mixed instructions through their dispatch (the
// 6809's step and page tables, the M740's dense table), in emulated cycles per host
// second and host time per step.
#include <benchmark/benchmark.h>

#include <vector>

#include "tests/kit/m6809_kit.h"
#include "tests/kit/m740_kit.h"

namespace {

std::vector<uint8_t> g_mem(0x10000);
uint8_t rd(void*, uint16_t a) { return g_mem[a]; }
void wr(void*, uint16_t a, uint8_t v) { g_mem[a] = v; }

m6809kit::Program g_6809;

// Emulated cycles per host second and host time per step.
void report(benchmark::State& st, int64_t steps, uint64_t cycles) {
    st.SetItemsProcessed(steps);
    st.counters["cycles_per_s"] = benchmark::Counter((double)cycles, benchmark::Counter::kIsRate);
    st.counters["ns_per_step"] =
        benchmark::Counter((double)steps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::OneK::kIs1000);
}

// 18 instructions a turn: immediate, direct, extended and indexed loads and stores,
// 8- and 16-bit ALU, read-modify-write, a call with a push and pull, branches.
void m6809_loop(m6809kit::Asm& a) {
    namespace op = m6809kit::op;
    using namespace m6809kit::idx;
    a.org(0xD000).imm16(op::LDS_IMM, 0x9F00).imm16(op::LDX_IMM, 0x8100).imm8(op::LDB_IMM, 0x40);
    a.label("loop");
    a.idx(op::LDA_IDX, inc1(m6809kit::X));
    a.imm8(op::ADDA_IMM, 0x03).dir(op::STA_DIR, 0x10);
    a.ext(op::LDD_EXT, 0x8010).imm16(op::ADDD_IMM, 0x0101).ext(op::STD_EXT, 0x8020);
    a.ext(op::INC_EXT, 0x8030).idx(op::LDA_IDX, off5(m6809kit::X, -1));
    a.rel(op::BSR, "sub");
    a.imm8(op::CMPA_IMM, 0x55).inh(op::ASLA).dir(op::ORA_DIR, 0x11);
    a.imm16(op::CMPX_IMM, 0x8180).rel(op::BNE, "next");
    a.imm16(op::LDX_IMM, 0x8100);
    a.label("next").inh(op::DECB).rel(op::BRA, "loop");
    a.label("sub").reg(op::PSHS, 0x06).idx(op::LDB_IDX, zero(m6809kit::X)).reg(op::PULS, 0x06).inh(op::RTS);
}

}  // namespace

int ob_snd_prog_dispatch(ObM6809State* s) { return ob_m6809_dispatch(s, &g_6809.table); }

namespace {

void BM_M6809MixedLoop(benchmark::State& st) {
    m6809kit::Asm a;
    m6809_loop(a);
    if (!m6809kit::build(&g_6809, a)) {
        st.SkipWithError("program refused");
        return;
    }
    ObM6809State s{};
    s.read = rd;
    s.write = wr;
    s.pending_entry = -1;
    s.pc = 0xD000;
    s.dp = 0x80;
    int64_t steps = 0;
    uint64_t c0 = s.cycles;
    for (auto _ : st) {
        for (int i = 0; i < 1000; i++) ob_m6809_step(&s);
        steps += 1000;
    }
    if (s.stopped) st.SkipWithError("the 6809 stopped");
    report(st, steps, s.cycles - c0);
}
BENCHMARK(BM_M6809MixedLoop);

// 16 instructions a turn: immediate, zero-page, indexed and absolute modes, ADC, a
// read-modify-write, a call, compares and branches, a T-mode stretch.
void m740_loop(m740kit::Asm& a) {
    namespace op = m740kit::op;
    a.org(0x8100).imm(op::LDX_IMM, 0xFF).imp(op::TXS).imm(op::LDX_IMM, 0x00);
    a.label("loop");
    a.zpx(op::LDA_ZPX, 0x40).imp(op::CLC).imm(op::ADC_IMM, 0x03).zp(op::STA_ZP, 0x20);
    a.zp(op::INC_ZP, 0x21).abs(op::JSR_ABS, "sub");
    a.abs(op::CMP_ABS, 0x0230).imp(op::SET).imm(op::ORA_IMM, 0x01).imp(op::CLT);
    a.imp(op::INX).imm(op::CPX_IMM, 0x20).rel(op::BNE, "loop");
    a.imm(op::LDX_IMM, 0x00).abs(op::JMP_ABS, "loop");
    a.label("sub").absx(op::LDA_ABSX, 0x0200).imp(op::RTS);
}

void BM_M740MixedLoop(benchmark::State& st) {
    m740kit::Asm a;
    m740_loop(a);
    static m740kit::Program prog;
    if (!m740kit::build(&prog, a)) {
        st.SkipWithError("program refused");
        return;
    }
    ObM740State s{};
    s.read = rd;
    s.write = wr;
    s.forced_entry = -1;
    s.fetch_pc = 0x8100;
    s.pc = 0x8101;
    s.p = OB_M740_I;
    int64_t steps = 0;
    uint64_t c0 = s.cycles;
    for (auto _ : st) {
        for (int i = 0; i < 1000; i++) ob_m740_run(&s, &prog.table);
        steps += 1000;
    }
    if (s.stopped) st.SkipWithError("the M740 stopped");
    report(st, steps, s.cycles - c0);
}
BENCHMARK(BM_M740MixedLoop);

}  // namespace
