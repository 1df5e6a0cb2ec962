// The options a translation binds beside its step function: the accepted 0xCExx set with
// the words beyond the base board's, the indirect modes (bit-reversed 4 and 7), and the
// register snapshot of the idle check.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "sound/c25_core.h"

namespace {

// Exercises the C25 core's per-program options directly, with no translated program running. Each
// test gets a fresh zeroed state that SetUp resets, then sets option fields on it and calls the
// core's functions. The state borrows the accepted set by pointer, so the array must outlive the
// calls that read it.
struct Options : ::testing::Test {
    std::unique_ptr<C25State, void (*)(void*)> owner{(C25State*)std::calloc(1, sizeof(C25State)), std::free};
    // Initialised from owner, so it must stay declared after it.
    C25State* c = owner.get();
    uint32_t all[8];
    void SetUp() override {
        c25_reset(c);
        for (uint32_t& w : all) w = 0xFFFFFFFFu;
    }
};

TEST_F(Options, AcceptedSetStopsOthersWithTheLowByte) {
    uint32_t set[8] = {};
    // The set holds 256 bits, one per low byte of a 0xCExx word: 0x14 is bit 20 of word 0, while
    // 0x82 would be bit 2 of word 4, which stays zero here.
    set[0] = 1u << 0x14;  // PAC only
    c->misc_accept = set;
    c->p = 0x1234;
    EXPECT_TRUE(c25_exec_misc(c, 0xCE14, 0x0100));
    EXPECT_EQ(c->acc, 0x1234u);
    // A refused word returns false and leaves its low byte and the third argument, both as four
    // hex digits, in the error text.
    EXPECT_FALSE(c25_exec_misc(c, 0xCE15, 0x0101));
    EXPECT_STREQ(c->error, "CE 0015 at 0101");
    EXPECT_FALSE(c25_exec_misc(c, 0xCE82, 0x0102));  // NORM is outside the set too
    EXPECT_STREQ(c->error, "CE 0082 at 0102");
}

TEST_F(Options, TheWholeGroupWithAnAcceptedSet) {
    c->misc_accept = all;
    // The lambdas capture nothing, so they convert to plain function pointers. The rotate rows
    // pass through carry: 0xCE35 on 3 with carry 1 moves bit 0 out to carry and the old carry into
    // bit 31, giving 0x80000001.
    struct Case {
        uint16_t word;
        void (*before)(C25State*);
        void (*check)(C25State*);
    } cases[] = {
        {0xCE05, [](C25State*) {}, [](C25State* x) { EXPECT_EQ(x->cnf, 1); }},
        {0xCE0B, [](C25State*) {}, [](C25State* x) { EXPECT_EQ(x->pm, 3); }},
        {0xCE16, [](C25State* x) { x->acc = 10, x->p = 3; }, [](C25State* x) { EXPECT_EQ(x->acc, 7u); }},
        {0xCE1B, [](C25State* x) { x->acc = (uint32_t)-5; }, [](C25State* x) { EXPECT_EQ(x->acc, 5u); }},
        {0xCE1B, [](C25State* x) { x->acc = 0x80000000u, x->ovm = 1; },
         [](C25State* x) { EXPECT_EQ(x->acc, 0x7FFFFFFFu); EXPECT_EQ(x->ov, 1); }},
        {0xCE1C, [](C25State* x) { x->acc = 0x12345678; },
         [](C25State* x) { EXPECT_EQ(x->stack_depth, 1); EXPECT_EQ(c25_pop(x), 0x5678); }},
        {0xCE1D, [](C25State* x) { c25_push(x, 0xBEEF); }, [](C25State* x) { EXPECT_EQ(x->acc, 0xBEEFu); }},
        {0xCE1E, [](C25State* x) { x->pc = 0x0222; },
         [](C25State* x) { EXPECT_EQ(x->pc, 30); EXPECT_EQ(c25_pop(x), 0x0222); }},
        {0xCE27, [](C25State* x) { x->acc = 0x0F0F0000u; }, [](C25State* x) { EXPECT_EQ(x->acc, 0xF0F0FFFFu); }},
        {0xCE31, [](C25State*) {}, [](C25State* x) { EXPECT_EQ(x->c, 1); }},
        {0xCE33, [](C25State*) {}, [](C25State* x) { EXPECT_EQ(x->tc, 1); }},
        {0xCE34, [](C25State* x) { x->acc = 0x80000001u, x->c = 0; },
         [](C25State* x) { EXPECT_EQ(x->acc, 2u); EXPECT_EQ(x->c, 1); }},
        {0xCE35, [](C25State* x) { x->acc = 0x00000003u, x->c = 1; },
         [](C25State* x) { EXPECT_EQ(x->acc, 0x80000001u); EXPECT_EQ(x->c, 1); }},
        {0xCE52, [](C25State* x) { x->arp = 1, x->ar[1] = 5, x->ar[0] = 4; }, [](C25State* x) { EXPECT_EQ(x->tc, 1); }},
        {0xCE53, [](C25State* x) { x->arp = 1, x->ar[1] = 4, x->ar[0] = 4; }, [](C25State* x) { EXPECT_EQ(x->tc, 0); }},
        {0xCE26, [](C25State* x) { c25_push(x, 0x0333); }, [](C25State* x) { EXPECT_EQ(x->pc, 0x0333); }},
    };
    for (const Case& k : cases) {
        // Cases share one state, so each starts from a reset to keep registers and stack entries
        // of the previous one out.
        SetUp();
        c->misc_accept = all;
        k.before(c);
        ASSERT_TRUE(c25_exec_misc(c, k.word, 0)) << std::hex << k.word;
        k.check(c);
        // The checks inside the lambdas don't print the word, so it is added here, and the loop
        // ends at the first failing case.
        if (HasFailure()) {
            ADD_FAILURE() << std::hex << k.word;
            return;
        }
    }
}

TEST_F(Options, IndirectModes) {
    c->arp = 2;
    c->ar[0] = 0x0008;  // bit-reversed step: 0x0008 reversed is 0x1000
    struct Case {
        // Bit n enables mode n, taken from field bits 4 to 6: 0x46 has bits 1, 2 and 6, so field
        // 0x50 (mode 5) changes nothing. Zero selects the base behaviour instead of disabling all
        // modes.
        uint32_t modes;
        uint32_t field;
        uint16_t before, after;
    } cases[] = {
        {0, 0x50, 0x0100, 0x00F8},       // base: mode 5 is -AR0
        {0x46, 0x50, 0x0100, 0x0100},    // master: 1, 2, 6 only
        {0x46, 0x60, 0x0100, 0x0108},
        {0xF6, 0x70, 0x0000, 0x0008},    // +AR0 with the carry running down: 0, 8, 4, C, ...
        {0xF6, 0x70, 0x0008, 0x0004},
        {0xF6, 0x70, 0x0004, 0x000C},
        {0xF6, 0x40, 0x000C, 0x0004},    // -AR0 bit-reversed
        {0xF6, 0x40, 0x0004, 0x0008},
    };
    for (const Case& k : cases) {
        c->ar_modes = k.modes;
        // The modified register is AR2 because arp is 2. Bit-reversed, 0x0008 + 0x0008 is 0x1000 +
        // 0x1000 = 0x2000, which reverses back to 0x0004.
        c->ar[2] = k.before;
        // The returned address is the value before the step.
        EXPECT_EQ(c25_ar_modify(c, k.field), k.before);
        EXPECT_EQ(c->ar[2], k.after) << std::hex << k.modes << " " << k.field << " " << k.before;
    }
}

TEST_F(Options, RegisterSnapshotLeavesTheTimerPairOutUnlessAsked) {
    C25Regs r;
    c->acc = 7;
    c25_regs_save(c, &r);
    EXPECT_TRUE(c25_regs_same(c, &r, true));
    c->tim = (uint16_t)(c->tim - 5);
    c->tint_latch = 1;
    EXPECT_TRUE(c25_regs_same(c, &r, false));
    // Both timer fields differ here, so this doesn't show which one was noticed.
    EXPECT_FALSE(c25_regs_same(c, &r, true));
    // The unary plus turns each lambda into a function pointer, giving the list a single element
    // type. prd counts as a difference even with the timer pair left out.
    for (auto change : {+[](C25State* x) { x->acc++; }, +[](C25State* x) { x->ar[7]++; },
                        +[](C25State* x) { x->intm ^= 1; }, +[](C25State* x) { x->ifr |= 1; },
                        +[](C25State* x) { c25_push(x, 1); }, +[](C25State* x) { x->prd--; }}) {
        // A new snapshot per change makes that change the only difference.
        c25_regs_save(c, &r);
        change(c);
        EXPECT_FALSE(c25_regs_same(c, &r, false));
    }
}

}  // namespace
