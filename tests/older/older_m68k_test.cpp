// The twin 68K instances on their guest contexts, with routines in translated form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "boards/older/older_board.h"
#include "tests/kit/m68k_older_kit.h"

namespace {
std::vector<int> g_taken;  // interrupt levels in the order their handlers ran
int g_native;
int g_angle;
int g_test_mode;
uint32_t angle(uint32_t v) {
    g_angle++;
    return v;
}
}  // namespace

KIT_DECL(mst_count);

// Master: a loop that calls a counting routine at 0x1100.
KIT_FN(mst_main, 0x1000, 0x1006)
KIT_AT(0x1000) kit_moveq(kit_cpu, 0, 0);                            // MOVEQ #0,D0
KIT_AT(0x1002) KIT_CALL(0x1002, 0x1006, mst_count, 0x1100)          // BSR $1100
KIT_AT(0x1006) KIT_GOTO_BACK(0x1000)                                // BRA $1000
KIT_FN_END(0x1008)

// Counts D0 up to 0x2500 (a widened compare), a native routine before 0x1102.
KIT_FN(mst_count, 0x1100, 0x110A)
KIT_AT(0x1100) kit_add_l_imm(kit_cpu, 0, 1);                              // ADDQ.L #1,D0
KIT_AT_NATIVE(0x1102, g_native++) kit_cmp_l_imm(kit_cpu, 0, KIT_IMM_NATIVE(0x2500, angle));  // CMPI.L
KIT_AT(0x1108) if (kit_ne(kit_cpu)) KIT_GOTO_BACK(0x1100)                 // BNE $1100
KIT_AT(0x110A) KIT_RTS(0x110A)                                            // RTS
KIT_FN_END(0x110C)

KIT_FN(mst_die, 0x1200, 0x1200)
KIT_AT(0x1200) KIT_JMP(0x1200, 0x9998)  // JMP to nothing translated
KIT_FN_END(0x1206)

KIT_FN(mst_test_mode, 0x2BB0, 0x2BB2)
KIT_AT(0x2BB0) g_test_mode++;
KIT_AT(0x2BB2) KIT_GOTO_BACK(0x2BB2)
KIT_FN_END(0x2BB4)

KIT_FN(mst_entry, 0x4008, 0x400A)
KIT_AT(0x4008) kit_moveq(kit_cpu, 4, 1);
KIT_AT(0x400A) KIT_GOTO_BACK(0x400A)
KIT_FN_END(0x400C)

// Interrupt handlers, autovector L at 0x3000 + 0x10 * L; level 3 spins a while (and so
// yields inside the handler).
#define HANDLER(L)                                                                  \
    KIT_FN(mst_irq##L, 0x3000 + 0x10 * L, 0x3006 + 0x10 * L)                        \
    KIT_AT(0x3000 + 0x10 * L) g_taken.push_back(L);                                 \
    KIT_AT(0x3002 + 0x10 * L) kit_moveq(kit_cpu, 7, L == 3 ? 40 : 0);               \
    KIT_AT(0x3004 + 0x10 * L) if (kit_dbra(kit_cpu, 7)) KIT_GOTO_BACK(0x3004 + 0x10 * L) \
    KIT_AT(0x3006 + 0x10 * L) KIT_RTE()                                             \
    KIT_FN_END(0x3008 + 0x10 * L)
HANDLER(1)
HANDLER(2)
HANDLER(3)
HANDLER(4)
HANDLER(5)
HANDLER(6)
HANDLER(7)

// Slave: a division by zero, then a counting loop in D1.
KIT_FN(slv_main, 0x1000, 0x1006)
KIT_AT(0x1000) kit_divu_w(kit_cpu, 2, 0);                  // DIVU #0,D2
KIT_AT(0x1004) kit_add_l_imm(kit_cpu, 1, 1);               // ADDQ.L #1,D1
KIT_AT(0x1006) KIT_GOTO_BACK(0x1004)                       // BRA $1004
KIT_FN_END(0x1008)

KIT_FN(slv_die, 0x1200, 0x1200)
KIT_AT(0x1200) KIT_JMP(0x1200, 0x9998)
KIT_FN_END(0x1206)

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

KitTables g_mst, g_slv;

void put32(uint16_t* rom, uint32_t a, uint32_t v) {
    rom[a >> 1] = (uint16_t)(v >> 16);
    rom[(a >> 1) + 1] = (uint16_t)v;
}

class Instances : public testing::Test {
protected:
    void SetUp() override {
        memset(&ob_board, 0, sizeof ob_board);
        ob_board.only_cpu = -1;
        ob_board.unmapped = 24;
        g_taken.clear();
        g_native = g_angle = g_test_mode = 0;
        ASSERT_TRUE(kit_build_tables(&g_mst, {{mst_main, 0x1000, {0x1000, 0x1002, 0x1006}},
                                              {mst_count, 0x1100, {0x1100, 0x1102, 0x1108, 0x110A}},
                                              {mst_die, 0x1200, {0x1200}},
                                              {mst_test_mode, 0x2BB0, {0x2BB0, 0x2BB2}},
                                              {mst_entry, 0x4008, {0x4008, 0x400A}},
                                              {mst_irq1, 0x3010, {}}, {mst_irq2, 0x3020, {}}, {mst_irq3, 0x3030, {}},
                                              {mst_irq4, 0x3040, {}}, {mst_irq5, 0x3050, {}}, {mst_irq6, 0x3060, {}},
                                              {mst_irq7, 0x3070, {}}}));
        ASSERT_TRUE(kit_build_tables(&g_slv, {{slv_main, 0x1000, {0x1000, 0x1004, 0x1006}},
                                              {slv_die, 0x1200, {0x1200}}}));
        ob_m68k_init(&g_mst.table, &g_slv.table, "lkv");
        put32(ob_board.master_rom, 0, 0x00110000);
        put32(ob_board.master_rom, 4, 0x1000);
        for (uint32_t l = 1; l <= 7; l++) put32(ob_board.master_rom, 0x60 + 4 * l, 0x3000 + 0x10 * l);
        put32(ob_board.slave_rom, 0, 0x00140000);
        put32(ob_board.slave_rom, 4, 0x1000);
    }
    void TearDown() override { ob_m68k_init(nullptr, nullptr, "lkv"); }
    static uint8_t& ipl() { return ob_cpu[0].cpu.regs.b[M68K_FLAG_IPL]; }
};

TEST_F(Instances, RunZeroRunsTheFirstBlockAndBudgetsCarryOn) {
    EXPECT_EQ(ob_m68k_run(0, 0), 2);  // MOVEQ, BSR: the call is the first block end
    EXPECT_EQ(ob_cpu[0].cpu.shadow.depth, 2);  // sentinel and the call
    EXPECT_EQ(ob_m68k_reg32(0, M68K_A7), 0x0010FFFCu);
    EXPECT_EQ(ob_m68k_get_sr(0), 0x2704);  // supervisor, mask 7, Z from the MOVEQ
    // The loop has three instructions a block; the budget is tested at its end only.
    EXPECT_EQ(ob_m68k_run(0, 10), 12);
    EXPECT_EQ(ob_m68k_run(0, 1), 3);
    EXPECT_EQ(ob_m68k_reg32(0, M68K_D0), 5u);
    EXPECT_EQ(g_native, 5);
    EXPECT_EQ(g_angle, 5);
    // The routine finishes and the main loop calls it again.
    int32_t n = ob_m68k_run(0, 3 * 0x2500);
    EXPECT_GE(n, 3 * 0x2500);
    EXPECT_LT(n, 3 * 0x2500 + 3);
    EXPECT_LT(ob_m68k_reg32(0, M68K_D0), 5u);
    EXPECT_EQ(ob_board.master_ram[0x7FFE], 0);  // return address high word
    EXPECT_EQ(ob_board.master_ram[0x7FFF], 0x1006);
}

TEST_F(Instances, InterruptsAboveTheMaskOnResume) {
    ob_m68k_run(0, 0);
    ipl() = 3;
    ObIrqBlock& b = ob_board.irq[0];
    b.pending[2] = 1;  // at the mask: stays
    b.pending[7] = 1;  // level 7 is always taken
    b.auto_ack[7] = 1;
    b.pending[5] = 1;
    b.auto_ack[5] = 1;
    ob_m68k_run(0, 1);
    EXPECT_EQ(g_taken, (std::vector<int>{7, 5}));  // two levels in one resume
    EXPECT_EQ(b.pending[2], 1);
    EXPECT_EQ(b.pending[5] + b.pending[7], 0);
    EXPECT_EQ(ipl(), 3);  // restored by the RTE
    EXPECT_EQ(ob_cpu[0].cpu.shadow.open_irq_frames, 0);

    // Without auto-acknowledge the request stays and is taken once per resume.
    g_taken.clear();
    ipl() = 0;
    ob_m68k_run(0, 1);
    ob_m68k_run(0, 1);
    EXPECT_EQ(g_taken, (std::vector<int>{2, 2}));

    // More than four interrupt frames open: nothing is taken.
    g_taken.clear();
    ob_cpu[0].cpu.shadow.open_irq_frames = 5;
    ob_m68k_run(0, 1);
    EXPECT_TRUE(g_taken.empty());
    ob_cpu[0].cpu.shadow.open_irq_frames = 0;
}

TEST_F(Instances, AHandlerThatYieldsResumesInsideItself) {
    ob_m68k_run(0, 0);
    ipl() = 0;
    ObIrqBlock& b = ob_board.irq[0];
    b.pending[3] = b.auto_ack[3] = 1;
    int runs = 0;
    do {
        ob_m68k_run(0, 10);
        runs++;
    } while (ob_cpu[0].cpu.shadow.open_irq_frames > 0 && runs < 100);
    EXPECT_GT(runs, 3);  // 41 turns of a two-instruction loop at 10 a run
    EXPECT_EQ(g_taken, (std::vector<int>{3}));
    EXPECT_EQ(ob_cpu[0].cpu.shadow.open_irq_frames, 0);
    // Meanwhile a higher level is taken inside the running handler.
    b.pending[3] = b.auto_ack[3] = 1;
    ob_m68k_run(0, 4);
    b.pending[6] = b.auto_ack[6] = 1;
    ob_m68k_run(0, 4);
    EXPECT_EQ(g_taken, (std::vector<int>{3, 3, 6}));
    EXPECT_EQ(ob_cpu[0].cpu.shadow.open_irq_frames, 1);
}

TEST_F(Instances, RestartKeepsRegistersButA7FlagsAndSr) {
    ob_cpu[0].cpu.regs.b[M68K_D0 + 20] = 0x55;  // zeroed at the first start
    ob_m68k_run(0, 20);
    EXPECT_EQ(ob_m68k_reg32(0, M68K_D0 + 20), 0u);
    m68k_set_reg32(&ob_cpu[0].cpu.regs, M68K_D0 + 12, 0x12345678);
    m68k_set_reg32(&ob_cpu[0].cpu.regs, M68K_A0 + 8, 0xABCD);
    m68k_set_sr(&ob_cpu[0].cpu.regs, 0x001F);
    ob_cpu[0].cpu.shadow.open_irq_frames = 3;
    ob_m68k_fiber_restart(0);
    put32(ob_board.master_rom, 0, 0x0010F000);
    EXPECT_EQ(ob_m68k_run(0, 0), 2);  // from the reset vectors again
    EXPECT_EQ(ob_m68k_reg32(0, M68K_D0 + 12), 0x12345678u);
    EXPECT_EQ(ob_m68k_reg32(0, M68K_A0 + 8), 0xABCDu);
    EXPECT_EQ(ob_m68k_reg32(0, M68K_A7), 0x0010EFFCu);
    EXPECT_EQ(ob_m68k_get_sr(0), 0x2704);  // the reset's 0x2700, then the MOVEQ's Z
    EXPECT_EQ(ob_cpu[0].cpu.regs.b[M68K_SR_COPY], 0x27);
    EXPECT_EQ(ob_cpu[0].cpu.shadow.open_irq_frames, 0);
    EXPECT_EQ(ob_cpu[0].cpu.shadow.depth, 2);
}

TEST_F(Instances, TwoInstancesKeepTheirOwnStacksTrapsAndNotices) {
    put32(ob_board.slave_rom, 4, 0x1200);
    ob_m68k_set_frame(0, 2);
    ob_m68k_set_frame(1, 5);
    CaptureStderr();
    EXPECT_EQ(ob_m68k_run(0, 30), 32);  // 2, then whole blocks of 3
    ob_m68k_run(1, 10);
    EXPECT_EQ(ob_m68k_run(1, 10), 0);  // dead until restarted
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("[TRAP] f5 at 0x001200 -> 0x00009998: jump to an address that is no known instruction\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("[lkv-slave] the program returned from its entry (frame 5)\n"), std::string::npos);
    EXPECT_TRUE(ob_m68k_returned(1));
    EXPECT_FALSE(ob_m68k_returned(0));
    EXPECT_EQ(ob_m68k_trap_count(0), 0u);
    EXPECT_EQ(ob_m68k_trap_count(1), 1u);
    EXPECT_EQ(ob_cpu[0].cpu.shadow.depth, 2);

    // The slave restarted at its loop: two division-by-zero notices, result 0.
    put32(ob_board.slave_rom, 4, 0x1000);
    m68k_set_reg32(&ob_cpu[1].cpu.regs, M68K_D0 + 8, 0x77);
    ob_m68k_fiber_restart(1);
    ob_m68k_set_frame(1, 6);
    CaptureStderr();
    ob_m68k_run(1, 10);
    err = GetCapturedStderr();
    EXPECT_EQ(err, "[ZV] f6: unsigned divide by zero (the 68K takes vector 5); continuing with 0\n"
                   "[ZV] f6: unsigned divide by zero (the 68K takes vector 5); continuing with 0\n");
    EXPECT_EQ(ob_m68k_reg32(1, M68K_D0 + 8), 0u);
    EXPECT_EQ(ob_cpu[1].cpu.shadow.depth, 1);
    EXPECT_EQ(ob_cpu[0].cpu.shadow.depth, 2);
    EXPECT_EQ(ob_cpu[0].cpu.stats.div_zero_notices, 0u);
    // The master traps in its own frame and count.
    put32(ob_board.master_rom, 4, 0x1200);
    ob_m68k_fiber_restart(0);
    CaptureStderr();
    EXPECT_EQ(ob_m68k_run(0, 10), 1);
    err = GetCapturedStderr();
    EXPECT_NE(err.find("[TRAP] f2 at 0x001200 -> 0x00009998: "), std::string::npos) << err;
    EXPECT_NE(err.find("[lkv-master] the program returned from its entry (frame 2)\n"), std::string::npos);
    EXPECT_EQ(ob_m68k_trap_count(0), 1u);
    EXPECT_EQ(ob_m68k_trap_count(1), 1u);
    EXPECT_EQ(ob_cpu[1].cpu.shadow.depth, 1);
    // Each writes its own RAM through its own CPU number.
    EXPECT_EQ(ob_board.slave_ram[0x1FFFF], 0);
    EXPECT_EQ(ob_board.master_ram[0x7FFF], 0x1006);
}

TEST_F(Instances, DeveloperEntryRedirects) {
    put32(ob_board.master_rom, 4, 0x4008);
    ob_debug_set_mode(true);
    CaptureStderr();
    ob_m68k_run(0, 5);
    EXPECT_EQ(g_test_mode, 1);  // ran 0x2BB0 in place of 0x4008
    EXPECT_EQ(ob_m68k_reg32(0, M68K_D0 + 16), 0u);
    // The slave's table names an address with no translated code: the routine runs normally.
    put32(ob_board.slave_rom, 0x1C5C, 0x1000);
    put32(ob_board.slave_rom, 0x1C24, 0x7777);
    ob_board.shared_ram[0x10 / 2] = 2;
    ob_m68k_run(1, 5);
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("[lkv-slave] debug: 007777 is not a lifted entry\n"), std::string::npos) << err;
    EXPECT_GT(ob_m68k_reg32(1, M68K_D0 + 4), 0u);
    ob_debug_set_mode(false);
}

}  // namespace
