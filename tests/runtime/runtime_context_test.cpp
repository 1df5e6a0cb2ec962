// Guest contexts, and two runtime instances taking turns on two of them the way the
// older board runs its master and slave 68K.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "core/m68k_runtime.h"
#include "platform/guest_context.h"
#include "tests/runtime/fixture.h"

namespace {

using namespace fx;

struct Counter {
    int steps = 0;
    GuestContext* seen_inside = nullptr;
};

void count_three(void* arg) {
    Counter* c = (Counter*)arg;
    for (int i = 0; i < 3; i++) {
        c->steps++;
        c->seen_inside = guest_context_current();
        guest_context_yield();
    }
}

TEST(GuestContext, SwitchesYieldAndFinishes) {
    Counter c;
    GuestContext* ctx = guest_context_create(GUEST_STACK_BYTES, count_three, &c);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(guest_context_current(), nullptr);
    for (int round = 1; round <= 3; round++) {
        guest_context_switch(ctx);
        EXPECT_EQ(c.steps, round);
        EXPECT_EQ(c.seen_inside, ctx);
        EXPECT_EQ(guest_context_current(), nullptr);
        EXPECT_FALSE(guest_context_finished(ctx));
    }
    guest_context_switch(ctx);  // the entry returns
    EXPECT_TRUE(guest_context_finished(ctx));
    guest_context_switch(ctx);  // a finished context does not run again
    EXPECT_EQ(c.steps, 3);
    guest_context_destroy(ctx);
}

TEST(GuestContext, RefusesNonsense) {
    EXPECT_EQ(guest_context_create(GUEST_STACK_BYTES, nullptr, nullptr), nullptr);
    EXPECT_EQ(guest_context_create(0, count_three, nullptr), nullptr);
    guest_context_yield();  // on the host: nothing to go back to
    guest_context_destroy(nullptr);
}

int dig(int n) {
    volatile char page[1024];
    page[0] = (char)n;
    return n == 0 ? page[0] : dig(n - 1) + page[0];
}

TEST(GuestContext, OverflowHitsTheGuardPage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto abnormal = [](int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); };
    EXPECT_EXIT(
        {
            GuestContext* ctx = guest_context_create(64 * 1024, [](void*) { exit(dig(4096) & 0); },
                                                     nullptr);
            if (!ctx) exit(0);  // counts as a failure, like surviving the overflow
            guest_context_switch(ctx);
            exit(0);
        },
        abnormal, "");
}

// ---- Two instances ----

struct Instance {
    M68kCpu cpu;
    GuestContext* ctx;
    int yields;
    bool wrong_instance_on_resume;
};
Instance inst[2];

void yield_slice() {
    M68kCpu* self = m68k_cur;
    Instance* me = self == &inst[0].cpu ? &inst[0] : &inst[1];
    me->yields++;
    guest_context_yield();
    if (m68k_cur != self) me->wrong_instance_on_resume = true;
}

void instance_main(void* arg) {
    Instance* me = (Instance*)arg;
    (void)me;
    host_call(SPIN);  // never returns: the loop yields at its block ends
}

TEST(RuntimeInstances, TakeTurnsWithTheirOwnState) {
    // Both instances share the fake memory but not their stacks: give the second its own.
    for (int i = 0; i < 2; i++) {
        Instance& in = inst[i];
        setup(&in.cpu);
        in.cpu.bind.slice = yield_slice;
        in.yields = 0;
        in.wrong_instance_on_resume = false;
        m68k_set_reg32(&in.cpu.regs, M68K_A7, i == 0 ? 0x1F000 : 0x1E000);
        in.cpu.shadow.saved_sp[0] = m68k_reg32(&in.cpu.regs, M68K_A7);
        in.ctx = guest_context_create(GUEST_STACK_BYTES, instance_main, &in);
        ASSERT_NE(in.ctx, nullptr);
    }
    const int32_t budgets[2] = {40, 7};
    for (int round = 0; round < 50; round++) {
        for (int i = 0; i < 2; i++) {
            m68k_cur = &inst[i].cpu;
            inst[i].cpu.clock.budget = budgets[i];
            inst[i].cpu.clock.frame = (uint32_t)round;
            guest_context_switch(inst[i].ctx);
        }
    }
    // A trap on one instance only.
    m68k_cur = &inst[1].cpu;
    m68k_trap(1, 2, "slave only");

    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        const Instance& in = inst[i];
        EXPECT_FALSE(in.wrong_instance_on_resume);
        EXPECT_EQ(in.yields, 50);
        // Each loop iteration: D0++, then D1 += D0 in the callee.
        uint32_t d0 = m68k_reg32(&in.cpu.regs, M68K_D0);
        uint32_t d1 = m68k_reg32(&in.cpu.regs, M68K_D0 + 4);
        EXPECT_GT(d0, 0u);
        EXPECT_EQ(d1, d0 * (d0 + 1) / 2 - (in.cpu.shadow.depth == 3 ? d0 : 0));
        // Sentinel, the host call, and at most the loop's own BSR frame.
        EXPECT_GE(in.cpu.shadow.depth, 2);
        EXPECT_LE(in.cpu.shadow.depth, 3);
        EXPECT_EQ(in.cpu.shadow.ret[1], kHostRet);
        EXPECT_EQ(in.cpu.shadow.saved_sp[0], i == 0 ? 0x1F000u : 0x1E000u);
        EXPECT_EQ(in.cpu.stats.trap_count, i == 0 ? 0u : 1u);
    }
    // The smaller budget made fewer iterations.
    EXPECT_GT(m68k_reg32(&inst[0].cpu.regs, M68K_D0), m68k_reg32(&inst[1].cpu.regs, M68K_D0));
    for (Instance& in : inst) guest_context_destroy(in.ctx);
    m68k_cur = nullptr;
}

}  // namespace
