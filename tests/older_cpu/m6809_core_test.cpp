// 6809 step: interrupt priority and entry, waits, pending entries, the stopped CPU, reset,
// and the translated program's dispatch with its stop lines.
#include <gtest/gtest.h>

#include <string>

#include "tests/older_cpu/m6809_fixture.h"

namespace {

using Access = m6809kit::Bus::Access;
constexpr uint8_t I = OB_M6809_I, F = OB_M6809_F, E = OB_M6809_E;

struct M6809Core : ::testing::Test, M6809Cpu {
    int hooks = 0;
    // While this hook is installed, user must point to an int counter.
    static void hook(void* user, ObM6809State*) { ++*static_cast<int*>(user); }
    // Leaves LDA #1 (2 cycles) ready at 0xD000 and points the three vectors at separate pages, so
    // the pc after a step tells which entry was taken. Tests call it again to start over between
    // cases.
    void SetUp() override {
        bus.mem[0xFFF6] = 0xE1, bus.mem[0xFFF7] = 0x00;  // FIRQ
        bus.mem[0xFFF8] = 0xE2, bus.mem[0xFFF9] = 0x00;  // IRQ
        bus.mem[0xFFFC] = 0xE3, bus.mem[0xFFFD] = 0x00;  // NMI
        s.s = 0x8400;
        // The register bytes all differ, so a stacked frame shows its order.
        s.a = 0x11, s.b = 0x22, s.dp = 0x33, s.x = 0x4455, s.y = 0x6677, s.u = 0x8899;
        load({0x86, 0x01}, 0xD000);  // LDA #1
        s.pc = 0xD000;
        s.hook = nullptr;
    }
};

// Interrupt and wait cases. cycles/pc/S drop after one step, the flags and waits after it.
struct IrqRow {
    const char* name;
    int firq, irq, nmi, cwai, sync, inhibit;
    uint8_t ccr;
    int cycles;
    uint16_t pc;
    // 3 is PC and CCR, the short FIRQ frame; 12 is the whole register set.
    int s_drop;
    int stacked_e;  // -1 nothing stacked
    uint8_t ccr_set;  // bits that must be set afterwards
    int sync_after, cwai_after;
};
// The rows cover priority (NMI, then FIRQ, then IRQ), masking and the two waits. A line ends SYNC
// even when masked, and the instruction then runs; CWAI needs an unmasked line or an NMI. CWAI has
// stacked the registers beforehand, so its entries leave S alone, and FIRQ and IRQ take 7 cycles
// instead of 10 and 19.
const IrqRow kIrq[] = {
    {"no input: the instruction runs", 0, 0, 0, 0, 0, 0, 0, 2, 0xD002, 0, -1, 0, 0, 0},
    {"FIRQ from the stream", 1, 0, 0, 0, 0, 0, 0, 10, 0xE100, 3, 0, I | F, 0, 0},
    {"FIRQ masked, IRQ taken", 1, 1, 0, 0, 0, 0, F, 19, 0xE200, 12, 1, I | F, 0, 0},
    {"IRQ masked by I", 0, 1, 0, 0, 0, 0, I, 2, 0xD002, 0, -1, I, 0, 0},
    {"NMI before an unmasked FIRQ", 1, 0, 1, 0, 0, 0, 0, 19, 0xE300, 12, 1, I | F, 0, 0},
    {"SYNC wait, no line", 0, 0, 0, 0, 1, 0, 0, 1, 0xD000, 0, -1, 0, 1, 0},
    {"SYNC wait, masked line: runs now", 1, 0, 0, 0, 1, 0, F, 2, 0xD002, 0, -1, F, 0, 0},
    {"SYNC wait ended by NMI", 0, 0, 1, 0, 1, 0, I | F, 19, 0xE300, 12, 1, I | F, 0, 0},
    {"CWAI, FIRQ: nothing pushed", 1, 0, 0, 1, 1, 0, 0, 7, 0xE100, 0, -1, I | F, 0, 0},
    {"CWAI, IRQ: nothing pushed", 0, 1, 0, 1, 0, 0, 0, 7, 0xE200, 0, -1, I, 0, 0},
    {"CWAI, NMI: 19 cycles", 0, 0, 1, 1, 0, 0, 0, 19, 0xE300, 0, -1, I | F, 0, 0},
    {"CWAI, no line", 0, 0, 0, 1, 0, 0, 0, 1, 0xD000, 0, -1, 0, 0, 1},
    {"CWAI, masked line only", 1, 0, 0, 1, 0, 0, F, 1, 0xD000, 0, -1, F, 0, 1},
    {"inhibit: waits and lines ignored", 1, 1, 1, 0, 1, 1, 0, 2, 0xD002, 0, -1, 0, 1, 0},
};

TEST_F(M6809Core, InterruptsAndWaits) {
    for (const IrqRow& r : kIrq) {
        SetUp();
        // Starting from 100 shows that the step adds to the clock rather than setting it.
        s.cycles = 100;
        s.firq_line = r.firq, s.irq_line = r.irq, s.nmi_pending = r.nmi;
        s.cwai_stacked = r.cwai, s.sync_wait = r.sync, s.irq_inhibit = r.inhibit;
        s.ccr = r.ccr;
        bus.trace.clear();
        int n = ob_m6809_step(&s);
        SCOPED_TRACE(r.name);
        EXPECT_EQ(n, r.cycles);
        EXPECT_EQ(s.cycles, 100u + r.cycles);
        EXPECT_EQ(s.pc, r.pc);
        EXPECT_EQ(0x8400 - s.s, r.s_drop);
        // CCR is pushed last, so it lies at S itself. Its E bit tells RTI whether to pull 3 bytes
        // or 12.
        if (r.stacked_e >= 0) {
            EXPECT_EQ((bus.mem[s.s] & E) != 0, r.stacked_e == 1);
        }
        EXPECT_EQ(s.ccr & r.ccr_set, r.ccr_set);
        EXPECT_EQ(s.sync_wait, r.sync_after);
        EXPECT_EQ(s.cwai_stacked, r.cwai_after);
        // NMI is a latch, used up by the entry it causes, unlike the two levels below.
        if (r.nmi && !r.inhibit) {
            EXPECT_EQ(s.nmi_pending, 0);
        }
        EXPECT_EQ(s.firq_line, r.firq);  // levels are the devices' to lower
        EXPECT_EQ(s.irq_line, r.irq);
    }
}

TEST_F(M6809Core, IrqStacksTheEntireStateInOrder) {
    s.irq_line = 1;
    s.ccr = 0x0F;
    EXPECT_EQ(ob_m6809_step(&s), 19);
    // Upwards from S: CCR, A, B, DP, X, Y, U, PC.
    const uint8_t want[12] = {0x8F, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xD0, 0x00};
    // 0x0F is stacked as 0x8F because E is set before the push, and the saved PC is 0xD000 because
    // the LDA has not run yet.
    for (int i = 0; i < 12; i++) EXPECT_EQ(bus.mem[s.s + i], want[i]) << i;
    // The vector is read high byte first, after the pushes.
    ASSERT_GE(bus.trace.size(), 2u);
    EXPECT_EQ(bus.trace[bus.trace.size() - 2], (Access{'r', 0xFFF8, 0xE2}));
    EXPECT_EQ(bus.trace.back(), (Access{'r', 0xFFF9, 0x00}));
    // IRQ masks only itself; with F still clear a FIRQ can interrupt its handler.
    EXPECT_EQ(s.ccr & (I | F), I);
}

// The NMI entry stacks the CCR with F clear and then sets F. The raised FIRQ line is held off
// until RTI pulls the old CCR back; its 15 cycles are those of the twelve-byte pull.
TEST_F(M6809Core, NmiSetsFSoTheFirqWaitsForRti) {
    s.nmi_pending = 1;
    s.firq_line = 1;
    EXPECT_EQ(ob_m6809_step(&s), 19);
    EXPECT_EQ(s.pc, 0xE300);
    load({0x3B}, 0xE300);  // RTI
    s.pc = 0xE300;
    EXPECT_EQ(ob_m6809_step(&s), 15);  // the handler's RTI, FIRQ still masked
    EXPECT_EQ(s.pc, 0xD000);
    EXPECT_EQ(ob_m6809_step(&s), 10);  // now the FIRQ
    EXPECT_EQ(s.pc, 0xE100);
}

TEST_F(M6809Core, IrqPushesWrapBelowZero) {
    s.s = 0x0001;
    s.irq_line = 1;
    ob_m6809_step(&s);
    // S is 16 bits wide, so 1 - 12 ends at 0xFFF5. S is lowered before each write, which puts the
    // first byte at 0x0000 and the second at 0xFFFF.
    EXPECT_EQ(s.s, (uint16_t)(0x0001 - 12));
    ASSERT_GE(bus.trace.size(), 2u);
    EXPECT_EQ(bus.trace[0], (Access{'w', 0x0000, 0x00}));  // PC low
    EXPECT_EQ(bus.trace[1], (Access{'w', 0xFFFF, 0xD0}));  // PC high
}

// pending_entry holds -1 for nothing, -3 for a hook-only step, or an address to enter with the
// short frame. Either request is used up by one step, which puts -1 back.
TEST_F(M6809Core, PendingEntries) {
    s.hook = hook;
    s.user = &hooks;
    // -3: the hook runs, nothing else; the next step runs the instruction.
    s.pending_entry = -3;
    EXPECT_EQ(ob_m6809_step(&s), 0);
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(s.pending_entry, -1);
    EXPECT_EQ(s.pc, 0xD000);
    EXPECT_EQ(ob_m6809_step(&s), 2);
    EXPECT_EQ(s.pc, 0xD002);
    // An address: PC and CCR (E clear) pushed, I and F set, 10 cycles.
    SetUp();
    // user serves both the hook and the bus callbacks, so it goes back to the bus before accesses
    // are recorded again.
    s.user = &bus;
    s.s = 0x0100;
    s.ccr = E | 0x01;
    s.pending_entry = 0x1234;
    bus.trace.clear();
    EXPECT_EQ(ob_m6809_step(&s), 10);
    // Three writes and no reads: the target comes from pending_entry itself, so no vector is
    // fetched.
    const std::vector<Access> want = {{'w', 0x00FF, 0x00}, {'w', 0x00FE, 0xD0}, {'w', 0x00FD, 0x01}};
    EXPECT_EQ(bus.trace, want);
    EXPECT_EQ(s.pc, 0x1234);
    EXPECT_EQ(s.ccr, I | F | 0x01);
    EXPECT_EQ(s.pending_entry, -1);
}

TEST_F(M6809Core, HookRunsBeforeInstructionsOnly) {
    s.hook = hook;
    s.user = &hooks;
    // user now points to the counter, so the bus callbacks are replaced by ones that ignore it and
    // supply 0xE100 as the FIRQ vector.
    s.read = [](void*, uint16_t a) -> uint8_t { return a == 0xFFF6 ? 0xE1 : 0; };
    s.write = [](void*, uint16_t, uint8_t) {};
    s.firq_line = 1;
    ob_m6809_step(&s);  // interrupt entry
    EXPECT_EQ(hooks, 0);
    // With the line still up the SYNC wait would end, even masked, and the instruction would bring
    // the hook in.
    s.firq_line = 0;
    s.sync_wait = 1;
    ob_m6809_step(&s);  // waiting
    EXPECT_EQ(hooks, 0);
}

TEST_F(M6809Core, AStoppedCpuDoesNothing) {
    s.hook = hook;
    s.user = &hooks;
    s.stopped = 1;
    // A raised FIRQ line must not wake it; comparing the whole state also catches a moved clock.
    s.firq_line = 1;
    ObM6809State before = s;
    EXPECT_EQ(ob_m6809_step(&s), 0);
    EXPECT_EQ(hooks, 0);
    EXPECT_EQ(memcmp(&before, &s, sizeof s), 0);
}

TEST_F(M6809Core, Reset) {
    bus.mem[0xFFFE] = 0xD0, bus.mem[0xFFFF] = 0x10;
    s.ccr = 0x05;
    s.sync_wait = s.cwai_stacked = s.nmi_pending = s.firq_line = s.irq_line = 1;
    s.pending_entry = 0x1000;
    s.cycles = 77;
    s.stopped = 1;
    ob_m6809_reset(&s);
    // Reset ORs in the two masks and keeps the other flags, here 0x05.
    EXPECT_EQ(s.ccr, 0x05 | I | F);
    EXPECT_EQ(s.dp, 0);
    EXPECT_EQ(s.sync_wait | s.cwai_stacked | s.nmi_pending | s.firq_line | s.irq_line, 0);
    EXPECT_EQ(s.pending_entry, -1);
    EXPECT_EQ(s.pc, 0xD010);
    EXPECT_EQ(s.a, 0x11);
    EXPECT_EQ(s.s, 0x8400);
    EXPECT_EQ(s.cycles, 77u);
    // Reset does not restart a stopped CPU; stopped has to be cleared separately, as the dispatch
    // loop below does.
    EXPECT_EQ(s.stopped, 1);
}

// ---- Dispatch ----
std::string step_stderr(ObM6809State* s, int* cycles) {
    ::testing::internal::CaptureStderr();
    *cycles = ob_m6809_step(s);
    return ::testing::internal::GetCapturedStderr();
}

TEST_F(M6809Core, BankedWindowStopsOnceWithTheBank) {
    s.pc = 0x2000;
    s.bank = 3;
    int n = -1;
    EXPECT_EQ(step_stderr(&s, &n),
              "[6809] TRANSLATED 6809: no translation for this address in this bank at 2000 (bank 3) -- the CPU stopped\n");
    EXPECT_EQ(n, 0);
    EXPECT_EQ(s.stopped, 1);
    EXPECT_EQ(s.stopped_pc, 0x2000);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(step_stderr(&s, &n), "");
        EXPECT_EQ(n, 0);
    }
}

TEST_F(M6809Core, AddressesWithoutTranslationStop) {
    // A program with LDA #imm at 0xD5F4 (page 0xD5 runs from 0xD5F4) and LDX #imm at 0xD000.
    m6809kit::Asm a;
    a.org(0xD000).imm16(m6809kit::op::LDX_IMM, 0x1234);
    a.org(0xD5F4).imm8(m6809kit::op::LDA_IMM, 0x42).inh(m6809kit::op::CLRA);
    ASSERT_TRUE(m6809kit::build(&prog, a));
    g_m6809_program = &prog.table;
    // In turn: an address far below the program, a page without code, page 0xD5 before its first
    // start, the operands of LDX and LDA, the byte just under the program, and the byte after
    // CLRA.
    for (uint16_t pc : {0x8000, 0xE200, 0xD580, 0xD001, 0xD5F5, 0xCFFF, 0xD5F7}) {
        // Without this the CPU would still be stopped from the previous address and print nothing.
        s.stopped = 0;
        s.pc = pc;
        s.bank = 0;
        int n = -1;
        char want[128];
        snprintf(want, sizeof want,
                 "[6809] TRANSLATED 6809: no translation for this address at %04X (bank 0) -- the CPU stopped\n", pc);
        EXPECT_EQ(step_stderr(&s, &n), want);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(s.stopped_pc, pc);
    }
    s.stopped = 0;
    s.pc = 0xD5F4;
    s.cycles = 0;
    EXPECT_EQ(ob_m6809_step(&s), 2);
    EXPECT_EQ(s.a, 0x42);
    EXPECT_EQ(s.pc, 0xD5F6);
    EXPECT_EQ(s.cycles, 2u);
}

TEST_F(M6809Core, KitRefusesStartsNotInTheTable) {
    std::vector<uint8_t> image(0x10000);
    image[0xD000] = 0x86;  // LDA #
    image[0xD002] = 0x12;  // NOP: not in the set
    image[0xD003] = 0x10, image[0xD004] = 0x83;  // CMPD: not in the set
    ::testing::internal::CaptureStderr();
    // One bad start refuses the whole build, although 0xD000 is a good one.
    EXPECT_FALSE(m6809kit::build(&prog, image, {0xD000, 0xD002}));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("at D002"), std::string::npos);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(m6809kit::build(&prog, image, {0xD003}));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("at D003"), std::string::npos);
    ::testing::internal::CaptureStderr();
    // The byte here is 0, which is NEG direct and in the set, so it is the address below 0xD000
    // that is refused.
    EXPECT_FALSE(m6809kit::build(&prog, image, {0xC000}));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("C000"), std::string::npos);
    EXPECT_EQ(prog.table.pages[0], nullptr);
    // 0xFFFF: NEG direct whose operand would lie past the end; the block holds 0 there.
    image[0xFFFF] = 0x00;
    ASSERT_TRUE(m6809kit::build(&prog, image, {0xD000, 0xFFFF}));
    // Pages are indexed from 0xD0, so page 0xFF is entry 47.
    const ObM6809Page* last = prog.table.pages[0xFF - 0xD0];
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->first, 0xFFFF);
    EXPECT_EQ(last->insns[0].fn, &ob_m6809_op_neg_dir);
    EXPECT_EQ(last->insns[0].bytes[1], 0);
}

}  // namespace
