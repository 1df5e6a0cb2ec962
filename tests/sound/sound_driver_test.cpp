// Translated driver: lookup and guards, the run loop, idle skip and chunked run, over
// small programs assembled by the tests.
#include <gtest/gtest.h>

#include <string>

#include "tests/kit/m377_kit.h"

using namespace m377kit;

namespace {

// Each test assembles a program into a, calls install() to copy its bytes to the flat bus and
// install the matching translation, then places the CPU with at() and runs to an absolute cycle
// target. The order matters: code added to a after install() is in neither memory nor the table.
// Cycle counts are checked exactly, because timers and skips depend on them.
struct Driver : ::testing::Test {
    FlatBus bus;
    M377State s;
    Asm a;
    SndXlatTable table{};
    void SetUp() override {
        bus.attach(&s);
        s.S = 0x01FF;
        s.PS = M377_M;  // M set, X clear, interrupts enabled
    }
    // Drops the test's table so that it does not stay installed for the next test.
    void TearDown() override { snd_xlat_install(nullptr); }
    void install() {
        // The bytes must be on the bus as well as in the table, because the guard compares code in
        // RAM with what was translated.
        a.load([&](uint32_t at, uint8_t b) { bus.mem[at] = b; });
        table = a.table();
        ASSERT_TRUE(snd_xlat_install(&table));
    }
    // Splits a 24-bit address into bank and offset, so 0x01C0DD gives PG 0x01 and PC 0xC0DD.
    void at(uint32_t pc) {
        s.PG = (uint8_t)(pc >> 16);
        s.PC = (uint16_t)pc;
    }
    void timer_due(int i, uint64_t due) {
        // A running timer with a long period, due at the given cycle.
        s.sfr[0x46 + 2 * i] = 0xFF;
        s.sfr[0x47 + 2 * i] = 0xFF;
        // The bit is added to those already set, so a test that wants only this timer clears
        // timer_running first.
        s.timer_running |= (uint8_t)(1u << i);
        s.timer_due[i] = due;
    }
    // The sound program's wait loop at head: LDA dp 0x81, BEQ head.
    void idle_loop(uint32_t head) {
        a.org(head).mode(true, false).lda_dir(0x81).beq(head);
    }
};

TEST_F(Driver, IdleSkipLandsBeforeTheNextEvent) {
    idle_loop(0xC0DD);
    idle_loop(0xC0FF);
    install();
    at(0xC0DD);
    s.cycles = 1000;
    timer_due(0, 2000);
    s.A = 0x5500;
    // One turn is LDA 4 plus taken BEQ 5, 9 cycles. The first turn is measured, reaching 1009. Up
    // to the event at 2000 there is room for (2000 - 1009) / 9 = 110 turns, and two are held back,
    // so 9 + 108 * 9 = 981.
    EXPECT_EQ(snd_idle_skip(&s, 20000), 981u);
    EXPECT_EQ(s.cycles, 1981u);
    EXPECT_EQ(s.PC, 0xC0DD);
    // With M set the load replaces only the low byte, so the 0x55 in the high byte must survive
    // the skip.
    EXPECT_EQ(s.A, 0x5500);
    EXPECT_TRUE(s.PS & M377_Z);
    // From the loop's second instruction, and with the target nearer than the event.
    at(0xC101);
    s.cycles = 5000;
    s.PS |= M377_Z;
    s.timer_running = 0;
    // The BEQ at 0xC101 first returns to the head (5 cycles), then a full turn is measured (9),
    // reaching 5014. That leaves 586 / 9 = 65 turns, less two: 5 + 9 + 63 * 9 = 581.
    EXPECT_EQ(snd_idle_skip(&s, 5600), 581u);
    EXPECT_EQ(s.cycles, 5000u + 5 + 9 + ((5600 - 5014) / 9 - 2) * 9);
    EXPECT_EQ(s.PC, 0xC0FF);
}

TEST_F(Driver, IdleSkipRefusals) {
    idle_loop(0xC0DD);
    idle_loop(0xC0FF);
    a.org(0xC200).lda_dir(0x81);
    install();
    // Each row spoils one condition of an otherwise skippable state. With DPR 0x0400 the polled
    // byte is 0x0481, past the end of internal RAM at 0x03FF. The pending row also sets I, so even
    // a masked request prevents a skip. The last row matches a loop head in its low 16 bits only.
    const struct {
        const char* name;
        uint64_t cycles;
        uint16_t dpr, ps;
        uint32_t pc, pending;
        uint8_t wait;
    } cases[] = {
        {"too near the event", 1910, 0, M377_M, 0xC0DD, 0, 0},
        {"polled byte outside internal RAM", 1000, 0x0400, M377_M, 0xC0DD, 0, 0},
        {"polled byte outside RAM", 1000, 0xFF00, M377_M, 0xC0DD, 0, 0},
        {"X set", 1000, 0, M377_M | M377_X, 0xC0DD, 0, 0},
        {"M clear", 1000, 0, 0, 0xC0DD, 0, 0},
        {"pending line", 1000, 0, M377_M | M377_I, 0xC0DD, 1u << 5, 0},
        {"waiting", 1000, 0, M377_M, 0xC0DD, 0, 1},
        {"not a loop address", 1000, 0, M377_M, 0xC200, 0, 0},
        {"other bank", 1000, 0, M377_M, 0x01C0DD, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.cycles = c.cycles;
        s.DPR = c.dpr;
        s.PS = c.ps;
        s.pending = c.pending;
        s.wait = c.wait;
        s.timer_running = 0;
        timer_due(0, 2000);
        at(c.pc);
        // A refusal returns 0 and must leave cycles and the full 24-bit address untouched, so the
        // caller can run the loop normally.
        EXPECT_EQ(snd_idle_skip(&s, 20000), 0u);
        EXPECT_EQ(s.cycles, c.cycles);
        EXPECT_EQ(s.PG << 16 | s.PC, c.pc);
    }
}

// The hook ignores its arguments and finds the CPU here, so this must be set before the loop reads
// the port.
M377State* g_hook_cpu;
uint8_t raise_on_port_read(void*, uint8_t, uint8_t) {
    m377_raise_irq(g_hook_cpu, 20);  // INT0
    return 0;
}

TEST_F(Driver, IdleSkipStopsWhenAnInterruptIsTaken) {
    // A loop polling port P4 (direct page wrapped onto register 0x0A), whose read hook
    // raises INT0 during the measured turn.
    static const SndIdleLoop loops[1] = {{0xC128, 0xC12A}};
    const SndIdleConfig cfg = {loops, 1, snd_idle_guard_stack};
    a.org(0xC128).mode(true, false).lda_dir(0x81).beq(0xC128);
    a.org(0xC500).wit();
    install();
    g_hook_cpu = &s;
    s.sfr_read_hook = raise_on_port_read;
    bus.poke(0xFFF4, {0x00, 0xC5});
    s.sfr[0x7D] = 2;
    // 0xFF89 + 0x81 = 0x1000A, which wraps to 0x000A within the bank.
    s.DPR = 0xFF89;
    at(0xC128);
    s.cycles = 1000;
    timer_due(0, 5000);
    uint64_t moved = m377_idle_skip(&s, 20000, &cfg);
    EXPECT_EQ(s.irq_count, 1u);
    EXPECT_EQ(s.PC, 0xC500);
    EXPECT_EQ(moved, s.cycles - 1000);
    // LDA takes 4 and interrupt entry 7. The BEQ never ran, so no turn was completed and nothing
    // was multiplied; the return value is still the 11 cycles really spent.
    EXPECT_EQ(s.cycles, 1000u + 4 + 7);
}

TEST_F(Driver, RunLoopRunsTheLoopNormallyWhenTooNear) {
    idle_loop(0xC0DD);
    install();
    at(0xC0DD);
    s.cycles = 1910;
    timer_due(0, 2000);
    s.sfr[0x75] = 0;  // the timer is requested but never taken
    m377_run_chunked(&s, 1990, &kSndIdleBase);
    // Whole turns of 9 cycles from 1910, the last one crossing the target.
    EXPECT_GE(s.cycles, 1990u);
    // An instruction starts only below the target but always finishes. Eight turns reach 1982, LDA
    // 1986, and BEQ ends at 1991.
    EXPECT_LT(s.cycles, 1990u + 5);
    EXPECT_EQ((s.cycles - 1910) % 9 == 0 || (s.cycles - 1910) % 9 == 4, true);
}

TEST_F(Driver, GuardFaults) {
    a.org(0xC200).mode(true, false).nop();
    a.org(0x4200).mode(true, false).lda_imm(0x12).nop();
    install();
    const struct {
        const char* name;
        uint32_t pc;
        uint16_t ps;
        bool corrupt;
        const char* line;
    } cases[] = {
        {"no address", 0xC000, M377_M, false,
         "[SND] TRANSLATED DRIVER: no translation for this address at 00C000 (M/X=2) -- sound stopped\n"},
        {"no M/X", 0xC200, M377_M | M377_X, false,
         "[SND] TRANSLATED DRIVER: no translation for this M/X at 00C200 (M/X=3) -- sound stopped\n"},
        {"RAM differs", 0x4200, M377_M, true,
         "[SND] TRANSLATED DRIVER: RAM code differs from ROM at 004200 (M/X=2) -- sound stopped\n"},
        {"no address in another bank", 0x20C200, 0, false,
         "[SND] TRANSLATED DRIVER: no translation for this address at 20C200 (M/X=0) -- sound stopped\n"},
    };
    // The M/X digit in the messages is M as 2 plus X as 1. The last case reuses offset 0xC200 in
    // bank 0x20, showing that lookup uses the whole address.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A halt persists until cleared, so each case resets it before running.
        s.halted = 0;
        s.PS = c.ps;
        at(c.pc);
        bus.mem[0x4201] = c.corrupt ? 0x13 : 0x12;
        s.cycles = 50;
        testing::internal::CaptureStdout();
        snd_xlat_run(&s, 1000);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(s.halted, 1);
        EXPECT_EQ(s.fault_opcode, 0xFFFF);
        EXPECT_EQ(s.fault_addr, c.pc);
        // The guard acts before the instruction executes, so a fault costs no cycles.
        EXPECT_EQ(s.cycles, 50u);
        // A halted CPU runs nothing more.
        snd_xlat_run(&s, 2000);
        EXPECT_EQ(s.cycles, 50u);
    }
    // Unchanged RAM code runs.
    s.halted = 0;
    s.PS = M377_M;
    at(0x4200);
    bus.mem[0x4201] = 0x12;
    // A target one cycle ahead runs exactly one instruction, here the LDA.
    snd_xlat_run(&s, s.cycles + 1);
    EXPECT_EQ(s.A & 0xFF, 0x12);
    EXPECT_EQ(s.halted, 0);
}

TEST_F(Driver, ExecutorHaltStopsWithoutTheDriverLine) {
    a.org(0xC300).nop().raw({0x89, 0x07}).nop();
    install();
    at(0xC300);
    testing::internal::CaptureStdout();
    snd_xlat_run(&s, 1000);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(s.halted, 1);
    // An executor halt reports the real opcode, with 0x200 marking the 0x89 prefix, while driver
    // faults report 0xFFFF. The address is that of the prefix byte.
    EXPECT_EQ(s.fault_opcode, 0x207);
    EXPECT_EQ(s.fault_addr, 0x00C301u);
}

TEST_F(Driver, PrefixCostsOneCycleAndSelectsB) {
    a.org(0xC400).lda_imm(0x11).lda_imm(0x22, true).nop();
    install();
    at(0xC400);
    s.cycles = 0;
    snd_xlat_run(&s, 1);
    EXPECT_EQ(s.cycles, 3u);
    snd_xlat_run(&s, 4);
    // The plain LDA costs 3 and the prefixed one 4, giving 3 + 4 = 7.
    EXPECT_EQ(s.cycles, 7u);
    EXPECT_EQ(s.A & 0xFF, 0x11);
    EXPECT_EQ(s.B & 0xFF, 0x22);
}

TEST_F(Driver, VariantPerMxAndBlockMoveThroughTheTable) {
    // The same address decoded under two M/X values takes the matching bytes.
    a.org(0xC600).mode(true, true).raw({0xA9, 0x7F});
    a.org(0xC600).mode(false, true).raw({0xA9, 0x7F, 0x00});
    a.org(0xC700).mode(false, false).raw({0x54, 0x00, 0x00});  // MVN 0,0
    install();
    at(0xC600);
    s.PS = M377_M | M377_X;
    snd_xlat_run(&s, s.cycles + 1);
    EXPECT_EQ(s.PC, 0xC602);
    at(0xC600);
    s.PS = M377_X;
    snd_xlat_run(&s, s.cycles + 1);
    EXPECT_EQ(s.PC, 0xC603);
    EXPECT_EQ(s.A, 0x007F);
    // The move repeats through its own translation until A wraps.
    bus.poke(0x1000, {1, 2, 3});
    s.PS = 0;
    // A holds the byte count less one: 2 moves three bytes at 6 cycles each, stepping 2, 1, 0,
    // 0xFFFF.
    s.A = 2;
    s.X = 0x1000;
    s.Y = 0x2000;
    at(0xC700);
    uint64_t c0 = s.cycles;
    snd_xlat_run(&s, c0 + 3 * 6);
    EXPECT_EQ(s.A, 0xFFFF);
    EXPECT_EQ(s.PC, 0xC703);
    EXPECT_EQ(bus.mem[0x2002], 3);
    EXPECT_EQ(s.cycles, c0 + 3 * 6);
}

TEST_F(Driver, SleepingCpuWakesOnTheNextChunk) {
    a.org(0xC800).wit();
    a.org(0xC900).nop();
    install();
    bus.poke(0xFFEE, {0x00, 0xC9});
    s.sfr[0x75] = 1;
    at(0xC800);
    s.cycles = 500;
    snd_xlat_run(&s, 502);  // WIT
    EXPECT_EQ(s.wait, 1);
    uint64_t c0 = s.cycles;
    timer_due(0, c0 + 10);
    // The target must lie past c0 + 64, otherwise no second chunk would start and the interrupt
    // would stay untaken.
    m377_run_chunked(&s, c0 + 65, nullptr);
    // The first chunk slept to c0 + 64; the second one's check took the interrupt there,
    // 54 cycles after the due time (entry 7), then ran the handler's first NOP (2).
    EXPECT_EQ(s.irq_count, 1u);
    EXPECT_EQ(s.PC, 0xC901);
    EXPECT_EQ(s.wait, 0);
    EXPECT_EQ(s.cycles, c0 + 64 + 7 + 2);
    EXPECT_EQ(bus.word(0x01FD), 0xC801);  // the interrupted PC after the WIT
}

TEST_F(Driver, TargetAtCyclesRunsNothing) {
    a.org(0xCA00).nop();
    install();
    at(0xCA00);
    s.cycles = 777;
    snd_xlat_run(&s, 777);
    m377_run_chunked(&s, 777, &kSndIdleBase);
    m377_run_chunked(&s, 100, &kSndIdleBase);
    EXPECT_EQ(s.cycles, 777u);
    EXPECT_EQ(s.PC, 0xCA00);
}

TEST_F(Driver, InstallRefusesMalformedTables) {
    // A valid one-byte entry; the others each break one rule. Listing it twice fails because
    // entries must strictly ascend, though one address may appear under different M/X values.
    SndXlat good{0xC000, 2, 1, 0, 0, 0xEA, {0xEA}};
    SndXlat short_len{0xC001, 2, 1, 0, 0, 0xA9, {0xA9, 0x01}};
    SndXlat bad_mx{0xC002, 4, 1, 0, 0, 0xEA, {0xEA}};
    SndXlat bad_prefix{0xC003, 2, 2, 1, 0, 0xAA, {0x00, 0xAA}};
    const struct {
        const char* name;
        std::vector<SndXlat> entries;
    } cases[] = {
        {"length does not match the instruction", {good, short_len}},
        {"out of order", {good, good}},
        {"M/X out of range", {good, bad_mx}},
        {"prefix byte missing", {good, bad_prefix}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SndXlatTable t{c.entries.data(), (int32_t)c.entries.size()};
        testing::internal::CaptureStdout();
        EXPECT_FALSE(snd_xlat_install(&t));
        EXPECT_NE(testing::internal::GetCapturedStdout().find("malformed or out of order"), std::string::npos);
        // A refused table must not be left installed.
        EXPECT_EQ(snd_xlat_table(), nullptr);
    }
    SndXlatTable ok{&good, 1};
    EXPECT_TRUE(snd_xlat_install(&ok));
    testing::internal::CaptureStdout();
    snd_xlat_banner();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[SND] translated sound program (1 instructions)\n");
}

TEST_F(Driver, EnhancedStyleConfigUsesItsOwnLoopAndStackGuard) {
    static const SndIdleLoop loops[1] = {{0xC128, 0xC12A}};
    const SndIdleConfig cfg = {loops, 1, snd_idle_guard_stack};
    a.org(0xC128).mode(true, false).lda_dir(0x81).beq(0xC128);
    install();
    // The turn costs 9 cycles here; the limit is the event at 2000.
    at(0xC128);
    s.cycles = 1000;
    timer_due(0, 2000);
    // The highest stack pointer accepted, since 0x037C + 3 = 0x037F.
    s.S = 0x037C;
    EXPECT_EQ(m377_idle_skip(&s, 5000, &cfg), 981u);
    at(0xC128);
    s.cycles = 1000;
    s.S = 0x037D;  // S + 3 above 0x37F
    EXPECT_EQ(m377_idle_skip(&s, 5000, &cfg), 0u);
    // The base board's loops do not apply here.
    at(0xC128);
    // S is back in range, so the refusal below comes from the loop address and not from the stack.
    s.S = 0x01FF;
    EXPECT_EQ(snd_idle_skip(&s, 5000), 0u);
}

}  // namespace
