// The R4650 runtime under the MIPS test game's profile (bw2's masks, no early slice end)
// and its hand-written translated routines: calls and returns, boot, interrupts, the
// fatal stops, traps, the interrupt lines and Cause, Count/Compare, the memory fast path
// and division.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "boards/mips/mb_profile.h"
#include "boards/mips/mb_runtime.h"
#include "games/testgame_mips/testgame_mips.h"
#include "tests/mips/mips_fixture.h"

namespace {

int count_of(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) n++;
    return n;
}

using MipsRuntime = MbFixture;

TEST_F(MipsRuntime, ProfileIsTheTestGames) {
    EXPECT_EQ(&mb_profile, &tm_profile);
    EXPECT_STREQ(mb_profile.tag, "TM");
    EXPECT_STREQ(mb_profile.switch_prefix, "TM");
    EXPECT_EQ(mb_gun_x, 457);  // set before main from bw2's ranges
    EXPECT_EQ(mb_gun_y, 161);
    EXPECT_EQ(mb_profile_row(mb_profile.wave_rom_files[1]), &tm_rom_files[TM_ROW_WAVE1]);
    EXPECT_EQ(mb_profile_row(mb_profile.point_rom_files[0]), &tm_rom_files[TM_ROW_POINT0H]);
    EXPECT_EQ(mb_profile_row(mb_profile.point_rom_files[6]), nullptr);  // three pairs
    // The name table: 77 rows, positions as translated code addresses them.
    EXPECT_STREQ(mb_reg_names[29].name, "sp");
    EXPECT_EQ(mb_reg_names[29].pos, 232u);
    EXPECT_STREQ(mb_reg_names[MB_REG_NAME_COUNT - 1].name, "CCR31");
    EXPECT_EQ(mb_reg_names[MB_REG_NAME_COUNT - 1].size, 4u);
}

TEST_F(MipsRuntime, CallsAndReturns) {
    struct Case {
        uint32_t caller;
        uint32_t v1;
    } cases[] = {
        {TM_CALLER, 107},     // the callee returns with the sp of the call
        {TM_CALLER_SP, 109},  // the callee moved sp: matched by the address alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caller);
        EXPECT_EQ(host_call(c.caller), 0);
        EXPECT_EQ(mb_gpr(cpu, 3), c.v1);
        EXPECT_EQ(cpu->shadow.depth, 0);
        EXPECT_EQ(cpu->shadow.unwind_target, -1);
        EXPECT_EQ(cpu->shadow.last_return, 0x80000FFCu);
        // ra holds the return address with its upper word 0.
        EXPECT_EQ(mb_reg64(cpu, 8 * MB_RA), (uint64_t)c.caller + 12);
    }
}

TEST_F(MipsRuntime, BudgetCostsAndTheInstructionTotal) {
    mb_set_gpr(cpu, 9, 1000);  // t1: turns of 4 instructions
    cpu->budget = cpu->slice_len = 1000;
    EXPECT_EQ(host_call(TM_COUNT_LOOP), 0);
    EXPECT_EQ(mb_gpr(cpu, 8), 1000u);
    // 4000 in the loop, 2 for the JR; the total counts each once.
    EXPECT_EQ(mb_instructions_now(), 4002u);
    EXPECT_EQ(board.advanced + (uint64_t)(cpu->slice_len - cpu->budget), 4002u);
}

TEST_F(MipsRuntime, BootEretJumpsIntoTheGame) {
    power_on();
    ASSERT_TRUE(run_for(TM_BOOT, 5000));
    ASSERT_FALSE(board.events.empty());
    EXPECT_EQ(board.events[0], "ERET-JUMP 80000000");
    EXPECT_EQ(mb_cp0(cpu, MB_CP0_SR), 0x0000FC01u);  // ERL cleared by ERET, then the game's own
    EXPECT_GT(mb_gpr(cpu, 16), 400u);                // s0 counts in the loop
    EXPECT_EQ(cpu->shadow.depth, 0);                 // an ERET-jump unwinds nothing
}

TEST_F(MipsRuntime, InterruptRunsTheHandlerAndEndsInEret) {
    power_on();
    ASSERT_TRUE(run_for(TM_BOOT, 3000));
    mb_irq_set_line(MB_IRQ_VBLANK, 1);
    EXPECT_EQ(mb_cp0(cpu, MB_CP0_CAUSE) & 0xFC00u, 0x400u);
    uint32_t s0 = mb_gpr(cpu, 16);
    ASSERT_TRUE(run_for(TM_LOOP + 0xC, 6000));
    EXPECT_EQ(mb_gpr(cpu, 27), 1u);  // k1: the handler ran once
    EXPECT_EQ(cpu->stats.irq_count, 1u);
    EXPECT_EQ(mb_irq_lines(), 0u);   // acknowledged through the bus
    // The boot's start of the sub-CPU, then the handler's two acknowledges.
    ASSERT_EQ(board.writes.size(), 3u);
    EXPECT_EQ(board.writes[0], TM_SUB_START);
    EXPECT_EQ(board.writes[1], TM_ACK_ADDR);
    EXPECT_EQ(board.writes[2], TM_SUB_ACK);
    EXPECT_EQ(cpu->irq_depth, 0);
    EXPECT_EQ(mb_cp0(cpu, MB_CP0_SR) & MB_SR_EXL, 0u);
    EXPECT_GT(mb_gpr(cpu, 16), s0);  // the loop went on after the ERET
    uint32_t epc = mb_cp0(cpu, MB_CP0_EPC);
    EXPECT_TRUE(epc >= TM_LOOP && epc <= TM_LOOP + 0x58) << std::hex << epc;
    int irq = -1, eret = -1;
    for (size_t i = 0; i < board.events.size(); i++) {
        if (board.events[i].rfind("IRQ ", 0) == 0) irq = (int)i;
        if (board.events[i] == "ERET 00000000") eret = (int)i;
    }
    EXPECT_GE(irq, 0);
    EXPECT_GT(eret, irq);
}

TEST_F(MipsRuntime, FatalStops) {
    EXPECT_EXIT(host_call(TM_DEEP), ::testing::ExitedWithCode(4),
                "\\[TM\\] shadow stack overflow -- stopping \\(pc 80000408, frame 0\\)");
    EXPECT_EXIT(host_call(TM_UNKNOWN_CALLER), ::testing::ExitedWithCode(5),
                "\\[TRAP\\] f0 at 0x80000604 -> 0x80FF0000: jump to an address that is no known instruction\n"
                "\\[TM\\] call frame 1 came back without a return -- stopping");
}

TEST_F(MipsRuntime, UnknownJumpAtAHandlersTopStopsWithSix) {
    mb_sw(0x0FFFFFFF, TM_HANDLER_JUMP, TM_UNKNOWN_TARGET);
    mb_set_cp0(cpu, MB_CP0_SR, 0x0000FC01u);
    mb_irq_set_line(MB_IRQ_SUB, 1);
    EXPECT_EXIT(mb_irq_poll(), ::testing::ExitedWithCode(6),
                "\\[TRAP\\] f0 at 0x80000190 -> 0x80FF0000: jump to an address that is no known instruction\n"
                "\\[TM\\] the exception handler did not end in eret -- stopping");
    // With BEV set the vector is the boot ROM's, where this program has no handler.
    mb_set_cp0(cpu, MB_CP0_SR, 0x0040FC01u);
    cpu->pc = 0x80000010u;
    EXPECT_EXIT(mb_irq_poll(), ::testing::ExitedWithCode(6), "\\[TRAP\\] f0 at 0x80000010 -> 0xBFC00380");
}

TEST_F(MipsRuntime, FatalStopReportsAndShowsACutText) {
    static std::string seen;
    static int reports;
    MbBinding& b = cpu->bind;
    b.exit_report = [] { reports++; };
    b.fatal_dialog = [](const char* text) {
        seen = text;
        fprintf(stderr, "dialog %zu\n", seen.size());
    };
    std::string long_text(400, 'x');
    EXPECT_EXIT(mb_fatal_stop(4, long_text.c_str()), ::testing::ExitedWithCode(4), "dialog 255");
    EXPECT_FALSE(mb_fatally_stopped());
}

TEST_F(MipsRuntime, StopOnTrapSwitch) {
    EXPECT_EXIT(
        {
            setenv("TM_STOP_ON_TRAP", "", 1);
            mb_dispatch(0x12345678, 0x80000010);
        },
        ::testing::ExitedWithCode(3), "\\[TRAP\\] f0 at 0x80000010 -> 0x12345678");
}

TEST_F(MipsRuntime, FortyTrapsPrintedThenCounted) {
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 41; i++) EXPECT_EQ(mb_dispatch(0x90000000u + 4u * (uint32_t)i, 0x80000000), 0);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(cpu->stats.trap_count, 41u);
    EXPECT_EQ(count_of(err, "[TRAP] f0 at "), 40);
    EXPECT_EQ(count_of(err, "[TRAP] (further traps counted, not printed)\n"), 1);
    EXPECT_EQ(count_of(err, "0x900000A0"), 0);  // the 41st
}

TEST_F(MipsRuntime, LinesDriveCauseThroughTheProfileMasks) {
    mb_set_cp0(cpu, MB_CP0_CAUSE, 0x300u | 0x7Cu);  // software bits and ExcCode stay
    struct Step {
        int line, level;
        uint32_t ip;
    } steps[] = {
        {MB_IRQ_TILKO, 1, 0x800}, {MB_IRQ_SUB, 1, 0x800},
        {MB_IRQ_TILKO, 0, 0x800},  // the shared pin IP3 stays while sub is raised
        {MB_IRQ_SUB, 0, 0},        {MB_IRQ_MERVA, 1, 0},  // a line with mask 0: counted, no pin
        {MB_IRQ_TIMER, 1, 0x8000}, {MB_IRQ_PADRA, 1, 0x9000},
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(mb_irq_set_line(s.line, s.level));
        EXPECT_EQ(mb_cp0(cpu, MB_CP0_CAUSE), 0x37Cu | s.ip) << s.line << "=" << s.level;
        EXPECT_EQ(mb_irq_line_level(s.line), s.level);
    }
    EXPECT_TRUE(mb_irq_line_level(MB_IRQ_MERVA));
    EXPECT_FALSE(mb_irq_set_line(9, 1));
    EXPECT_FALSE(mb_irq_set_line(-1, 1));
    EXPECT_EQ(mb_irq_lines(), (1u << MB_IRQ_MERVA) | (1u << MB_IRQ_TIMER) | (1u << MB_IRQ_PADRA));
    // A Cause write keeps the guest's software bits and takes the pins from the lines.
    mb_set_cp0(cpu, MB_CP0_CAUSE, 0x0000FF00u);
    mb_cp0_written(0, MB_CP0 + 8 * MB_CP0_CAUSE);
    EXPECT_EQ(mb_cp0(cpu, MB_CP0_CAUSE), 0x9300u);
}

TEST_F(MipsRuntime, LinesFromCause) {
    struct Case {
        uint32_t cause;
        uint32_t lines;
        uint32_t cause_after;
    } cases[] = {
        {0x0400, 1u << MB_IRQ_VBLANK, 0x0400},
        {0x0800, 1u << MB_IRQ_TILKO, 0x0800},  // a shared pin goes to its lowest line
        {0x8C00, (1u << MB_IRQ_VBLANK) | (1u << MB_IRQ_TILKO) | (1u << MB_IRQ_TIMER), 0x8C00},
        {0x4300, 0, 0x0300},  // no line drives IP6 in this profile; software bits stay
    };
    for (const Case& c : cases) {
        mb_set_cp0(cpu, MB_CP0_CAUSE, c.cause);
        mb_irq_lines_from_cause();
        EXPECT_EQ(mb_irq_lines(), c.lines) << std::hex << c.cause;
        EXPECT_EQ(mb_cp0(cpu, MB_CP0_CAUSE), c.cause_after);
        EXPECT_EQ(cpu->hw_ip, c.cause_after & 0xFC00u);
    }
}

TEST_F(MipsRuntime, CountAndCompare) {
    struct Case {
        uint32_t count, compare, carry;
        int32_t n;
        bool timer;
        uint32_t count_after, carry_after;
    } cases[] = {
        {100, 101, 0, 1, false, 100, 1},  // h 0: Count stays, no interrupt
        {100, 101, 1, 1, true, 101, 0},   // the odd one carried: h 1 reaches Compare
        {100, 150, 0, 100, true, 150, 0},
        {100, 151, 0, 100, false, 150, 0},
        {0xFFFFFFFE, 0xFFFFFFFF, 0, 4, true, 0, 0},  // wraps, unsigned test
        {0xFFFFFFF0, 0x00000004, 0, 64, true, 0x10, 0},
        {5, 0, 0, 4, false, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        mb_irq_set_line(MB_IRQ_TIMER, 0);
        mb_set_cp0(cpu, MB_CP0_COUNT, c.count);
        mb_set_cp0(cpu, MB_CP0_COMPARE, c.compare);
        cpu->count_carry = c.carry;
        slice_of(c.n);
        EXPECT_EQ(mb_irq_line_level(MB_IRQ_TIMER), c.timer ? 1 : 0);
        EXPECT_EQ(mb_cp0(cpu, MB_CP0_COUNT), c.count_after);
        EXPECT_EQ(cpu->count_carry, c.carry_after);
    }
    // Stored sign-extended; a Compare write clears the timer line.
    EXPECT_EQ(mb_reg64(cpu, MB_CP0 + 8 * MB_CP0_COUNT), 7u);
    mb_irq_set_line(MB_IRQ_TIMER, 1);
    mb_cp0_written(0, MB_CP0 + 8 * MB_CP0_COMPARE);
    EXPECT_EQ(mb_irq_line_level(MB_IRQ_TIMER), 0);
}

TEST_F(MipsRuntime, SliceEndTakesOneInterruptWithoutEarlyEnd) {
    mb_set_cp0(cpu, MB_CP0_SR, 0x0000FC01u);
    mb_irq_set_line(MB_IRQ_VBLANK, 1);
    cpu->budget = 500;
    mb_irq_set_line(MB_IRQ_PADRA, 1);
    EXPECT_EQ(cpu->budget, 500);  // the slice runs on
    board.next_slice = 5000;      // out of range: 1000
    slice_of(10);
    EXPECT_EQ(cpu->stats.irq_count, 1u);
    EXPECT_EQ(mb_irq_lines(), 1u << MB_IRQ_PADRA);
    EXPECT_EQ(cpu->budget, 1000);
    board.next_slice = 37;
    slice_of(10);
    EXPECT_EQ(cpu->stats.irq_count, 2u);
    EXPECT_EQ(mb_irq_lines(), 0u);
    EXPECT_EQ(cpu->budget, 37);
    EXPECT_EQ(cpu->slice_len, 37);
    // The handler's own instructions were accounted after it returned.
    EXPECT_EQ(mb_instructions_now(), 20u + 2u * 12u);
}

TEST_F(MipsRuntime, InterruptEntryNeedsIeAndNoExlErl) {
    mb_irq_set_line(MB_IRQ_VBLANK, 1);
    for (uint32_t sr : {0x0000FC00u, 0x0000FC03u, 0x0000FC05u, 0x0000F801u}) {
        mb_set_cp0(cpu, MB_CP0_SR, sr);
        mb_irq_poll();
        EXPECT_EQ(cpu->stats.irq_count, 0u) << std::hex << sr;
    }
    mb_set_cp0(cpu, MB_CP0_SR, 0x0000FC01u);
    cpu->pc = 0x80001234u;
    mb_irq_poll();
    EXPECT_EQ(cpu->stats.irq_count, 1u);
    EXPECT_EQ(mb_cp0(cpu, MB_CP0_EPC), 0x80001234u);
    EXPECT_EQ(mb_reg64(cpu, MB_CP0 + 8 * MB_CP0_EPC), 0xFFFFFFFF80001234ull);  // sign-extended
}

TEST_F(MipsRuntime, MemoryFastPathLimits) {
    const uint32_t M = 0x0FFFFFFF;
    ram[0xFFFFFC] = 0x11;
    ram[0xFFFFFF] = 0x44;
    ram[0x10] = 0x77;
    struct Case {
        int size;
        uint32_t addr;
        bool bus;
    } cases[] = {
        {4, 0x80FFFFFC, false}, {4, 0x80FFFFFD, true}, {2, 0x80FFFFFE, false}, {2, 0x80FFFFFF, true},
        {1, 0x80FFFFFF, false}, {1, 0x8F000000, true}, {1, 0xA0000010, false}, {1, 0x90000010, false},
        {4, 0x01000000, true},
    };
    for (const Case& c : cases) {
        board.reads.clear();
        uint32_t v = c.size == 4 ? mb_lw(M, c.addr) : c.size == 2 ? mb_lhu(M, c.addr) : mb_lbu(M, c.addr);
        if (c.bus) {
            ASSERT_EQ(board.reads.size(), 1u) << std::hex << c.addr;
            EXPECT_EQ(board.reads[0].first, c.addr);  // the unmasked address
            EXPECT_EQ(board.reads[0].second, c.size);
        } else {
            EXPECT_TRUE(board.reads.empty()) << std::hex << c.addr;
            (void)v;
        }
    }
    EXPECT_EQ(mb_lw(M, 0x80FFFFFC), 0x11000044u);
    EXPECT_EQ(mb_lbu(M, 0xA0000010), mb_lbu(M, 0x80000010));
    EXPECT_EQ(mb_lbu(M, 0xA0000010), 0x77u);
    mb_sd(M, 0x80000100, 0x0102030405060708ull);  // upper word first
    EXPECT_EQ(mb_lw(M, 0x80000100), 0x01020304u);
    EXPECT_EQ(mb_ld(M, 0xA0000100), 0x0102030405060708ull);
}

TEST_F(MipsRuntime, Division) {
    struct Case {
        bool sign;
        uint32_t a, b, lo, hi;
        uint32_t reports;
    } cases[] = {
        {true, 0x80000000u, 0xFFFFFFFFu, 0x80000000u, 0, 0},
        {true, 7, 0xFFFFFFFFu, 0xFFFFFFF9u, 0, 0},
        {true, (uint32_t)-7, 2, (uint32_t)-3, (uint32_t)-1, 0},
        {true, 5, 0, 0, 0, 2},
        {false, 0xFFFFFFFFu, 2, 0x7FFFFFFFu, 1, 0},
        {false, 5, 0, 0, 0, 2},
    };
    for (const Case& c : cases) {
        cpu->stats.undef_count = 0;
        mb_set_reg(cpu, MB_LO, 0x1234);
        mb_set_reg(cpu, MB_HI, 0x1234);
        ::testing::internal::CaptureStderr();
        if (c.sign)
            mb_div(cpu, c.a, c.b);
        else
            mb_divu(cpu, c.a, c.b);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(mb_reg(cpu, MB_LO), c.lo) << std::hex << c.a << "/" << c.b;
        EXPECT_EQ(mb_reg(cpu, MB_HI), c.hi);
        EXPECT_EQ(mb_reg64(cpu, MB_LO), (uint64_t)(int64_t)(int32_t)c.lo);
        EXPECT_EQ(cpu->stats.undef_count, c.reports);
        if (c.reports) {
            EXPECT_NE(err.find(c.sign ? "[TM] signed divide by zero at 00000000 (MIPS: the result is undefined, no "
                                        "exception); continuing with 0\n"
                                      : "[TM] unsigned divide by zero at"),
                      std::string::npos);
        }
    }
}

TEST_F(MipsRuntime, IrqStatisticsLine) {
    EXPECT_EXIT(
        {
            setenv("TM_IRQSTAT", "1", 1);
            mb_set_cp0(cpu, MB_CP0_SR, 0x0000FC01u);
            mb_irq_set_line(MB_IRQ_SUB, 1);
            mb_irq_poll();
            exit(0);
        },
        ::testing::ExitedWithCode(0),
        "\\[IRQSTAT\\] vblank 0 Tilko 0 sub 1 Padra 0 Lunet 0 Merva 0 Mervi 0 RS232 0 timer 0; taken on pin "
        "\\(pending & enabled\\): IP2 0 IP3 1 IP4 0 IP5 0 IP6 0 IP7 0");
}

}  // namespace
