// The runtime through hand-written guest routines: calls and returns, interrupts,
// traps, divisions by zero and the dispatcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/game_descriptor.h"
#include "core/m68k_runtime.h"
#include "core/rd_hooks.h"
#include "tests/runtime/fixture.h"

// Runs small guest routines on one shared cpu and compares registers, shadow stack, statistics and
// stderr text with expected values. Most tests enter a routine through host_call or call a runtime
// function directly, after the fixture has put the cpu back to its reset state. The shadow stack
// is the common thread: pushes record a return address with A7, m68k_rts picks the frame to unwind
// to, and m68k_call_returned tells each native level whether to go on returning. Dispatch lookup,
// status register packing and the division helpers are checked against tables or a reference
// search.
#define KIT_READ(addr, size) fx::read((addr), (size))
// Both macros have to be defined before the kit header is included, so that its guest memory
// accesses go to the fixture's memory.
#define KIT_WRITE(addr, size, value) fx::write((addr), (size), (value))
#include "tests/kit/m68k_kit.h"

// Declared outside the unnamed namespace, because inside it the name would mean a different
// function with internal linkage. DispatchMissReportsFromAndTarget calls it directly.
int m68k_fn_002000(uint32_t pc);

const GameDescriptor* game_desc = nullptr;

namespace {

using namespace fx;

M68kCpu cpu;

// Registers are addressed by byte offset, four bytes each: D(3) reads at M68K_D0 + 12.
uint32_t D(int n) { return m68k_reg32(&cpu.regs, M68K_D0 + 4 * n); }
void set_D(int n, uint32_t v) { m68k_set_reg32(&cpu.regs, M68K_D0 + 4 * n, v); }
uint32_t A7() { return m68k_reg32(&cpu.regs, M68K_A7); }

int count_of(const std::string& s, const std::string& what) {
    int n = 0;
    // The search resumes one character after the last hit, so overlapping hits count too: "aa" is
    // found twice in "aaa".
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) n++;
    return n;
}

class Runtime : public ::testing::Test {
protected:
    // Runs once per test, not per table row; tests that loop over cases call setup again
    // themselves so that one row's registers and frames do not leak into the next.
    void SetUp() override { setup(&cpu); }
};

TEST_F(Runtime, ResetLeavesTheSentinelAndTheResetState) {
    EXPECT_EQ(cpu.shadow.depth, 1);
    EXPECT_EQ(cpu.shadow.ret[0], M68K_SENTINEL);
    EXPECT_EQ(cpu.shadow.saved_sp[0], kStackTop);
    EXPECT_EQ(cpu.shadow.unwind_target, -1);
    EXPECT_EQ(A7(), kStackTop);
    EXPECT_EQ(m68k_get_sr(&cpu.regs), 0x2700);
    // The copy of SR takes up the upper 16 bits of the long word read here, hence the shift.
    EXPECT_EQ(m68k_reg32(&cpu.regs, M68K_SR_COPY) >> 16, 0x2700u);
    // The bytes stand in the order T, S, IPL, X, N, Z, V, C. S = 1 and IPL = 7 give 0x2000 +
    // 0x0700 = 0x2700.
    const uint8_t flags[8] = {0, 1, 7, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, memcmp(&cpu.regs.b[M68K_FLAG_T], flags, 8));
}

// Each case: a routine entered from the host with a guest call, the data registers it
// must leave, and the shadow stack must be back at the sentinel with the host's own
// return address as the unwind pc.
struct FlowCase {
    const char* what;
    uint32_t entry;
    uint32_t a0;
    // Tells which path ran: the whole leaf leaves 1 in D1 and D2, while entry at 0x2002 leaves D1
    // at 0.
    uint32_t d[8];
};

TEST_F(Runtime, GuestControlFlowComesBackToTheCaller) {
    const FlowCase cases[] = {
        {"leaf", LEAF, 0, {0, 1, 1, 0, 0, 0, 0, 0}},
        {"jump into the middle of a routine", 0x2002, 0, {0, 0, 1, 0, 0, 0, 0, 0}},
        {"nested direct calls and a computed call", TOP, 0x2002, {0, 1, 2, 2, 0, 0, 0, 0}},
        {"pop-and-jump: RTS to an address no frame holds", POPJMP, 0, {0, 0, 0, 0, 1, 0, 0, 0}},
        {"return that skips a level", SKIP_OUTER, 0, {0, 0, 0, 0, 0, 0, 1, 0}},
        {"tail jump, direct form", TAIL_DIRECT, 0, {1, 1, 1, 0, 0, 0, 0, 0}},
        {"tail jump, dispatch form", TAIL_DISPATCH, 0, {1, 0, 1, 0, 0, 0, 0, 0}},
        {"CALLM and RTM", CALLM, 0, {0, 1, 1, 0, 0, 0, 0, 0}},
        {"data taken for code continues", DATA, 0, {0, 0, 0, 1, 0, 0, 0, 0}},
    };
    for (const FlowCase& c : cases) {
        SCOPED_TRACE(c.what);
        setup(&cpu);
        m68k_set_reg32(&cpu.regs, M68K_A0, c.a0);
        EXPECT_EQ(host_call(c.entry), 0);
        EXPECT_EQ(cpu.shadow.unwind_pc, kHostRet);
        // An unwind target still set here would make the next m68k_call_returned believe that an
        // unwind is under way.
        EXPECT_EQ(cpu.shadow.unwind_target, -1);
        EXPECT_EQ(cpu.shadow.depth, 1);
        EXPECT_EQ(A7(), kStackTop);
        for (int n = 0; n < 8; n++) EXPECT_EQ(D(n), c.d[n]) << "D" << n;
    }
}

// The push counter is not lowered by returns, so it still tells how many frames were opened after
// the depth is back at 1.
TEST_F(Runtime, PopAndJumpKeepsTheNativeCallOpenUntilAnOuterReturn) {
    EXPECT_EQ(host_call(POPJMP), 0);
    // Host call, the BSR to POPPER: two pushes; the unmatched RTS pushed nothing.
    EXPECT_EQ(cpu.shadow.push_count, 3u);  // sentinel + 2
    EXPECT_EQ(m68k_reg32(&cpu.regs, M68K_CONT), kHostRet);
}

TEST_F(Runtime, UntranslatedInstructionsAreReportedAsTraps) {
    testing::internal::CaptureStderr();
    host_call(CALLM);
    host_call(DATA);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[TRAP] f0 at 0x00B002 -> 0x00000000: unimplemented userop callm\n"), std::string::npos);
    EXPECT_NE(err.find("[TRAP] f0 at 0x00B104 -> 0x00000000: unimplemented userop rtm\n"), std::string::npos);
    EXPECT_NE(err.find("[TRAP] f0 at 0x00B200 -> 0x00000000: invalid instruction (data disassembled as code)\n"),
              std::string::npos);
    // Two of the three come from CALLM, one from DATA. The guest goes on after each of them, or
    // the later reports would be absent.
    EXPECT_EQ(cpu.stats.trap_count, 3u);
}

// m68k_rts is called with A7 already past the popped address, so an exact match means A7 ==
// saved_sp + 4. Only when no frame fits exactly does the nearest frame with the same address win.
// Frames 1 and 4 share 0x100 to tell the two rules apart: A7 = 0x1004 picks frame 1 although frame
// 4 is nearer, and A7 = 0x2000 fits neither and picks 4.
TEST_F(Runtime, RtsMatchingPrefersTheExactStackPointer) {
    struct Case {
        const char* what;
        uint32_t ret;
        uint32_t sp;
        int expect;  // frame matched, -1 none
    };
    // Frames above the sentinel: 1 (0x100, sp 0x1000), 2 (0x200, sp 0xFF0),
    // 3 (interrupt, sp 0xFE0), 4 (0x100, sp 0xFD0).
    const Case cases[] = {
        {"exact at the top", 0x100, 0xFD4, 4},
        {"exact below the top", 0x100, 0x1004, 1},
        {"moved stack pointer: nearest frame with the address", 0x100, 0x2000, 4},
        {"under an interrupt frame", 0x200, 0xFF4, 2},
        {"no frame holds it", 0x300, 0xFF4, -1},
        {"an interrupt frame's marker never matches inexactly", M68K_IRQ_FRAME, 0x5000, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setup(&cpu);
        const uint32_t rets[] = {0x100, 0x200, M68K_IRQ_FRAME, 0x100};
        const uint32_t sps[] = {0x1000, 0xFF0, 0xFE0, 0xFD0};
        for (int i = 0; i < 4; i++) {
            // A7 has to be set before the push, because the push stores it as the frame's saved
            // stack pointer. The sentinel holds index 0, so the first push returns 1.
            m68k_set_reg32(&cpu.regs, M68K_A7, sps[i]);
            EXPECT_EQ(m68k_shadow_push(rets[i]), i + 1);
        }
        m68k_set_reg32(&cpu.regs, M68K_A7, c.sp);
        int r = m68k_rts(c.ret);
        if (c.expect < 0) {
            EXPECT_EQ(r, 0);
            // Without a match the stack stays as it was, sentinel plus four frames, and the result
            // 0 makes the RTS an ordinary jump.
            EXPECT_EQ(cpu.shadow.depth, 5);
            EXPECT_EQ(cpu.shadow.unwind_target, -1);
        } else {
            EXPECT_EQ(r, 1);
            // The matched frame goes together with those above it: a match on frame 1 leaves only
            // the sentinel, depth 1.
            EXPECT_EQ(cpu.shadow.depth, c.expect);
            EXPECT_EQ(cpu.shadow.unwind_target, c.expect);
            EXPECT_EQ(cpu.shadow.unwind_pc, c.ret);
        }
    }
}

TEST_F(Runtime, RtsWithNoFramesIsAJump) {
    // Only the counter is cleared; ret[0] still holds the sentinel address, so the search must go
    // by depth and not by what is left in the array.
    cpu.shadow.depth = 0;
    EXPECT_EQ(m68k_rts(M68K_SENTINEL), 0);
}

// The argument is the caller's own frame index. Result 1 means the target lies further out and the
// caller must return as well, with the target left in place. Result 0 means the caller may go on,
// and the target is cleared.
TEST_F(Runtime, CallReturnedFollowsTheUnwindTarget) {
    m68k_shadow_push(0x10);  // 1
    m68k_shadow_push(0x20);  // 2
    cpu.shadow.unwind_target = 1;
    EXPECT_EQ(m68k_call_returned(2), 1);  // unwind goes further out
    EXPECT_EQ(cpu.shadow.unwind_target, 1);
    EXPECT_EQ(m68k_call_returned(1), 0);  // its own frame
    EXPECT_EQ(cpu.shadow.unwind_target, -1);
    cpu.shadow.unwind_target = 3;
    EXPECT_EQ(m68k_call_returned(1), 0);  // a deeper target counts as reached
}

TEST_F(Runtime, ReturnToTheSentinelUnwindsEverything) {
    // The reset routine's RTS to 0xFFFFFFFE: matches frame 0, depth 0.
    m68k_set_reg32(&cpu.regs, M68K_A7, kStackTop + 4);
    EXPECT_EQ(m68k_rts(M68K_SENTINEL), 1);
    EXPECT_EQ(cpu.shadow.depth, 0);
    // Target 0 is below the index of any call frame, so each native level on the way out sees a
    // target further out and returns too. It must not be confused with -1, which means no unwind.
    EXPECT_EQ(cpu.shadow.unwind_target, 0);
}

TEST_F(Runtime, InterruptRunsNestedAndRteUnwindsCallFramesAboveIt) {
    // Old SR: T, N and C set, S clear, IPL 0. The handler keeps T and the flags.
    m68k_set_sr(&cpu.regs, 0x8009);
    m68k_take_irq(3);
    EXPECT_EQ(D(0), 1u);
    EXPECT_EQ(D(1), 0u) << "code after the nested call must be skipped by the RTE";
    // 0x8009 with S (0x2000) and IPL 3 (0x0300) added gives 0xA309; the RTE brings back the old
    // value.
    EXPECT_EQ(sr_in_handler, 0xA309);
    EXPECT_EQ(m68k_get_sr(&cpu.regs), 0x8009);
    EXPECT_EQ(m68k_reg32(&cpu.regs, M68K_SR_COPY) >> 16, 0x8009u);
    EXPECT_EQ(cpu.shadow.depth, 1);
    EXPECT_EQ(cpu.shadow.open_irq_frames, 0);
    EXPECT_EQ(cpu.shadow.unwind_target, -1);
    EXPECT_EQ(cpu.stats.irq_taken[3], 1u);
    // No exception frame is pushed or popped: only the two BSRs' return addresses moved A7.
    EXPECT_EQ(A7(), kStackTop - 8);
}

TEST_F(Runtime, InterruptVectorComesFromVbr) {
    m68k_set_reg32(&cpu.regs, M68K_VBR, 0x400);
    // The vector of a level lies at VBR + 0x60 + 4 * level, here 0x400 + 0x60 + 8 = 0x468.
    poke32(0x400 + 0x60 + 4 * 2, IRQ_HANDLER);
    poke32(0x60 + 4 * 2, 0);  // the unrelocated vector would trap and stop
    m68k_set_sr(&cpu.regs, 0x2000);
    m68k_take_irq(2);
    EXPECT_EQ(D(0), 1u);
    EXPECT_EQ(sr_in_handler, 0x2200);
}

int seq_pos;
std::vector<int> seq;
// Plays back a scripted list, one answer per call. Once the list is used up it reports 0, nothing
// pending, so a script that is too short cannot read past the end.
int seq_level() { return seq_pos < (int)seq.size() ? seq[seq_pos++] : 0; }

// A level is taken when it is above the mask, and 7 even at IPL 7. The function is asked again
// after each interrupt, and a repeat of the level just taken ends the service. With IPL 3 and
// answers 5, 2, 7, level 5 runs, 2 is not above 3 and ends the round, and the 7 is never reached.
TEST_F(Runtime, ServiceTakesLevelsAboveTheMask) {
    struct Case {
        const char* what;
        int ipl;
        std::vector<int> levels;      // successive answers of the level function
        std::vector<uint32_t> taken;  // interrupts taken per level 1-7
    };
    const Case cases[] = {
        {"nothing pending", 0, {0}, {0, 0, 0, 0, 0, 0, 0}},
        {"above the mask", 2, {3, 0}, {0, 0, 1, 0, 0, 0, 0}},
        {"equal to the mask stays pending", 3, {3}, {0, 0, 0, 0, 0, 0, 0}},
        {"level 7 at IPL 7", 7, {7, 0}, {0, 0, 0, 0, 0, 0, 1}},
        {"a still-pending source is taken once", 0, {5, 5, 5}, {0, 0, 0, 0, 1, 0, 0}},
        {"a newly reported level follows", 1, {2, 5, 0}, {0, 1, 0, 0, 1, 0, 0}},
        {"a new level under the mask ends it", 3, {5, 2, 7}, {0, 0, 0, 0, 1, 0, 0}},
    };
    poke32(0x60 + 4 * 7, IRQ_HANDLER);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setup(&cpu);
        // Set after setup so that level 7 runs the plain handler here and not the one that spends
        // its budget, which InterruptsNestAtMostFiveDeep relies on.
        poke32(0x60 + 4 * 7, IRQ_HANDLER);
        cpu.regs.b[M68K_FLAG_IPL] = (uint8_t)c.ipl;
        seq = c.levels;
        seq_pos = 0;
        m68k_service_irqs(seq_level);
        // The expected list starts at level 1, so level l is at index l - 1.
        for (int l = 1; l <= 7; l++) EXPECT_EQ(cpu.stats.irq_taken[l], c.taken[l - 1]) << "level " << l;
        EXPECT_EQ(cpu.regs.b[M68K_FLAG_IPL], c.ipl);
        EXPECT_EQ(cpu.shadow.depth, 1);
    }
}

int always_7() { return 7; }

// Level 7 is not held back by the mask, so only the limit on open interrupt frames ends the
// nesting. The total is also 5: on the way out each service call is told 7 again, and a source
// that is still pending is not taken twice by the same call.
TEST_F(Runtime, InterruptsNestAtMostFiveDeep) {
    // The level-7 handler spends its budget; the slice services interrupts again.
    slice_irq_level = always_7;
    m68k_service_irqs(always_7);
    EXPECT_EQ(max_open_irq, 5);
    EXPECT_EQ(cpu.stats.irq_taken[7], 5u);
    EXPECT_EQ(cpu.shadow.open_irq_frames, 0);
    EXPECT_EQ(cpu.shadow.depth, 1);
}

TEST_F(Runtime, TrapsAfterTheFortiethAreCountedNotPrinted) {
    cpu.clock.frame = 7;
    // D0 is the loop count of TRAPS. One trap past the limit of 40 is enough to show that counting
    // goes on after printing has ended.
    set_D(0, 41);
    testing::internal::CaptureStderr();
    EXPECT_EQ(host_call(TRAPS), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(cpu.stats.trap_count, 41u);
    EXPECT_EQ(count_of(err, "[TRAP] f7 at 0x00A004 -> 0x00000000: unimplemented userop __m68k_trap\n"), 40);
    EXPECT_EQ(count_of(err, "[TRAP] (further traps counted, not printed)\n"), 1);
    // The notice comes right after the 40th report.
    EXPECT_EQ(err.rfind("[TRAP] (further"), err.size() - strlen("[TRAP] (further traps counted, not printed)\n"));
    EXPECT_STREQ(cpu.stats.last_trap, "frame 7: 0x00A004 -> 0x00000000: unimplemented userop __m68k_trap");
}

TEST_F(Runtime, TrapTextIsCutToItsField) {
    std::string long_text(400, 'x');
    m68k_trap(0x123456, 0x89ABCDEF, long_text.c_str());
    EXPECT_EQ(strlen(cpu.stats.last_trap), sizeof cpu.stats.last_trap - 1);
    // rfind with position 0 can match only at the very start, so this is a prefix test. The first
    // address is printed with six digits, the target with eight.
    EXPECT_EQ(std::string(cpu.stats.last_trap).rfind("frame 0: 0x123456 -> 0x89ABCDEF: xxx", 0), 0u);
}

TEST_F(Runtime, FuzzRoundsKeepTrapsAndDivisionsQuiet) {
    rd_fuzz_run = 1;
    testing::internal::CaptureStderr();
    m68k_trap(1, 2, "quiet");
    m68k_divide_by_zero("quiet");
    std::string err = testing::internal::GetCapturedStderr();
    // The flag is a global that setup is not relied on to clear, so it is put back before the
    // checks.
    rd_fuzz_run = 0;
    EXPECT_EQ(err, "");
    EXPECT_EQ(cpu.stats.trap_count, 0u);
    EXPECT_EQ(cpu.stats.div_zero_notices, 0u);
    EXPECT_STREQ(cpu.stats.last_trap, "frame 0: 0x000001 -> 0x00000002: quiet");  // kept all the same
}

TEST_F(Runtime, DivisionByZeroGivesZeroAndThreeNotices) {
    cpu.clock.frame = 12;
    // Nonzero start values, so that the zeros checked below must come from the divisions.
    set_D(1, 0x12345678);
    set_D(2, 0x87654321);
    testing::internal::CaptureStderr();
    EXPECT_EQ(host_call(DIVZERO), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(D(1), 0u);
    EXPECT_EQ(D(2), 0u);
    // The fourth division by zero is counted but no longer printed.
    EXPECT_EQ(cpu.stats.div_zero_notices, 4u);
    EXPECT_EQ(err,
              "[ZV] f12: unsigned divide by zero (the 68K takes vector 5); continuing with 0\n"
              "[ZV] f12: unsigned divide by zero (the 68K takes vector 5); continuing with 0\n"
              "[ZV] f12: signed divide by zero (the 68K takes vector 5); continuing with 0\n");
}

TEST_F(Runtime, NoticesUseTheBindingsTag) {
    setup(&cpu, "QX");
    testing::internal::CaptureStderr();
    m68k_divide_by_zero("unsigned divide by zero");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[QX] f0: unsigned divide by zero (the 68K takes vector 5); continuing with 0\n");
}

TEST_F(Runtime, BackwardBranchRunsTheSliceWhenTheBudgetIsSpent) {
    // A hundred iterations take the back edge 99 times. Each refill of 12 lasts four of them at
    // three instructions each, so 96 back edges spend 24 refills and the last three do not reach
    // zero.
    cpu.clock.budget = 12;
    slice_refill = 12;
    EXPECT_EQ(host_call(LOOP), 0);
    EXPECT_EQ(D(0), 100u);
    // Three instructions an iteration: the budget reaches 0 at every 4th back edge of 99.
    EXPECT_EQ(slices, 24);
}

TEST_F(Runtime, ComputedCallSwitchesTheProbeWatchOffForItsDuration) {
    rd_probe_watch = 1;
    EXPECT_EQ(host_call(CALL_WATCH), 0);
    // The watch has to be switched back on after the call; the callee itself saw it off, as
    // probe_watch_seen shows.
    EXPECT_EQ(rd_probe_watch, 1);
    rd_probe_watch = 0;
    EXPECT_EQ(probe_watch_seen, 0);
}

TEST_F(Runtime, DispatchMissReportsFromAndTarget) {
    testing::internal::CaptureStderr();
    // The target comes first in the call, but the report prints the origin first. The result 0
    // means that a miss starts no unwind, so the caller goes on.
    EXPECT_EQ(m68k_dispatch(0x2001, 0x4444), 0);
    // Inside a routine's own branch: pc and target are the address.
    EXPECT_EQ(m68k_fn_002000(0x2003), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[TRAP] f0 at 0x004444 -> 0x00002001: jump to an address that is no known instruction\n"),
              std::string::npos);
    EXPECT_NE(err.find("[TRAP] f0 at 0x002003 -> 0x00002003: jump to an address that is no known instruction\n"),
              std::string::npos);
}

TEST_F(Runtime, EmptyTableTrapsWithoutReadingIt) {
    M68kDispatchTable empty{};  // null pointers: any read would crash
    cpu.table = empty;
    testing::internal::CaptureStderr();
    EXPECT_EQ(m68k_dispatch(0x4000, 0x100), 0);
    EXPECT_EQ(m68k_lookup(0x4000), nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(cpu.stats.last_trap, "frame 0: 0x000100 -> 0x00004000: jump to an address that is no known instruction");
}

// The search the dispatcher must agree with.
int32_t reference_search(const M68kDispatchTable& t, uint32_t target) {
    // The upper bound is signed so that an empty table gives -1 and the loop is not entered.
    int32_t low = 0, high = (int32_t)t.count - 1;
    while (low <= high) {
        int32_t mid = (low + high) / 2;
        if (target < t.addrs[mid])
            high = mid - 1;
        else if (target > t.addrs[mid])
            low = mid + 1;
        else
            return mid;
    }
    return -1;
}

// fn_a and fn_b are never called in this test; only their addresses are compared with what the
// lookup returns.
int fn_a(uint32_t) { return 1; }
int fn_b(uint32_t) { return 2; }

// Each table is searched twice, first without and then with the bucket index, and both passes must
// give the same function as reference_search, or null for an address that is not in the table.
TEST_F(Runtime, LookupAgreesWithBinarySearch) {
    struct Shape {
        uint32_t n;
        bool two_regions;  // half the code far away from the rest: uneven buckets
    };
    const Shape shapes[] = {{1, false}, {2, false}, {3, false}, {7, false}, {64, false},
                            {1000, false}, {32768, false}, {5000, true}, {2, true}};
    std::mt19937 rng(5);
    for (const Shape& sh : shapes) {
        SCOPED_TRACE(testing::Message() << sh.n << (sh.two_regions ? " in two regions" : ""));
        std::vector<uint32_t> addrs;
        uint32_t a = 0x400;
        for (uint32_t i = 0; i < sh.n; i++) {
            if (sh.two_regions && i == sh.n / 2) a = 0xFF000000u;
            // Steps of 2, 4, 6 or 8 keep the addresses even and strictly rising, as a binary
            // search needs. The far region starts high but its 2500 entries of at most 8 bytes do
            // not wrap around 32 bits.
            addrs.push_back(a += 2 + 2 * (rng() % 4));
        }
        std::vector<uint16_t> index(sh.n);
        // Neighbouring entries alternate between the two functions, so a lookup that is off by one
        // entry returns the wrong pointer.
        for (uint32_t i = 0; i < sh.n; i++) index[i] = (uint16_t)(i & 1);
        M68kFn fns[2] = {fn_a, fn_b};
        M68kDispatchTable table{addrs.data(), index.data(), fns, sh.n};
        std::vector<uint32_t> probes = {0, 0x3FF, 0xFFFFFFFF, addrs.front(), addrs.back(), addrs.back() + 2};
        // Hits an entry or the odd address on either side of it. As the entries are even, the odd
        // ones must miss.
        for (int k = 0; k < 3000; k++) probes.push_back(addrs[rng() % sh.n] + (rng() % 3) - 1);
        for (int indexed = 0; indexed < 2; indexed++) {
            SCOPED_TRACE(indexed ? "bucket index" : "plain search");
            if (indexed) {
                m68k_cpu_init(&cpu, &table, &cpu.bind);
                // Makes sure the index exists for this table; without it the second pass would
                // only repeat the plain search.
                ASSERT_EQ(cpu.dindex.built_for, addrs.data());
            } else {
                cpu.table = table;
                // A null built_for marks the index as not built, which forces the plain search for
                // the new table.
                cpu.dindex.built_for = nullptr;
            }
            for (uint32_t t : probes) {
                int32_t ref = reference_search(table, t);
                ASSERT_EQ(m68k_lookup(t), ref < 0 ? nullptr : fns[index[ref]]) << std::hex << t;
            }
        }
    }
}

TEST_F(Runtime, StatusRegisterFromTheFlagBytes) {
    struct Case {
        uint8_t flags[8];  // T S IPL X N Z V C
        uint16_t sr;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, 0x0000}, {{1, 0, 0, 0, 0, 0, 0, 0}, 0x8000},
        {{0, 1, 0, 0, 0, 0, 0, 0}, 0x2000}, {{0, 0, 7, 0, 0, 0, 0, 0}, 0x0700},
        {{0, 0, 5, 0, 0, 0, 0, 0}, 0x0500}, {{0, 0, 0, 1, 0, 0, 0, 0}, 0x0010},
        {{0, 0, 0, 0, 1, 0, 0, 0}, 0x0008}, {{0, 0, 0, 0, 0, 1, 0, 0}, 0x0004},
        {{0, 0, 0, 0, 0, 0, 1, 0}, 0x0002}, {{0, 0, 0, 0, 0, 0, 0, 1}, 0x0001},
        {{1, 1, 7, 1, 1, 1, 1, 1}, 0xA71F}, {{0, 1, 7, 0, 0, 0, 0, 0}, 0x2700},
    };
    for (const Case& c : cases) {
        // Overwrites the eight flag bytes in one go, which depends on their lying side by side in
        // the order T to C. With all of them set, 0x8000 + 0x2000 + 0x0700 + 0x001F gives 0xA71F.
        memcpy(&cpu.regs.b[M68K_FLAG_T], c.flags, 8);
        EXPECT_EQ(m68k_get_sr(&cpu.regs), c.sr);
        M68kRegisterFile r{};
        m68k_set_sr(&r, c.sr);
        EXPECT_EQ(0, memcmp(&r.b[M68K_FLAG_T], c.flags, 8)) << std::hex << c.sr;
        // The copy is stored high byte first, whatever the host's byte order.
        EXPECT_EQ(r.b[M68K_SR_COPY] << 8 | r.b[M68K_SR_COPY + 1], c.sr);
    }
    // Bits the 68K does not have are dropped.
    M68kRegisterFile r{};
    m68k_set_sr(&r, 0xFFFF);
    EXPECT_EQ(m68k_get_sr(&r), 0xA71F);
}

// A frame is stale when its saved stack pointer is below A7; an equal one stays. With A7 = 0xFF8
// the frames at 0xFD0, 0xFE0 and 0xFF0 go and the one at 0x1000 stays, so depth is 2 with one
// interrupt open. A7 = 0x1F004 is above even the sentinel's 0x1F000 and leaves depth 0.
TEST_F(Runtime, DropAboveSpRemovesStaleFramesAndRecountsInterrupts) {
    struct Case {
        const char* what;
        uint32_t sp;
        int depth;
        int open_irq;
    };
    // Above the sentinel (sp 0x1F000): interrupt (0x1000), call (0xFF0), interrupt
    // (0xFE0), call (0xFD0). open_irq_frames starts at 2.
    const Case cases[] = {
        {"nothing stale", 0xFD0, 5, 2},
        {"top call dropped", 0xFD4, 4, 2},
        {"down to the first interrupt", 0xFF8, 2, 1},
        {"all frames above the sentinel", 0x2000, 1, 0},
        {"stops at the first frame not below", 0x1F004, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setup(&cpu);
        const uint32_t rets[] = {M68K_IRQ_FRAME, 0x100, M68K_IRQ_FRAME, 0x200};
        const uint32_t sps[] = {0x1000, 0xFF0, 0xFE0, 0xFD0};
        for (int i = 0; i < 4; i++) {
            m68k_set_reg32(&cpu.regs, M68K_A7, sps[i]);
            m68k_shadow_push(rets[i]);
        }
        // Set by hand to agree with the two interrupt markers just pushed.
        cpu.shadow.open_irq_frames = 2;
        m68k_set_reg32(&cpu.regs, M68K_A7, c.sp);
        EXPECT_EQ(m68k_shadow_drop_above_sp(), c.depth);
        EXPECT_EQ(cpu.shadow.depth, c.depth);
        EXPECT_EQ(cpu.shadow.open_irq_frames, c.open_irq);
    }
}

TEST_F(Runtime, PrintShadowStackShowsTheNewestTwelve) {
    for (uint32_t i = 1; i <= 14; i++) m68k_shadow_push(0x1000 + i);
    testing::internal::CaptureStderr();
    m68k_print_shadow_stack();
    std::string want = "  shadow stack:";
    // Newest first: pushes 14 down to 3 are the twelve shown; 2, 1 and the sentinel are left out.
    for (uint32_t i = 14; i >= 3; i--) {
        char b[16];
        snprintf(b, sizeof b, " %08X", 0x1000 + i);
        want += b;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), want + "\n");
}

TEST_F(Runtime, SaveAndRestoreTheShadowState) {
    m68k_shadow_push(0x10);
    int32_t d, t;
    uint32_t p;
    cpu.shadow.unwind_pc = 0x1234;
    m68k_shadow_save(&d, &t, &p);
    EXPECT_EQ(d, 2);
    EXPECT_EQ(t, -1);
    EXPECT_EQ(p, 0x1234u);
    m68k_shadow_restore(0, -1, 0);  // what the older board does at every fiber start
    EXPECT_EQ(cpu.shadow.depth, 0);
    // Restore takes the values it is given, not the ones last saved, so target and pc differ from
    // the saved ones on purpose.
    m68k_shadow_restore(d, 1, 0x55);
    EXPECT_EQ(cpu.shadow.depth, 2);
    EXPECT_EQ(cpu.shadow.unwind_target, 1);
    EXPECT_EQ(cpu.shadow.unwind_pc, 0x55u);
}

TEST_F(Runtime, DivisionHelpersFollowThe68K) {
    struct Case {
        bool is_signed;
        uint32_t dividend;
        uint16_t divisor;
        // Remainder in the upper word, quotient in the lower: 100 / 7 gives 2 and 14. The
        // remainder takes the dividend's sign, so 100 / -7 leaves +2 and -100 / 7 leaves -2.
        // 0x100000 / 2 = 0x80000 does not fit a signed word, so V is set and the register keeps
        // the dividend.
        uint32_t result;
        uint8_t n, z, v;
    };
    const Case cases[] = {
        {false, 100, 7, (2u << 16) | 14, 0, 0, 0},
        {false, 0x10000, 1, 0x10000, 1, 0, 1},  // overflow: register kept
        {false, 5, 10, (5u << 16) | 0, 0, 1, 0},
        {true, (uint32_t)-100, 7, (0xFFFEu << 16) | 0xFFF2, 1, 0, 0},  // -14 rem -2
        {true, 100, (uint16_t)-7, (2u << 16) | 0xFFF2, 1, 0, 0},
        {true, 0x00100000, 2, 0x00100000, 1, 0, 1},
    };
    for (const Case& c : cases) {
        set_D(3, c.dividend);
        if (c.is_signed)
            kit_divs_w(&cpu, 3, (int16_t)c.divisor);
        else
            kit_divu_w(&cpu, 3, c.divisor);
        EXPECT_EQ(D(3), c.result) << c.dividend << " / " << c.divisor;
        EXPECT_EQ(cpu.regs.b[M68K_FLAG_N], c.n);
        EXPECT_EQ(cpu.regs.b[M68K_FLAG_Z], c.z);
        EXPECT_EQ(cpu.regs.b[M68K_FLAG_V], c.v);
    }
}

}  // namespace
