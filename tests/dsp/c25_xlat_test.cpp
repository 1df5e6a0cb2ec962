// The translated-code contract: dispatch and guards, the order of work in a step, the
// 0xCExx group, indirect addressing and the status-register packing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sound/c25_core.h"
#include "tests/kit/c25_kit.h"

namespace {

// Drives the translated C25 core from a small hand-built instruction table and checks the machine
// state it leaves behind. The fixture tests place a table's words in program memory, set `pc` and
// call `c25_step`, or call a core helper directly when no dispatch is involved. Loading must come
// before stepping, because the step function looks its instructions up in the kit's active
// program, which is shared by the whole process. The later tests run one program on two states,
// one purely stepped and one also given a run function, and require both to end up identical,
// including what a bus callback sees on the way.
struct Xlat : ::testing::Test {
    // `owner` has to be declared before `c`, whose initializer reads it. `calloc` gives zeroed raw
    // memory, so it is paired with `free` and no constructor or destructor runs.
    std::unique_ptr<C25State, void (*)(void*)> owner{(C25State*)std::calloc(1, sizeof(C25State)), std::free};
    C25State* c = owner.get();
    C25KitProgram prog;
    void SetUp() override { c25_reset(c); }
    // Entries read as address, first word, second word (0 for one-word instructions), length in
    // words and handler. The same table supplies both the memory image and the lookup, so a
    // freshly loaded program passes its guards until a test alters `c->prog`.
    void Load(std::initializer_list<C25KitInsn> insns) {
        prog.build(insns.begin(), insns.size());
        prog.load(c->prog);
        c25_kit_active() = &prog;
        c->step = c25_kit_step;
    }
};

TEST_F(Xlat, DispatchFaultsTable) {
    Load({{0x0010, c25op::kNop, 0, 1, c25fx::nop},
          {0x4005, c25op::addk(1), 0, 1, c25fx::addk}});
    // 0x0011 and 0x4006 lie directly behind one-word entries, so a lookup that rounds or falls
    // through to a neighbour would be caught. 0xFFFF checks the top of the address range.
    struct Case {
        uint16_t pc;
        const char* text;
    } cases[] = {
        {0x0011, "TRANSLATED C25: no translation for this address at 0011"},
        {0x03B7, "TRANSLATED C25: no translation for this address at 03B7"},
        {0x4006, "TRANSLATED C25: no translation for this address at 4006"},
        {0xFFFF, "TRANSLATED C25: no translation for this address at FFFF"},
    };
    for (const auto& k : cases) {
        c->error[0] = 0;
        c->pc = k.pc;
        EXPECT_FALSE(c25_step(c));
        EXPECT_STREQ(c->error, k.text);
        // A failed dispatch leaves `pc` on the faulting address, so the state still shows where
        // execution stopped.
        EXPECT_EQ(c->pc, k.pc);
    }
}

TEST_F(Xlat, ChangedProgramRamFailsBeforeAnyEffect) {
    Load({{0x4005, c25op::addk(1), 0, 1, c25fx::addk}});
    // The write goes through the data side, yet the guard compares program memory: the test relies
    // on both views reaching the same word at 0x4005.
    c25_data_write(c, 0x4005, c25op::addk(2));  // the DSP overwrote its own program
    c->pc = 0x4005;
    // A pending repeat makes early work visible: if the step consumed the count or ran ADDK before
    // checking the words, `rptc` would no longer be 2 or `acc` would no longer be 0.
    c->rptc = 2;
    EXPECT_FALSE(c25_step(c));
    EXPECT_STREQ(c->error, "TRANSLATED C25: program memory holds no translated program here at 4005");
    EXPECT_EQ(c->acc, 0u);
    EXPECT_EQ(c->pc, 0x4005);
    EXPECT_EQ(c->rptc, 2);
}

TEST_F(Xlat, TwoWordGuardChecksSecondWord) {
    Load({{0x4010, c25op::kB, 0x4020, 2, c25fx::b}, {0x4020, c25op::kNop, 0, 1, c25fx::nop}});
    c->pc = 0x4010;
    ASSERT_TRUE(c25_step(c));
    EXPECT_EQ(c->pc, 0x4020);
    // The opcode at 0x4010 stays intact and just the operand changes. A guard that compared the
    // first word alone would accept this and still branch to the translated target 0x4020.
    c->prog[0x4011] = 0x4021;
    c->pc = 0x4010;
    EXPECT_FALSE(c25_step(c));
    EXPECT_STREQ(c->error, "TRANSLATED C25: program memory holds no translated program here at 4010");
    EXPECT_EQ(c->pc, 0x4010);
}

TEST_F(Xlat, OverlayVariantsChooseByWords) {
    // Three translations share one address, as when different overlays are loaded there in turn.
    // The words present in memory decide which one runs, so an address match alone is not enough.
    Load({{0x4100, c25op::addk(1), 0, 1, c25fx::addk},
          {0x4100, c25op::subk(1), 0, 1, c25fx::subk},
          {0x4100, c25op::kLalk, 0x0123, 2, c25fx::lalk}});
    struct Case {
        uint16_t w0, w1;
        uint32_t acc_after;
        uint16_t pc_after;
    } cases[] = {
        {c25op::addk(1), 0, 11, 0x4101},
        {c25op::subk(1), 0, 9, 0x4101},
        {c25op::kLalk, 0x0123, 0x123, 0x4102},
    };
    for (const auto& k : cases) {
        // Starting from 10 gives each variant its own result: adding 1 gives 11, subtracting 1
        // gives 9, and the long load replaces the value with 0x123. The long load also takes two
        // words, hence `pc` 0x4102 instead of 0x4101.
        c->acc = 10;
        c->prog[0x4100] = k.w0;
        c->prog[0x4101] = k.w1;
        c->pc = 0x4100;
        ASSERT_TRUE(c25_step(c)) << c->error;
        EXPECT_EQ(c->acc, k.acc_after);
        EXPECT_EQ(c->pc, k.pc_after);
    }
}

// A block move from program memory: source address from the instruction's own words in
// the first repetition, kept in PFC, read with c25_prog_read.
bool blkp(C25State* c, int32_t n) {
    // `cur_words` is non-null just while a handler runs. It is sampled here and reported through
    // `tr`, since the step has cleared it again by the time the test can look.
    const uint16_t* own = c->cur_words;
    // The operand is fetched once, before the loop. Fetching it inside would reset the source to
    // 0x4800 on each pass and copy the first word four times.
    c->pfc = c25_fetch2(c);
    for (int32_t i = 0; i < n; i++) {
        c25_data_write(c, (uint16_t)(0x300 + i), c25_prog_read(c, c->pfc));
        c->pfc++;
    }
    c->tr = own ? 1 : 0;  // records that the pointer was set while running
    return true;
}

TEST_F(Xlat, RepeatAndCurrentWords) {
    Load({{0x4200, c25op::rptk(3), 0, 1, c25fx::rptk},
          {0x4201, 0xFCFF, 0x4800, 2, blkp, 1}});
    for (int i = 0; i < 4; i++) c->prog[0x4800 + i] = (uint16_t)(0xA0 + i);
    c->pc = 0x4200;
    // RPTK 3 only stores the count. The next step hands the handler `n` = 3 + 1 = 4 and clears
    // `rptc`, so the four copies are one step and `pfc` ends at 0x4800 + 4 = 0x4804.
    ASSERT_TRUE(c25_step(c));
    EXPECT_EQ(c->rptc, 3);
    ASSERT_TRUE(c25_step(c));
    EXPECT_EQ(c->rptc, 0);
    for (int i = 0; i < 4; i++) EXPECT_EQ(c->data[0x300 + i], 0xA0 + i);
    EXPECT_EQ(c->pfc, 0x4804);
    EXPECT_EQ(c->pc, 0x4203);
    EXPECT_EQ(c->tr, 1);
    EXPECT_EQ(c->cur_words, nullptr);
    EXPECT_EQ(c->steps, 2u);
    EXPECT_EQ(c->tim, 0xFFFF - 2);  // one tick per step, repeats included
}

TEST_F(Xlat, CallAndReturn) {
    Load({{0x4300, c25op::kCall, 0x4400, 2, c25fx::call},
          {0x4302, c25op::kNop, 0, 1, c25fx::nop},
          {0x4400, c25op::kRet, 0, 1, c25fx::misc}});
    c->pc = 0x4300;
    ASSERT_TRUE(c25_step(c));
    EXPECT_EQ(c->pc, 0x4400);
    // CALL occupies 0x4300 and 0x4301, so the pushed return address is 0x4302. Pushing the address
    // after the first word would return into the operand.
    EXPECT_EQ(c->stack[0], 0x4302);
    ASSERT_TRUE(c25_step(c));
    EXPECT_EQ(c->pc, 0x4302);
    EXPECT_EQ(c->stack_depth, 0);
}

TEST_F(Xlat, MiscGroupTable) {
    struct Case {
        const char* name;
        uint16_t word;
        // May be null when the common starting state is enough for the case.
        void (*before)(C25State*);
        void (*check)(C25State*);
    };
    // Shifts applied to P by PAC: mode 1 moves left by 1 (0x40000001 becomes 0x80000002), mode 2
    // left by 4 (0x1234 becomes 0x12340), and mode 3 right by 6 with sign (-128 becomes -2). For
    // NEG, carry means no borrow, so it is 1 for zero and 0 for 5. CMPR compares unsigned: 5 is
    // below 0x8000, which a signed comparison would reverse. CALA and BACC take the low 16 bits of
    // the accumulator, so 0x12345 leads to 0x2345.
    const Case cases[] = {
        {"EINT", 0xCE00, [](C25State* x) { x->intm = 1; }, [](C25State* x) { EXPECT_EQ(x->intm, 0); }},
        {"DINT", 0xCE01, nullptr, [](C25State* x) { EXPECT_EQ(x->intm, 1); }},
        {"ROVM", 0xCE02, [](C25State* x) { x->ovm = 1; }, [](C25State* x) { EXPECT_EQ(x->ovm, 0); }},
        {"SOVM", 0xCE03, nullptr, [](C25State* x) { EXPECT_EQ(x->ovm, 1); }},
        {"CNFD", 0xCE04, [](C25State* x) { x->cnf = 1; }, [](C25State* x) { EXPECT_EQ(x->cnf, 0); }},
        {"RSXM", 0xCE06, nullptr, [](C25State* x) { EXPECT_EQ(x->sxm, 0); }},
        {"SSXM", 0xCE07, [](C25State* x) { x->sxm = 0; }, [](C25State* x) { EXPECT_EQ(x->sxm, 1); }},
        {"SPM 0", 0xCE08, [](C25State* x) { x->pm = 3; }, [](C25State* x) { EXPECT_EQ(x->pm, 0); }},
        {"SPM 1", 0xCE09, nullptr, [](C25State* x) { EXPECT_EQ(x->pm, 1); }},
        {"0C", 0xCE0C, nullptr, [](C25State* x) { EXPECT_EQ(x->acc, 0x1234u); }},
        {"0D", 0xCE0D, nullptr, [](C25State* x) { EXPECT_EQ(x->acc, 0x1234u); }},
        {"PAC pm0", 0xCE14, [](C25State* x) { x->p = -8; }, [](C25State* x) { EXPECT_EQ(x->acc, 0xFFFFFFF8u); }},
        {"PAC pm1", 0xCE14, [](C25State* x) { x->p = 0x40000001; x->pm = 1; }, [](C25State* x) { EXPECT_EQ(x->acc, 0x80000002u); }},
        {"PAC pm2", 0xCE14, [](C25State* x) { x->p = 0x1234; x->pm = 2; }, [](C25State* x) { EXPECT_EQ(x->acc, 0x12340u); }},
        {"PAC pm3", 0xCE14, [](C25State* x) { x->p = -128; x->pm = 3; }, [](C25State* x) { EXPECT_EQ(x->acc, 0xFFFFFFFEu); }},
        {"APAC", 0xCE15, [](C25State* x) { x->p = 0x7FFFFFFF; x->acc = 1; x->ovm = 1; },
         [](C25State* x) { EXPECT_EQ(x->acc, 0x7FFFFFFFu); EXPECT_EQ(x->ov, 1); }},
        {"SFL", 0xCE18, [](C25State* x) { x->acc = 0x80000001; },
         [](C25State* x) { EXPECT_EQ(x->acc, 2u); EXPECT_EQ(x->c, 1); }},
        {"SFR sxm", 0xCE19, [](C25State* x) { x->acc = 0x80000001; },
         [](C25State* x) { EXPECT_EQ(x->acc, 0xC0000000u); EXPECT_EQ(x->c, 1); }},
        {"SFR no sxm", 0xCE19, [](C25State* x) { x->acc = 0x80000000; x->sxm = 0; },
         [](C25State* x) { EXPECT_EQ(x->acc, 0x40000000u); EXPECT_EQ(x->c, 0); }},
        {"IDLE", 0xCE1F, [](C25State* x) { x->idle_enable = 1; x->intm = 1; },
         [](C25State* x) { EXPECT_EQ(x->idle, 1); EXPECT_EQ(x->intm, 0); }},
        {"IDLE off", 0xCE1F, [](C25State* x) { x->intm = 1; },
         [](C25State* x) { EXPECT_EQ(x->idle, 0); EXPECT_EQ(x->intm, 1); }},
        {"NEG", 0xCE23, [](C25State* x) { x->acc = 5; },
         [](C25State* x) { EXPECT_EQ(x->acc, 0xFFFFFFFBu); EXPECT_EQ(x->c, 0); EXPECT_EQ(x->ov, 0); }},
        {"NEG 0", 0xCE23, [](C25State* x) { x->acc = 0; }, [](C25State* x) { EXPECT_EQ(x->c, 1); }},
        {"NEG min", 0xCE23, [](C25State* x) { x->acc = 0x80000000; },
         [](C25State* x) { EXPECT_EQ(x->acc, 0x80000000u); EXPECT_EQ(x->ov, 1); }},
        {"NEG min ovm", 0xCE23, [](C25State* x) { x->acc = 0x80000000; x->ovm = 1; },
         [](C25State* x) { EXPECT_EQ(x->acc, 0x7FFFFFFFu); EXPECT_EQ(x->ov, 1); }},
        {"CALA", 0xCE24, [](C25State* x) { x->acc = 0x12345; },
         [](C25State* x) { EXPECT_EQ(x->pc, 0x2345); EXPECT_EQ(x->stack[0], 0x4001); }},
        {"BACC", 0xCE25, [](C25State* x) { x->acc = 0x12345; },
         [](C25State* x) { EXPECT_EQ(x->pc, 0x2345); EXPECT_EQ(x->stack_depth, 0); }},
        {"RET empty", 0xCE26, [](C25State* x) { x->stack_shift[7] = 0x777; },
         [](C25State* x) { EXPECT_EQ(x->pc, 0x777); }},
        {"CMPR 0 eq", 0xCE50, [](C25State* x) { x->arp = 2; x->ar[2] = 5; x->ar[0] = 5; },
         [](C25State* x) { EXPECT_EQ(x->tc, 1); }},
        {"CMPR 0 ne", 0xCE50, [](C25State* x) { x->arp = 2; x->ar[2] = 5; x->ar[0] = 6; x->tc = 1; },
         [](C25State* x) { EXPECT_EQ(x->tc, 0); }},
        {"CMPR 1 lt", 0xCE51, [](C25State* x) { x->arp = 2; x->ar[2] = 5; x->ar[0] = 0x8000; },
         [](C25State* x) { EXPECT_EQ(x->tc, 1); }},
        {"CMPR 1 ge", 0xCE51, [](C25State* x) { x->arp = 2; x->ar[2] = 0x8000; x->ar[0] = 5; },
         [](C25State* x) { EXPECT_EQ(x->tc, 0); }},
        {"NORM 0", 0xCEA0, [](C25State* x) { x->acc = 0; x->arp = 1; x->ar[1] = 9; },
         [](C25State* x) { EXPECT_EQ(x->tc, 1); EXPECT_EQ(x->acc, 0u); EXPECT_EQ(x->ar[1], 9); }},
        {"NORM shift", 0xCEA0, [](C25State* x) { x->acc = 0x10000000; x->arp = 1; x->ar[1] = 9; x->tc = 1; },
         [](C25State* x) { EXPECT_EQ(x->tc, 0); EXPECT_EQ(x->acc, 0x20000000u); EXPECT_EQ(x->ar[1], 8); }},
        {"NORM done", 0xCE80, [](C25State* x) { x->acc = 0x40000000; x->arp = 1; x->ar[1] = 9; },
         [](C25State* x) { EXPECT_EQ(x->tc, 1); EXPECT_EQ(x->acc, 0x40000000u); EXPECT_EQ(x->ar[1], 9); }},
    };
    for (const Case& k : cases) {
        // Resets again for each row, so that flags such as `ovm` or `sxm` set by one case do not
        // leak into the next.
        SetUp();
        c->acc = 0x1234;
        c->pc = 0x4001;
        // Cleared explicitly because the "IDLE off" case depends on it; the "IDLE" case turns it
        // back on in `before`, which runs after these defaults.
        c->idle_enable = 0;
        if (k.before) k.before(c);
        // `pc` already points past the word at 0x4000, as it does when a step calls the handler.
        // That is why CALA is expected to push 0x4001.
        ASSERT_TRUE(c25_exec_misc(c, k.word, 0x4000)) << k.name;
        k.check(c);
        // The failure flag stays set for the rest of the test, so going on would put later,
        // passing cases' names on the same failure.
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "case " << k.name;
            return;
        }
    }
}

TEST_F(Xlat, MiscUnknownWords) {
    // These words fall between or beside codes the group does accept. The message must carry the
    // whole word and the address passed in, not `pc`: 0xCE05 gives "CE CE05 at 4ABC".
    for (uint16_t w : {0xCE05, 0xCE0A, 0xCE0B, 0xCE1E, 0xCE27, 0xCE52, 0xCE7F}) {
        c->error[0] = 0;
        EXPECT_FALSE(c25_exec_misc(c, w, 0x4ABC)) << std::hex << w;
        char want[64];
        std::snprintf(want, sizeof want, "CE %04X at 4ABC", w);
        EXPECT_STREQ(c->error, want);
    }
}

TEST_F(Xlat, UnknownMiscWordFailsStepAfterPcMoved) {
    Load({{0x4500, 0xCE05, 0, 1, c25fx::misc}});
    c->pc = 0x4500;
    EXPECT_FALSE(c25_step(c));
    EXPECT_STREQ(c->error, "CE CE05 at 4500");
    // Unlike a guard or dispatch fault, this one arises inside the handler, after `pc` has moved
    // on. The text still names the instruction's own address, 4500, and `cur_words` must be
    // cleared on the failing path too.
    EXPECT_EQ(c->pc, 0x4501);
    EXPECT_EQ(c->cur_words, nullptr);
}

TEST_F(Xlat, ArModifyTable) {
    // Bits 4 to 6 select the change to the current register, and bit 3 says that the low three
    // bits hold a new ARP. Field 0x5B selects change 5, subtract AR0, so 0x10 - 4 = 0x0C; its low
    // bits give ARP 3, and the old ARP, 2, moves to ARB. Without bit 3, ARP and ARB stay as they
    // were.
    struct Case {
        uint32_t field;
        uint16_t ar2_after;
        int arp_after, arb_after;
    } cases[] = {
        {0x00, 0x0010, 2, 7}, {0x10, 0x000F, 2, 7}, {0x20, 0x0011, 2, 7}, {0x30, 0x0010, 2, 7},
        {0x40, 0x0010, 2, 7}, {0x50, 0x000C, 2, 7}, {0x60, 0x0014, 2, 7}, {0x70, 0x0010, 2, 7},
        {0x5B, 0x000C, 3, 2}, {0x2C, 0x0011, 4, 2}, {0x08, 0x0010, 0, 2},
    };
    for (const auto& k : cases) {
        c->arp = 2; c->arb = 7; c->ar[2] = 0x0010; c->ar[0] = 4;
        // The returned address is the register's value before the change, so it is 0x0010 for
        // every field in the table.
        EXPECT_EQ(c25_ar_modify(c, k.field), 0x0010) << std::hex << k.field;
        EXPECT_EQ(c->ar[2], k.ar2_after) << std::hex << k.field;
        EXPECT_EQ(c->arp, k.arp_after) << std::hex << k.field;
        EXPECT_EQ(c->arb, k.arb_after) << std::hex << k.field;
    }
    c->arp = 1; c->ar[1] = 0; c->ar[0] = 1;
    c25_ar_modify(c, 0x50);
    EXPECT_EQ(c->ar[1], 0xFFFF);  // 16-bit wrap
}

TEST_F(Xlat, StatusPacking) {
    c->arp = 5; c->ov = 1; c->ovm = 0; c->intm = 1; c->dp = 0x1AB;
    // The fields combine to 0xB7AB. Bit 10 stands for none of the fields set above and still reads
    // as one, while the clear `ovm` leaves bit 11 zero.
    EXPECT_EQ(c25_st0_pack(c), (5 << 13) | (1 << 12) | (1 << 10) | (1 << 9) | 0x1AB);
    c->arb = 3; c->tc = 1; c->sxm = 0; c->c = 1; c->pm = 2; c->cnf = 1;
    // ARB, TC, carry and PM combine to 0x6A02; bit 10 stays zero because `sxm` is 0.
    EXPECT_EQ(c25_st1_pack(c), (3 << 13) | (1 << 11) | (1 << 9) | 2);
    // Loading puts every field back.
    c25_st0_load(c, (uint16_t)((6 << 13) | (1 << 11) | (1 << 10) | 0x05));
    EXPECT_EQ(c->arp, 6); EXPECT_EQ(c->ov, 0); EXPECT_EQ(c->ovm, 1); EXPECT_EQ(c->intm, 0);
    EXPECT_EQ(c->dp, 5);
    c25_st1_load(c, (uint16_t)((1 << 13) | (1 << 10) | 3));
    // Loading ST1 copies the ARB field into ARP as well, so the 6 that the ST0 load left there
    // becomes 1. Code restoring both registers therefore depends on the order of the two loads.
    EXPECT_EQ(c->arb, 1); EXPECT_EQ(c->arp, 1); EXPECT_EQ(c->tc, 0); EXPECT_EQ(c->sxm, 1);
    EXPECT_EQ(c->c, 0); EXPECT_EQ(c->pm, 3);
    EXPECT_EQ(c->cnf, 1);  // not part of ST1
}

TEST_F(Xlat, MissingTextFitsBuffer) {
    c25_xlat_missing(c, 0xFFFF);
    // The length must be strictly below the buffer size to leave room for the terminator.
    EXPECT_LT(std::strlen(c->error), (size_t)kC25ErrorLen);
    EXPECT_EQ(std::string(c->error), "TRANSLATED C25: program memory holds no translated program here at FFFF");
}



// ---- The straight-run form against stepping ----
// Main loop at 0x0040 with a repeat, the timer vector at 0x0018 into a handler that
// re-enables interrupts and returns.
constexpr C25KitInsn kRunProgram[] = {
    {0x0018, c25op::kB, 0x0030, 2, c25fx::b},
    {0x0030, c25op::addk(3), 0, 1, c25fx::addk},
    {0x0031, c25op::sacl(0x61), 0, 1, c25fx::sacl},
    {0x0032, c25op::kEint, 0, 1, c25fx::misc},
    {0x0033, c25op::kRet, 0, 1, c25fx::misc},
    {0x0040, c25op::addk(1), 0, 1, c25fx::addk},
    {0x0041, c25op::sacl(0x60), 0, 1, c25fx::sacl},
    {0x0042, c25op::rptk(2), 0, 1, c25fx::rptk},
    {0x0043, c25op::addk(1), 0, 1, c25fx::addk},
    {0x0044, c25op::lac(0x60), 0, 1, c25fx::lac},
    {0x0045, c25op::kB, 0x0040, 2, c25fx::b},
};

// The same program as a run function; 0x0018 is left to the step function. Blocks open
// at the branch targets only: a return into the middle of one is stepped.
C25_RUN_BEGIN(run_program)
C25_RUN_AT(0x0030, 0x0031, C25V<c25op::addk(3), 0, 1, false, c25fx::addk>)
C25_RUN_THEN(0x0031, 0x0032, C25V<c25op::sacl(0x61), 0, 1, false, c25fx::sacl>)
C25_RUN_THEN(0x0032, 0x0033, C25V<c25op::kEint, 0, 1, false, c25fx::misc>)
C25_RUN_THEN(0x0033, 0x0034, C25V<c25op::kRet, 0, 1, false, c25fx::misc>)
C25_RUN_AT(0x0040, 0x0041, C25V<c25op::addk(1), 0, 1, false, c25fx::addk>)
C25_RUN_THEN(0x0041, 0x0042, C25V<c25op::sacl(0x60), 0, 1, false, c25fx::sacl>)
C25_RUN_THEN(0x0042, 0x0043, C25V<c25op::rptk(2), 0, 1, false, c25fx::rptk>)
C25_RUN_THEN(0x0043, 0x0044, C25V<c25op::addk(1), 0, 1, false, c25fx::addk>)
C25_RUN_THEN(0x0044, 0x0045, C25V<c25op::lac(0x60), 0, 1, false, c25fx::lac>)
C25_RUN_THEN(0x0045, 0x0047, C25V<c25op::kB, 0x0040, 2, false, c25fx::b>)
C25_RUN_END()

struct RunCase {
    const char* name;
    bool timer_irq;       // timer interrupt enabled and taken
    uint16_t idle_loop;   // busy-wait pc, 0 none
    // Also decides where calls to `c25_run` cut the loop, and so whether a run has to begin or end
    // in the middle of a block.
    int32_t chunk;        // instructions per c25_run call
    int chunks;
    int break_at_chunk;   // -1, or the chunk before which 0x0044's word is changed
};

TEST(C25RunForm, SameStateAsStepping) {
    // The cases cover interrupts arriving at many points, one long uninterrupted run, the
    // busy-wait shortcut, and a program word changed between two calls.
    const RunCase cases[] = {
        {"timer interrupts, short runs", true, 0, 13, 60, -1},
        {"masked, one long run", false, 0, 10416, 1, -1},
        {"busy-wait pc in the loop", false, 0x0044, 97, 10, -1},
        {"guard fault mid-run", true, 0, 50, 10, 4},
    };
    C25KitProgram prog;
    prog.build(kRunProgram, sizeof kRunProgram / sizeof kRunProgram[0]);
    c25_kit_active() = &prog;
    for (const RunCase& k : cases) {
        SCOPED_TRACE(k.name);
        std::unique_ptr<C25State, void (*)(void*)> a{(C25State*)std::calloc(1, sizeof(C25State)), std::free};
        std::unique_ptr<C25State, void (*)(void*)> b{(C25State*)std::calloc(1, sizeof(C25State)), std::free};
        // Both states get exactly the same setup; any difference here would show up as a false
        // mismatch in the byte comparison below.
        for (C25State* c : {a.get(), b.get()}) {
            c25_reset(c);
            prog.load(c->prog);
            c->step = c25_kit_step;
            c->pc = 0x0040;
            c->intm = k.timer_irq ? 0 : 1;
            c->imr = k.timer_irq ? 0x08 : 0;
            // A short period makes timer interrupts land at many different places in the loop,
            // inside translated blocks as well as at their edges.
            c->prd = 7;
            c->tim = 7;
            c->idle_loop_pc = k.idle_loop;
            // Must equal the word at 0x0044, the address the busy-wait case names. It is set in
            // both states for every case, so it adds no difference between them.
            c->idle_loop_word = c25op::lac(0x60);
        }
        b->run = run_program;
        for (int i = 0; i < k.chunks; i++) {
            // LAC 0x62 no longer matches the translated LAC 0x60, so both forms must fail at this
            // address with the same state and error text.
            if (i == k.break_at_chunk) a->prog[0x0044] = b->prog[0x0044] = c25op::lac(0x62);
            const bool ra = c25_run(a.get(), k.chunk), rb = c25_run(b.get(), k.chunk);
            ASSERT_EQ(ra, rb) << "chunk " << i;
            b->run = nullptr;  // everything else must match byte for byte
            // Comparing raw bytes works because both blocks came from `calloc`, so padding starts
            // out equal. It also covers memory, counters and the error text without naming fields.
            ASSERT_EQ(std::memcmp(a.get(), b.get(), sizeof(C25State)), 0) << "chunk " << i;
            // Put back before the next chunk; left null, the remaining chunks would compare
            // stepping with stepping.
            b->run = run_program;
            if (!ra) break;
        }
        // Two states that never ran would also compare equal, so these checks prove that work was
        // done. Address 0x61 is stored by the interrupt handler alone, so a nonzero value there
        // shows that the timer interrupt was really taken.
        EXPECT_GT(a->steps, 0u);
        if (k.timer_irq) {
            EXPECT_GT(a->data[0x61], 0);
        }
        if (k.break_at_chunk >= 0) {
            EXPECT_NE(a->error[0], 0);
        }
    }
}

// What a board's map sees inside a run: its write callback records steps, the timer and
// last_pc, so the lazily booked state must be exact at every way out of translated code.
struct WatchLog {
    std::vector<uint64_t> seen;
};
void watch_write(C25State* ctx, uint16_t addr, uint16_t value) {
    auto* log = (WatchLog*)ctx->user;
    // Five values per write, recorded before the store. A run function that delayed updating
    // `steps` or `tim` past the write would log different numbers here even if its final state
    // were right.
    log->seen.insert(log->seen.end(), {ctx->steps, ctx->tim, ctx->last_pc, (uint64_t)ctx->tint_latch, addr});
    // The write still has to be carried out, because the main loop reads address 0x60 back with
    // LAC.
    c25_base_data_write(ctx, addr, value);
}
const C25Bus kWatchBus = {nullptr, watch_write, nullptr, nullptr, nullptr, nullptr};

TEST(C25RunForm, CallbacksSeeExactBookkeeping) {
    C25KitProgram prog;
    prog.build(kRunProgram, sizeof kRunProgram / sizeof kRunProgram[0]);
    c25_kit_active() = &prog;
    for (const bool timer_irq : {false, true}) {
        SCOPED_TRACE(timer_irq ? "timer interrupts" : "masked");
        std::unique_ptr<C25State, void (*)(void*)> a{(C25State*)std::calloc(1, sizeof(C25State)), std::free};
        std::unique_ptr<C25State, void (*)(void*)> b{(C25State*)std::calloc(1, sizeof(C25State)), std::free};
        WatchLog la, lb;
        for (C25State* c : {a.get(), b.get()}) {
            c25_reset(c);
            prog.load(c->prog);
            c->step = c25_kit_step;
            c->bus = &kWatchBus;
            c->pc = 0x0040;
            c->intm = timer_irq ? 0 : 1;
            // The timer bit is enabled in both rounds, so in the masked round `intm` alone holds
            // the interrupt back.
            c->imr = 0x08;
            c->prd = 11;
            // Starting below the period puts the first expiry after a shorter count than the later
            // ones.
            c->tim = 5;
        }
        // Separate logs keep the two histories apart for comparison; the pointers themselves
        // therefore differ between the states.
        a->user = &la;
        b->user = &lb;
        b->run = run_program;
        for (int i = 0; i < 8; i++) {
            ASSERT_TRUE(c25_run(a.get(), 37));
            ASSERT_TRUE(c25_run(b.get(), 37));
        }
        // At five values per write this asks for more than 20 writes, so two empty or nearly empty
        // logs cannot pass as equal.
        EXPECT_GT(la.seen.size(), 100u);
        EXPECT_EQ(la.seen, lb.seen);
        // The run function and the log pointer are the two intended differences, so both are made
        // equal before the byte comparison.
        b->run = nullptr;
        b->user = &la;
        EXPECT_EQ(std::memcmp(a.get(), b.get(), sizeof(C25State)), 0);
    }
}

}  // namespace
