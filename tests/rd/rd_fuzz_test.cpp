// Fuzz rounds of check mode on the fixture program: the input-dependent bug is found,
// rounds are counted as set, nothing a round changes survives it, and traps and fatal
// stops inside a round only make that round unverifiable.
#include <gtest/gtest.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>
#include "core/m68k_memory.h"
#include "core/m68k_runtime.h"
#include "core/rd_hooks.h"
#include "core/rd_layer.h"
#include "core/rd_probe.h"
#include "tests/rd/rd_fixture.h"

namespace {
class RdFuzz : public ::testing::Test {
protected:
    void TearDown() override {
        fx_clear_switches();
        rd_reset_for_tests();
    }
    void start(const std::vector<FxEnv>& env, const std::vector<FxVariant>& variants) {
        fx_clear_switches();
        fx_setup();
        setenv("TG_RD", "check", 1);
        for (const FxEnv& e : env) setenv(e.name, e.value, 1);
        testing::internal::CaptureStdout();
        fx_init(variants);
        testing::internal::GetCapturedStdout();
    }
};

// The replacement is wrong only when the word it compares equals the routine's compare
// immediate; the real calls never see that value, the rounds do, in every run alike.
TEST_F(RdFuzz, FindsTheInputDependentBugInEveryRun) {
    std::string first;
    for (int run = 0; run < 2; run++) {
        start({{"TG_RD_FUZZ", "2"}}, {FX_CMP_BUG});
        m68k_write(kFxCmpIn, 2, 0x0100);
        std::string log = fx_call_logged(kFxCmp, 4);
        const RdStats* s = rd_entry_stats(0);
        EXPECT_EQ(s->failures, 0);
        EXPECT_EQ(s->passes, 3);
        EXPECT_GT(s->fuzz_failures, 0);
        EXPECT_EQ(s->fuzz_rounds, 3 * 32);
        EXPECT_NE(log.find("[RD] FUZZ MISMATCH FUN_00002500 (002500): D1 = 00000000, lifted 00000001"),
                  std::string::npos)
            << log;
        // At most three lines per replacement.
        size_t lines = 0;
        for (size_t p = log.find("FUZZ MISMATCH"); p != std::string::npos; p = log.find("FUZZ MISMATCH", p + 1)) lines++;
        EXPECT_EQ(lines, (size_t)std::min(3, s->fuzz_failures));
        EXPECT_EQ(m68k_read(kFxCmpIn, 2), 0x0100u);  // every round undone
        if (run == 0)
            first = log;
        else
            EXPECT_EQ(log, first);  // the generator starts over with the program
        testing::internal::CaptureStdout();
        rd_exit_report();
        std::string report = testing::internal::GetCapturedStdout();
        EXPECT_EQ(report.rfind("[RD] FUZZFAIL 002500 FUN_00002500", 0), 0u) << report;
        EXPECT_NE(report.find("[RD] 1 replacements: 0 pass, 1 FAIL, 0 unverifiable, 0 not called\n"), std::string::npos);
        TearDown();
    }
    // The matching replacement survives the same rounds.
    start({{"TG_RD_FUZZ", "2"}}, {FX_CMP_OK});
    m68k_write(kFxCmpIn, 2, 0x0100);
    EXPECT_EQ(fx_call_logged(kFxCmp, 4), "");
    EXPECT_EQ(rd_entry_stats(0)->fuzz_failures, 0);
    EXPECT_GT(rd_entry_stats(0)->fuzz_rounds, 0);
}

TEST_F(RdFuzz, RoundCountsFollowTheCheckedCount) {
    struct Case {
        const char* fuzz;
        int hook_calls;
        int rounds;
    } cases[] = {
        {"2", 1, 32},
        {"2", 6, 4 * 32},           // checked calls 1-4: sixteen times the count
        {"2", 8, 4 * 32 + 2},       // the fifth: the count itself
        {"1", 602, 4 * 16 + 296},   // 302 checked calls: none after the 300th
        {"0", 4, 0},
    };
    for (const Case& c : cases) {
        start({{"TG_RD_FUZZ", c.fuzz}}, {FX_ADD_OK});
        fx_set_d(0, 0x10);
        fx_set_d(1, 0x20);
        EXPECT_EQ(fx_call_logged(kFxAdd, c.hook_calls), "");
        const RdStats* s = rd_entry_stats(0);
        EXPECT_EQ(s->fuzz_rounds, c.rounds) << c.fuzz << " " << c.hook_calls;
        EXPECT_EQ(s->fuzz_failures, 0);
        EXPECT_EQ(s->fuzz_unverifiable, 0);
        TearDown();
    }
}

// Stack bytes from SP - 4096 up to SP + 8 keep their values in every round.
TEST_F(RdFuzz, TheStackAroundSpStays) {
    start({{"TG_RD_FUZZ", "2"}}, {FX_STACK_ZERO_ONLY});
    EXPECT_EQ(fx_call_logged(kFxStackRead, 4), "");
    EXPECT_EQ(rd_entry_stats(0)->fuzz_rounds, 3 * 32);
    EXPECT_EQ(rd_entry_stats(0)->fuzz_failures, 0);
}

TEST_F(RdFuzz, NeverFuzzed) {
    static RdReplacement no_fuzz = *fx_variant(FX_ADD_OK);
    no_fuzz.no_fuzz = 1;
    for (int k = 0; k < 2; k++) {
        fx_clear_switches();
        fx_setup();
        setenv("TG_RD", "check", 1);
        setenv("TG_RD_FUZZ", "2", 1);
        setenv("TG_RD_LEAKCHECK", "1", 1);
        testing::internal::CaptureStdout();
        if (k == 0) {
            rd_register_table(&no_fuzz, 1);
            rd_init();
        } else {
            fx_init({FX_CALLER_OK});  // calls another routine: the plain probe only
        }
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(fx_call_logged(k == 0 ? kFxAdd : kFxCaller, 2), "");
        EXPECT_EQ(rd_entry_stats(0)->fuzz_rounds, 0) << k;
        EXPECT_EQ(rd_entry_stats(0)->passes, 2);
        EXPECT_EQ(rd_leak_count(), 0);
        TearDown();
    }
}

TEST_F(RdFuzz, LeakCheck) {
    start({{"TG_RD_FUZZ", "1"}, {"TG_RD_LEAKCHECK", "1"}, {"TG_RD_FUZZTRACE", "1"}}, {FX_ADD_OK});
    EXPECT_EQ(fx_call_logged(kFxAdd, 2), "[FZ] FUN_00002000\n[FZ] FUN_00002000\n");
    EXPECT_EQ(rd_leak_count(), 0);

    start({{"TG_RD_FUZZ", "1"}, {"TG_RD_LEAKCHECK", "1"}}, {FX_ADD_LEAK});
    std::string log = fx_call_logged(kFxAdd, 2);
    EXPECT_EQ(rd_leak_count(), 2);
    EXPECT_NE(log.find("[RD] FUZZ LEAK FUN_00002000 (002000): state differs after its fuzz round (call 0)\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("(call 1)\n"), std::string::npos) << log;
}

TEST_F(RdFuzz, HashCoversRamRegistersAndShadow) {
    start({}, {FX_ADD_OK});
    uint64_t h = rd_state_hash();
    struct Case {
        const char* name;
        void (*poke)();
        void (*undo)();
    } cases[] = {
        {"work RAM", [] { board_mem()->work_ram[5] ^= 1; }, [] { board_mem()->work_ram[5] ^= 1; }},
        {"polygon RAM", [] { board_mem()->poly[7] ^= 1; }, [] { board_mem()->poly[7] ^= 1; }},
        {"register", [] { m68k_cur->regs.b[M68K_D0 + 3] ^= 1; }, [] { m68k_cur->regs.b[M68K_D0 + 3] ^= 1; }},
        {"budget", [] { m68k_cur->clock.budget++; }, [] { m68k_cur->clock.budget--; }},
        {"unwind pc", [] { m68k_cur->shadow.unwind_pc ^= 4; }, [] { m68k_cur->shadow.unwind_pc ^= 4; }},
    };
    for (const Case& c : cases) {
        c.poke();
        EXPECT_NE(rd_state_hash(), h) << c.name;
        c.undo();
        EXPECT_EQ(rd_state_hash(), h) << c.name;
    }
}

// A round that traps, or stops on a stray RTE, is abandoned and counted unverifiable; it
// prints no trap or stop line and the run goes on.
TEST_F(RdFuzz, TrapsAndFatalStopsInARoundAreUnverifiable) {
    struct Case {
        FxVariant variant;
        uint32_t entry;
    } cases[] = {{FX_TRAPPER_OK, kFxTrapper}, {FX_RTE_OK, kFxRte}};
    for (const Case& c : cases) {
        start({{"TG_RD_FUZZ", "1"}, {"TG_RD_LEAKCHECK", "1"}}, {c.variant});
        fx_set_d(0, 0);
        testing::internal::CaptureStderr();
        std::string log = fx_call_logged(c.entry, 2);
        std::string err = testing::internal::GetCapturedStderr();
        const RdStats* s = rd_entry_stats(0);
        EXPECT_GT(s->fuzz_unverifiable, 0);
        EXPECT_EQ(s->fuzz_failures, 0);
        EXPECT_EQ(s->passes, 2);
        EXPECT_EQ(err.find("[TRAP]"), std::string::npos) << err;
        EXPECT_EQ(err.find("-- stopping"), std::string::npos) << err;
        EXPECT_EQ(m68k_cur->stats.trap_count, 0u);
        EXPECT_EQ(rd_leak_count(), 0);
        EXPECT_EQ(rd_abandoned_probes(), s->fuzz_unverifiable);
        testing::internal::CaptureStdout();
        rd_exit_report();
        std::string report = testing::internal::GetCapturedStdout();
        char line[160];
        snprintf(line, sizeof line,
                 "[RD] %d probes abandoned (trap, or past the 1048576-instruction cap; counted unverifiable)\n",
                 s->fuzz_unverifiable);
        EXPECT_NE(report.find(line), std::string::npos) << report;
        TearDown();
    }
}
}  // namespace
