// Check mode on the fixture program: every difference text from a pair of a translated
// routine and a replacement that differs in one way, the cadence of checked calls, the
// machine state after a checked call, and the exit report.
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "core/m68k_memory.h"
#include "core/m68k_runtime.h"
#include "core/rd_hooks.h"
#include "core/rd_layer.h"
#include "tests/rd/rd_fixture.h"

namespace {
class RdCheck : public ::testing::Test {
protected:
    void SetUp() override { start({}); }
    // Environment variables and the layer's state belong to the process and would otherwise carry
    // over into the next test.
    void TearDown() override {
        fx_clear_switches();
        rd_reset_for_tests();
    }
    // Rebuilds the whole fixture, so a test may call it repeatedly. The mode is set after the
    // switches are cleared and before fx_init runs rd_init. Output from the initialisation is
    // captured and dropped, which keeps it out of the logs the tests compare.
    void start(const std::vector<FxVariant>& variants, const char* mode = "check") {
        fx_clear_switches();
        fx_setup();
        setenv("TG_RD", mode, 1);
        testing::internal::CaptureStdout();
        fx_init(variants);
        testing::internal::GetCapturedStdout();
        // The inputs of the add routine: 0x10 + 0x20 = 0x30, the lifted value in the expected
        // texts.
        fx_set_d(0, 0x10);
        fx_set_d(1, 0x20);
    }
};

TEST_F(RdCheck, EachDifferenceHasItsText) {
    // Most variants go wrong in one place, and the text names it. The memory case stores 00000031
    // instead of 00000030: only the lowest byte differs, and big-endian order puts that at the
    // last of the four addresses, 10001003. The bad poll shows 0x10 + 1 + 0x100 = 0x111 against
    // 0x11.
    struct Case {
        FxVariant variant;
        uint32_t entry;
        const char* text;
    } cases[] = {
        {FX_ADD_REG, kFxAdd, "D0 = 00000031, lifted 00000030"},
        {FX_ADD_D3, kFxAdd, "D3 not preserved: D3D3D3D3, was 00000000"},
        {FX_ADD_MEM, kFxAdd, "memory 10001003 = 31, lifted 30"},
        {FX_ADD_A6, kFxAdd, "A6 = 66666666, lifted 00000000"},
        {FX_JUMP_SP, kFxJump, "SP = 10017FF8, lifted 10017FFC"},
        {FX_ADD_FAKE_UNWIND, kFxAdd, "return path differs (shadow 2/"},
        {FX_JUMP_RTS, kFxJump, "leaves by rts 000000, lifted by jump to 001234"},
        {FX_IOW_VALUE, kFxIoWrite, "I/O write 0: 50000000 <- 11 (size 4), lifted 50000000 <- 10 (size 4)"},
        {FX_IOW_TWICE, kFxIoWrite, "2 I/O writes, lifted 1"},
        {FX_IOR_TWICE, kFxIoRead, "I/O reads differ (2 made, lifted 1)"},
        {FX_LOOP_NOPOLL, kFxLoop, "0 polls, lifted 2"},
        {FX_LOOP_BADPOLL, kFxLoop,
         "at poll 1 of 2: D0 = 00000111, lifted 00000011 (registers must be live at a poll: an interrupt saves them)"},
    };
    for (const Case& c : cases) {
        start({c.variant});
        const RdReplacement* e = fx_variant(c.variant);
        std::string log = fx_call_logged(c.entry);
        char head[128];
        snprintf(head, sizeof head, "[RD] MISMATCH %s (%06X), call 1: ", e->name, e->addr);
        EXPECT_NE(log.find(std::string(head) + c.text), std::string::npos) << log;
        // Just one variant is registered, so its counters are at index 0.
        const RdStats* s = rd_entry_stats(0);
        EXPECT_EQ(s->checked, 1);
        EXPECT_EQ(s->failures, 1) << c.text;
        EXPECT_EQ(s->passes, 0);
    }
    // The return path text in full: the replacement never popped its frame.
    start({FX_ADD_FAKE_UNWIND});
    int32_t depth, target;
    uint32_t pc;
    m68k_shadow_save(&depth, &target, &pc);
    char want[160];
    // The call adds one frame to the shadow stack. The replacement pops nothing, so it shows depth
    // + 1 with the target and pc saved before the call. The lifted RTS goes back to depth and
    // leaves kFxRet as the pc.
    snprintf(want, sizeof want, "return path differs (shadow %d/%d ret %08X vs lifted %d/%d %08X)", depth + 1, target,
             pc, depth, depth, kFxRet);
    EXPECT_NE(fx_call_logged(kFxAdd).find(want), std::string::npos) << want;
}

TEST_F(RdCheck, WhatNeverFailsACall) {
    struct Case {
        const char* name;
        FxVariant variant;
        uint32_t entry;
        const char* env;
        const char* log;
    } cases[] = {
        {"match", FX_ADD_OK, kFxAdd, nullptr, ""},
        {"scratch register", FX_ADD_SCRATCH_D0, kFxAdd, nullptr, ""},
        {"dead stack", FX_ADD_BELOW_SP, kFxAdd, nullptr, ""},
        {"flags", FX_ADD_FLAGS, kFxAdd, nullptr, ""},
        {"flags logged", FX_ADD_FLAGS, kFxAdd, "TG_RD_FLAGS",
         "[RD] FLAGS FUN_00002000 (002000): NZVC 0001, lifted 0000\n"},
        {"cost", FX_ADD_COST, kFxAdd, nullptr, "[RD] COST FUN_00002000 (002000): charges 5, lifted ran 3 instructions\n"},
        {"jump", FX_JUMP_OK, kFxJump, nullptr, ""},
        {"polls", FX_LOOP_OK, kFxLoop, nullptr, ""},
        {"reads", FX_IOR_OK, kFxIoRead, nullptr, ""},
        {"nested call", FX_CALLER_OK, kFxCaller, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.env) setenv(c.env, "1", 1);
        start({c.variant});
        // start clears this switch along with the others, so it has to be set again before the
        // calls.
        if (c.env) setenv(c.env, "1", 1);
        // Four calls, three checked: a log line appears once per routine.
        EXPECT_EQ(fx_call_logged(c.entry, 4), c.log);
        const RdStats* s = rd_entry_stats(0);
        EXPECT_EQ(s->checked, 3);
        EXPECT_EQ(s->passes, 3);
        EXPECT_EQ(s->failures, 0);
        EXPECT_EQ(s->unverifiable, 0);
        if (c.env) unsetenv(c.env);
    }
}

TEST_F(RdCheck, AReadAfterAWriteIsUnverifiable) {
    // The replacement does the same steps as the routine, yet the call must count as unverifiable:
    // neither a failure nor, as the exit report shows, a pass.
    start({FX_IOBOTH_OK});
    EXPECT_EQ(fx_call_logged(kFxIoBoth), "");
    EXPECT_EQ(rd_entry_stats(0)->unverifiable, 1);
    EXPECT_EQ(rd_entry_stats(0)->failures, 0);
    ASSERT_EQ(fx_io_writes.size(), 1u);  // the lifted write, done once
}

TEST_F(RdCheck, CheckedCallsAreOneTwoThenEveryEven) {
    // Calls 1 and 2 are checked, then 4, 6, 8 and so on. Of 5 calls that is 1, 2 and 4, making 3;
    // of 10 it is 1, 2, 4, 6, 8 and 10, making 6.
    struct Case {
        int calls, checked;
    } cases[] = {{1, 1}, {2, 2}, {3, 2}, {5, 3}, {10, 6}};
    for (const Case& c : cases) {
        // This replacement is wrong on every call, so each checked call is a failure that could be
        // logged.
        start({FX_ADD_REG});
        std::string log = fx_call_logged(kFxAdd, c.calls);
        const RdStats* s = rd_entry_stats(0);
        EXPECT_EQ(s->hook_calls, c.calls);
        EXPECT_EQ(s->checked, c.checked) << c.calls;
        // The first three failures are logged, numbered by checked call.
        for (int k = 1; k <= 4; k++) {
            std::string tag = "), call " + std::to_string(k) + ":";
            // With 10 calls, 6 are checked and the tags 1, 2 and 3 must appear but not 4. With 2
            // calls only 1 and 2 may appear.
            EXPECT_EQ(log.find(tag) != std::string::npos, k <= c.checked && k <= 3) << c.calls << " " << k;
        }
    }
}

// After a checked call the machine is as the translated routine left it, with its I/O
// writes done once, whatever the replacement did.
TEST_F(RdCheck, StateAfterACheckedCallIsTheLiftedOne) {
    struct Snapshot {
        // 64 bytes are room for the 68000's sixteen 32-bit data and address registers.
        uint8_t regs[64];
        std::vector<uint8_t> ram;
        std::vector<std::string> io;
        int32_t depth, target;
        uint32_t pc;
        int32_t budget;
    };
    // start sets the machine up anew, so both runs of a case begin from the same state and differ
    // only in the mode. D2 and the compare input come after it, because the setup clears memory.
    auto run = [&](FxVariant v, uint32_t entry, const char* mode) {
        start({v}, mode);
        fx_set_d(2, 0x12345678);
        m68k_write(kFxCmpIn, 2, 0x4321);
        fx_call_logged(entry);
        Snapshot s;
        memcpy(s.regs, m68k_cur->regs.b, 64);
        s.ram.assign(board_mem()->work_ram, board_mem()->work_ram + kWorkRamBytes);
        s.io = fx_io_writes;
        m68k_shadow_save(&s.depth, &s.target, &s.pc);
        s.budget = m68k_cur->clock.budget;
        return s;
    };
    struct Case {
        FxVariant variant;
        uint32_t entry;
    } cases[] = {
        {FX_ADD_REG, kFxAdd},       {FX_ADD_D3, kFxAdd},       {FX_ADD_MEM, kFxAdd},
        {FX_ADD_A6, kFxAdd},        {FX_ADD_FAKE_UNWIND, kFxAdd}, {FX_ADD_COST, kFxAdd},
        {FX_JUMP_RTS, kFxJump},     {FX_JUMP_SP, kFxJump},      {FX_IOW_VALUE, kFxIoWrite}, {FX_IOW_TWICE, kFxIoWrite},
        {FX_IOR_TWICE, kFxIoRead},  {FX_LOOP_BADPOLL, kFxLoop}, {FX_IOBOTH_OK, kFxIoBoth},
        {FX_CALLER_OK, kFxCaller},  {FX_CMP_BUG, kFxCmp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fx_variant(c.variant)->name);
        // The run in mode 0 supplies the reference state; the checked run has to end in the same
        // one.
        Snapshot want = run(c.variant, c.entry, "0");
        Snapshot got = run(c.variant, c.entry, "check");
        EXPECT_EQ(memcmp(want.regs, got.regs, 64), 0);
        EXPECT_TRUE(want.ram == got.ram);
        EXPECT_EQ(want.io, got.io);
        EXPECT_EQ(want.depth, got.depth);
        EXPECT_EQ(want.target, got.target);
        EXPECT_EQ(want.pc, got.pc);
        // FX_ADD_COST takes 5 from the budget where the routine takes 3, so an equal budget shows
        // that the replacement's charge was not kept.
        EXPECT_EQ(want.budget, got.budget);
    }
}

TEST_F(RdCheck, ARoutineWithNoTranslationEndsWithStatus7) {
    // 0x3000 is not among the functions the fixture puts in its table, so there is nothing to
    // compare this replacement with.
    static const RdReplacement orphan = {0x3000, [] { return (int32_t)0; }, 0, 0, 0, "FUN_00003000", 0};
    EXPECT_EXIT(
        {
            dup2(2, 1);
            fx_clear_switches();
            fx_setup();
            setenv("TG_RD", "check", 1);
            rd_register_table(&orphan, 1);
            rd_init();
            rd_entry_hook(0x3000);
            exit(0);
        },
        ::testing::ExitedWithCode(7), "\\[RD\\] no lifted function at 003000");
}

TEST_F(RdCheck, ExitReport) {
    // One replacement for each verdict: pass, FAIL, not called and unverifiable. The first charges
    // 5, but its cost column shows the 3 instructions the lifted routine ran, and the difference
    // in timing still counts as a pass.
    start({FX_ADD_COST, FX_JUMP_RTS, FX_IOW_OK, FX_IOBOTH_OK});
    fx_call_logged(kFxAdd);
    fx_call_logged(kFxJump);
    fx_call_logged(kFxIoBoth);
    // The capture starts after the calls, whose own mismatch and cost lines were taken by
    // fx_call_logged, so only the report is compared.
    testing::internal::CaptureStdout();
    rd_exit_report();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[RD] pass     002000 FUN_00002000   calls       1 pass       1 fail     0 unverif     0 | fuzz      0 "
              "fail    0 unverif    0 | cost 3.0 (3..3)\n"
              "[RD]          1 calls charged a different instruction count (timing only)\n"
              "[RD] FAIL     002100 FUN_00002100   calls       1 pass       0 fail     1 unverif     0 | fuzz      0 "
              "fail    0 unverif    0 | cost 2.0 (2..2)\n"
              "[RD] NOT CALLED 002200 FUN_00002200   calls       0 pass       0 fail     0 unverif     0 | fuzz      0 "
              "fail    0 unverif    0 | cost 0.0 (0..0)\n"
              "[RD] unverifiable 002600 FUN_00002600   calls       1 pass       0 fail     0 unverif     1 | fuzz      0 "
              "fail    0 unverif    0 | cost 3.0 (3..3)\n"
              "[RD] 4 replacements: 1 pass, 1 FAIL, 1 unverifiable, 1 not called\n"
              "[RD] divs.w overflows in FUN_0003124e on REAL calls (lifted + readable run each): 0\n");
}
}  // namespace
