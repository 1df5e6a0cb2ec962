// The layer's start-up (mode, lists, draw distance, table faults) and its running and
// census modes on the fixture program.
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include "core/m68k_memory.h"
#include "core/m68k_runtime.h"
#include "core/rd_hooks.h"
#include "core/rd_layer.h"
#include "tests/rd/rd_fixture.h"

namespace {
// Some tests run a loop of cases and call SetUp and TearDown by hand around each one, on top of
// the calls gtest makes itself. Both must therefore stand being run twice in a row. TearDown
// unsets the switches as well, because setenv acts on the whole process and would reach the next
// test.
class RdLayer : public ::testing::Test {
protected:
    void SetUp() override {
        fx_clear_switches();
        fx_setup();
    }
    void TearDown() override {
        fx_clear_switches();
        rd_reset_for_tests();
    }
    // rd_init with the switches; its log.
    std::string init(const std::vector<FxEnv>& env, const std::vector<FxVariant>& variants) {
        // The switches have to be in the environment before fx_init, whose rd_init reads them. The
        // text handed back is just what was printed by that start-up.
        for (const FxEnv& e : env) setenv(e.name, e.value, 1);
        testing::internal::CaptureStdout();
        fx_init(variants);
        return testing::internal::GetCapturedStdout();
    }
};

// The mode word picks the mode: a number other than 0, or no switch at all, means running, and an
// unknown word such as "yes" means off. Off still builds the working table of 3 but leaves the
// hook disabled. With an empty table the hook is disabled in running mode too, while census keeps
// it because it counts routines without replacements. An address in both lists is skipped.
TEST_F(RdLayer, ModeListsAndStartLine) {
    struct Case {
        std::vector<FxEnv> env;
        RdMode mode;
        int count;
        int hook;
        const char* line;  // null: no start line
    } cases[] = {
        {{}, RD_RUNNING, 3, 1, "[RD] running, 3 readable replacements\n"},
        {{{"TG_RD", "1"}}, RD_RUNNING, 3, 1, "[RD] running, 3 readable replacements\n"},
        {{{"TG_RD", "7"}}, RD_RUNNING, 3, 1, "[RD] running, 3 readable replacements\n"},
        {{{"TG_RD", "0"}}, RD_OFF, 3, 0, nullptr},
        {{{"TG_RD", "yes"}}, RD_OFF, 3, 0, nullptr},
        {{{"TG_RD", "check"}}, RD_CHECK, 3, 1, "[RD] CHECKING against the lifted code, 3 readable replacements\n"},
        {{{"TG_RD", "census"}}, RD_CENSUS, 3, 1, "[RD] census, 3 readable replacements\n"},
        {{{"TG_RD_ONLY", "0x2000,2200"}}, RD_RUNNING, 2, 1, "[RD] running, 2 readable replacements\n"},
        {{{"TG_RD_ONLY", "zzz"}}, RD_RUNNING, 0, 0, "[RD] running, 0 readable replacements\n"},
        {{{"TG_RD", "census"}, {"TG_RD_ONLY", "zzz"}}, RD_CENSUS, 0, 1, "[RD] census, 0 readable replacements\n"},
        {{{"TG_RD_SKIP", "2100"}}, RD_RUNNING, 2, 1, "[RD] running, 2 readable replacements\n"},
        {{{"TG_RD_SKIP", "x2000;0x2200"}}, RD_RUNNING, 1, 1, "[RD] running, 1 readable replacements\n"},
        {{{"TG_RD_SKIP", "2000"}, {"TG_RD_ONLY", "2000"}}, RD_RUNNING, 0, 0, "[RD] running, 0 readable replacements\n"},
    };
    for (const Case& c : cases) {
        SetUp();
        // The variants are given as 0x2200, 0x2000, 0x2100, so the order check further down passes
        // only if rd_init sorts them.
        std::string log = init(c.env, {FX_IOW_OK, FX_ADD_OK, FX_JUMP_OK});
        SCOPED_TRACE(log);
        EXPECT_EQ(rd_mode(), c.mode);
        EXPECT_EQ(rd_working_count(), c.count);
        EXPECT_EQ(rd_hook_enabled, c.hook);
        if (c.line)
            EXPECT_EQ(log, c.line);
        else
            EXPECT_EQ(log, "");
        // The working table is sorted by address.
        for (int i = 1; i < rd_working_count(); i++)
            EXPECT_LT(rd_working_entry(i - 1)->addr, rd_working_entry(i)->addr);
        TearDown();
    }
}

// The switch beats the host's value and is limited to 0 through 24: 30 gives 24, and -1 turns a
// host value of 12 into 0. Without the switch the host's 12 stays. Check mode forces 0 whatever
// was asked for, and off mode keeps the 6 but prints nothing.
TEST_F(RdLayer, DrawExtraAndSideLines) {
    struct Case {
        std::vector<FxEnv> env;
        int host_value;
        int extra;
        const char* log;
    } cases[] = {
        {{{"TG_DRAW_EXTRA", "30"}}, 0, 24, "[RD] draw distance: 24 extra track pieces\n[RD] running, 1 readable replacements\n"},
        {{{"TG_DRAW_EXTRA", "-1"}}, 12, 0, "[RD] running, 1 readable replacements\n"},
        {{}, 12, 12, "[RD] draw distance: 12 extra track pieces\n[RD] running, 1 readable replacements\n"},
        {{{"TG_RD", "check"}, {"TG_DRAW_EXTRA", "6"}},
         0,
         0,
         "[RD] check mode: draw distance back to the original\n[RD] CHECKING against the lifted code, 1 readable "
         "replacements\n"},
        {{{"TG_RD", "0"}, {"TG_DRAW_EXTRA", "6"}}, 0, 6, ""},
        {{{"TG_RD", "check"}, {"TG_RD_COV", "1"}},
         0,
         0,
         "[RD] TG_RD_COV needs the trace build (build/tg_trace)\n[RD] CHECKING against the lifted code, 1 readable "
         "replacements\n"},
    };
    for (const Case& c : cases) {
        SetUp();
        // Set between the reset in SetUp and rd_init, standing for a host that chose a distance
        // before start-up.
        rd_draw_extra = c.host_value;
        EXPECT_EQ(init(c.env, {FX_ADD_OK}), c.log);
        EXPECT_EQ(rd_draw_extra, c.extra);
        TearDown();
    }
}

// In the second case another table, for 0x2200, is registered between the two for 0x2000, so the
// clash has to be found between tables that were not registered next to each other.
TEST_F(RdLayer, TableFaultsEndWithStatus7) {
    struct Case {
        const char* name;
        std::vector<FxVariant> variants;
        const char* line;
    } cases[] = {
        {"scratch", {FX_ADD_SCRATCH_BAD}, "\\[RD\\] FUN_00002000 declares scratch outside its kill mask"},
        {"twice", {FX_ADD_OK, FX_IOW_OK, FX_ADD_REG}, "\\[RD\\] two replacements for 002000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The block runs in a child process, so its tables and its exit do not touch this one.
        // Reaching exit(0) means the fault went unnoticed, and the status check then fails. The
        // pattern is matched against the child's standard error only, which is why it is empty
        // here and why the second run points standard output there with dup2.
        EXPECT_EXIT(
            {
                fx_setup();
                fx_init(c.variants);
                exit(0);
            },
            ::testing::ExitedWithCode(7), "");
        // The line goes to the log (standard output): run again capturing it.
        EXPECT_EXIT(
            {
                dup2(2, 1);
                fx_setup();
                fx_init(c.variants);
                exit(0);
            },
            ::testing::ExitedWithCode(7), c.line);
    }
    // Fills every table slot and then adds one more. The stop comes from rd_register_table itself,
    // as rd_init is not called here; the address shared by all these tables is therefore not what
    // ends the run.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            fx_setup();
            for (int i = 0; i < kRdMaxTables; i++) rd_register_table(fx_variant(FX_ADD_OK), 1);
            rd_register_table(fx_variant(FX_ADD_OK), 1);
            exit(0);
        },
        ::testing::ExitedWithCode(7), "\\[RD\\] too many rd tables");
}

// The counterpart of the overflow case: the last free slot can still be used. The return value is
// the number of tables registered so far, so it equals kRdMaxTables only because SetUp left none
// behind. The tables have zero entries, which is accepted.
TEST_F(RdLayer, SixtyFourTablesAreAccepted) {
    int n = 0;
    for (int i = 0; i < kRdMaxTables; i++) n = rd_register_table(fx_variant(FX_ADD_OK), 0);
    EXPECT_EQ(n, kRdMaxTables);
}

// Each result is settled the way the guest would see it: D0, the cycles taken, the stack pointer
// and the shadow stack. For the jump, the replacement sets D0 to 5 and takes 2 cycles, then the
// translated tail routine runs its RTS for 1 more, 3 in all.
TEST_F(RdLayer, RunningModeSettlesEachResult) {
    struct Case {
        const char* name;
        FxVariant variant;
        uint32_t entry;
        uint32_t d0;  // after the call
        int32_t charged;
    } cases[] = {
        {"rts", FX_ADD_REG, kFxAdd, 0x10 + 0x20 + 1, 3},  // the replacement ran: its own off-by-one
        {"jump", FX_JUMP_OK, kFxJump, 5, 2 + 1},           // 2 of its own, 1 of the tail routine
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        init({}, {c.variant});
        fx_set_d(0, 0x10);
        fx_set_d(1, 0x20);
        // The budget counts down, so the charge is the value before the call minus the value after
        // it.
        int32_t budget = m68k_cur->clock.budget;
        uint32_t sp = fx_a(7);
        EXPECT_TRUE(fx_call(c.entry));
        EXPECT_EQ(fx_d(0), c.d0);
        EXPECT_EQ(budget - m68k_cur->clock.budget, c.charged);
        EXPECT_EQ(fx_a(7), sp);
        EXPECT_EQ(m68k_cur->shadow.depth, 1);  // the reset sentinel only
        TearDown();
    }
}

// A fixed charge is taken after every call, also after one that ends in an unwind.
TEST_F(RdLayer, RunningModeChargesFixedCycles) {
    // The first replacement returns -1 and takes nothing itself; the second returns 0 after taking
    // 3. Both carry a fixed charge of 40, so the drops are 40 and 43. Static storage outlasts
    // TearDown, so a pointer the layer holds until its reset stays valid.
    static const RdReplacement unwind = {kFxAdd, [] { return (int32_t)-1; }, 1, 0, 40, "FUN_00002000", 0};
    static const RdReplacement charged = {kFxAdd, [] {
                                              m68k_cur->clock.budget -= 3;
                                              return (int32_t)0;
                                          },
                                          1, 0, 40, "FUN_00002000", 0};
    rd_register_table(&unwind, 1);
    testing::internal::CaptureStdout();
    rd_init();
    testing::internal::GetCapturedStdout();
    int32_t b = m68k_cur->clock.budget;
    // Goes straight to the hook, with no JSR frame pushed, as a -1 result does not return to a
    // caller. The 1 says that the hook dealt with the entry.
    EXPECT_EQ(rd_entry_hook(kFxAdd), 1);
    EXPECT_EQ(b - m68k_cur->clock.budget, 40);

    // Resets the layer, which drops the first table. Without this, rd_init would find two
    // replacements for 002000 and end the process.
    fx_setup();
    rd_register_table(&charged, 1);
    testing::internal::CaptureStdout();
    rd_init();
    testing::internal::GetCapturedStdout();
    b = m68k_cur->clock.budget;
    EXPECT_TRUE(fx_call(kFxAdd));
    EXPECT_EQ(b - m68k_cur->clock.budget, 43);
}

// A replacement that ends a block with the budget spent gets the slice tick.
TEST_F(RdLayer, BlockEndRunsTheSliceWhenSpent) {
    // The replacement takes 5 cycles and flags a block end. From 100 the budget falls to 95 and no
    // slice runs; from 5 it falls to exactly 0, which already counts as spent, and one slice runs.
    // The flag must be back at 0 both times, or a later call would inherit it.
    static const RdReplacement ender = {kFxAdd, [] {
                                            m68k_cur->clock.budget -= 5;
                                            rd_block_end = 1;
                                            return (int32_t)0;
                                        },
                                        1, 0, 0, "FUN_00002000", 0};
    rd_register_table(&ender, 1);
    init({}, {});
    for (int32_t budget : {100, 5}) {
        m68k_cur->clock.budget = budget;
        fx_slices = 0;
        EXPECT_TRUE(fx_call(kFxAdd));
        EXPECT_EQ(fx_slices, budget <= 5 ? 1 : 0) << budget;
        EXPECT_EQ(rd_block_end, 0);
    }
}

// The hook finds every entry of a table given out of order, and nothing between them.
TEST_F(RdLayer, HookFindsExactlyTheTableAddresses) {
    // Static, so the entries outlive the test body and the reset in TearDown. It is emptied first
    // because a repeated run of the test in one process would otherwise append to the old entries.
    static std::vector<RdReplacement> table;
    table.clear();
    for (uint32_t i = 0; i < 577; i++) {
        // 577 is prime and does not divide 7919, so each i gives a different slot. For i = 1 the
        // remainder is 418, which puts the entry at 418 * 0x40 + 0x100 = 0x6980.
        uint32_t a = (i * 7919u % 577u) * 0x40u + 0x100u;  // a permutation, 0x40 apart
        table.push_back({a, [] { return (int32_t)-1; }, 1, 0, 0, "FUN_x", 0});
    }
    table.push_back({0xFFFFFFF0u, [] { return (int32_t)-1; }, 1, 0, 0, "FUN_top", 0});
    // The pointer is taken after the last push_back, since a growing vector moves its entries.
    rd_register_table(table.data(), (int)table.size());
    init({}, {});
    ASSERT_EQ(rd_working_count(), 578);
    // Steps of half the spacing land in turn on an entry and between two: 0x100 is in the table,
    // 0x120 is not, 0x140 is. The addresses below 0x100 test the space before the first entry.
    for (uint32_t a = 0; a < 578u * 0x40u; a += 0x20) {
        bool in = a >= 0x100 && (a - 0x100) % 0x40 == 0 && (a - 0x100) / 0x40 < 577;
        ASSERT_EQ(rd_entry_hook(a), in ? 1 : 0) << std::hex << a;
    }
    // Addresses with the top bit set need unsigned comparison: as signed numbers they would sort
    // below 0x100. The three probes are the last entry, an address past it, and one in the wide
    // gap before it.
    EXPECT_EQ(rd_entry_hook(0xFFFFFFF0u), 1);
    EXPECT_EQ(rd_entry_hook(0xFFFFFFFFu), 0);
    EXPECT_EQ(rd_entry_hook(0x80000000u), 0);
}

// Only the caller has a replacement, so its nested call of kFxAdd runs translated code. The sum 1
// + 2 must turn up both in D0 and in RAM, with the stack level again.
TEST_F(RdLayer, NestedCallThroughTheLiftedCode) {
    init({}, {FX_CALLER_OK});
    fx_set_d(0, 1);
    fx_set_d(1, 2);
    uint32_t sp = fx_a(7);
    EXPECT_TRUE(fx_call(kFxCaller));
    EXPECT_EQ(fx_d(0), 3u);
    EXPECT_EQ(m68k_read(kFxAddOut, 4), 3u);
    EXPECT_EQ(fx_a(7), sp);
}

// A callee that returns past the replacement's frame makes the call end with -1, and the
// guest goes on at the outer return address, as with the translated routine.
TEST_F(RdLayer, UnwindPastTheReplacement) {
    // The call pushes kFxRet and the BSR pushes a second address. kFxPopper drops the second and
    // its RTS takes the first, so fx_call still sees a return to kFxRet with the stack level. D0
    // stays 1, where running on after the BSR would make it 9.
    for (const char* mode : {"0", "1", "check"}) {
        SCOPED_TRACE(mode);
        SetUp();
        init({{"TG_RD", mode}}, {FX_UNWINDER_OK});
        fx_set_d(0, 1);
        uint32_t sp = fx_a(7);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(fx_call(kFxUnwinder));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(fx_d(0), 1u);  // the MOVEQ after the call never ran
        EXPECT_EQ(fx_a(7), sp);
        EXPECT_EQ(m68k_cur->shadow.depth, 1);
        if (std::string(mode) == "check") {
            EXPECT_EQ(rd_entry_stats(0)->passes, 1);
        }
        TearDown();
    }
}

TEST_F(RdLayer, OffModeRunsTranslatedCode) {
    // The variant would give 0x31, one too many, so 0x30 shows that it did not run.
    init({{"TG_RD", "0"}}, {FX_ADD_REG});
    fx_set_d(0, 0x10);
    fx_set_d(1, 0x20);
    EXPECT_TRUE(fx_call(kFxAdd));
    EXPECT_EQ(fx_d(0), 0x30u);
}

TEST_F(RdLayer, CensusCountsEveryEntryAndWritesItsFile) {
    // The census file goes to the working directory, so the test moves into a directory of its
    // own. mkdtemp fills in the X characters in place, which is why this is an array and not a
    // pointer to a literal.
    char dir[] = "/tmp/rd_census_XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    char old[1024];
    ASSERT_TRUE(getcwd(old, sizeof old));
    ASSERT_EQ(chdir(dir), 0);
    // The list matches nothing, so there are no replacements at all and the counts come from
    // translated code alone.
    init({{"TG_RD", "census"}, {"TG_RD_ONLY", "zzz"}}, {FX_ADD_REG});
    for (int i = 0; i < 3; i++) EXPECT_TRUE(fx_call(kFxAdd));
    EXPECT_TRUE(fx_call(kFxJump));
    EXPECT_TRUE(fx_call(kFxCaller));
    EXPECT_EQ(rd_census_count(kFxAdd), 4u);  // three calls and one nested one
    EXPECT_EQ(rd_census_count(kFxJump), 1u);
    // The tail routine is reached by a JMP and not by a call, and is counted as an entry all the
    // same.
    EXPECT_EQ(rd_census_count(kFxTail), 1u);
    EXPECT_EQ(rd_census_count(kFxIoRead), 0u);
    EXPECT_EQ(m68k_read(kFxAddOut, 4), fx_d(0));  // translated code ran
    testing::internal::CaptureStdout();
    rd_exit_report();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[RD] census: calls per lifted function (top 60) -> rd_census.txt\n");
    std::ifstream f("rd_census.txt");
    std::stringstream ss;
    ss << f.rdbuf();
    std::string text = ss.str();
    for (const char* line : {"002000 4\n", "002100 1\n", "001234 1\n", "002800 1\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    // Routines with a count of zero get no line, so the four above are the whole file.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
    // The order matters: the file is removed by its relative name while still inside the
    // directory, and rmdir works only once the directory is empty.
    unlink("rd_census.txt");
    ASSERT_EQ(chdir(old), 0);
    rmdir(dir);
}

// The call before the report makes sure the silence is not just down to an unused replacement.
TEST_F(RdLayer, ExitReportIsSilentInRunningAndOffModes) {
    for (const char* mode : {"1", "0"}) {
        SetUp();
        init({{"TG_RD", mode}}, {FX_ADD_OK});
        EXPECT_TRUE(fx_call(kFxAdd));
        testing::internal::CaptureStdout();
        rd_exit_report();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << mode;
        TearDown();
    }
}
}  // namespace
