// The enhanced board's DSP board control: control writes, the slave upload protocol, the
// point ROM, the support calls, the stop report, and the test game's DSP program filling
// DSP RAM through the board.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "boards/enhanced/eb_dsp.h"
#include "games/testgame_enhanced/testgame_enhanced_game.h"
#include "games/testgame_enhanced/testgame_enhanced_roms.h"
#include "render/render.h"
#include "sound/c25_core.h"
#include "tests/enhanced/eb_fixture.h"
#include "tests/kit/c25_kit.h"

namespace {

// One plane file holds 524288 bytes and gives one byte to each 24-bit word, so a bank of three
// planes holds 524288 words. The size check in the point ROM test rests on this.
constexpr size_t kChip = 524288;

// A point ROM folder of one bank: plane bytes from (i, plane), word 1 = 0x800001.
std::string point_rom_dir() {
    // The folder is built on the first call and the same path is handed to later tests in the
    // process, so the 1.5 MB of planes is written once.
    static std::string dir;
    if (!dir.empty()) return dir;
    // mkdtemp overwrites the six X characters in place, so this has to be a writable array and not
    // a pointer to a literal.
    char tmpl[] = "/tmp/eb_dsp_test_XXXXXX";
    dir = mkdtemp(tmpl);
    const char* names[3] = {"p_l.bin", "p_m.bin", "p_h.bin"};
    for (int plane = 0; plane < 3; plane++) {
        std::vector<uint8_t> b(kChip);
        // The cast keeps the low byte, so each plane wraps every 256 words. Word 2, for example,
        // has the bytes 6, 7 and 8 from low to high. The two fixed words are stored after this
        // loop, or the pattern would overwrite them.
        for (size_t i = 0; i < kChip; i++) b[i] = (uint8_t)(i * 3 + plane);
        b[1] = plane == 0 ? 0x01 : plane == 1 ? 0x00 : 0x80;
        // Plane 0 takes bits 0-7, plane 1 bits 8-15 and plane 2 bits 16-23. The test game's DSP
        // program is later expected to copy this very word to DSP RAM.
        b[kTePointWordIndex] = (uint8_t)(kTePointWord >> (8 * plane));
        FILE* f = fopen((dir + "/" + names[plane]).c_str(), "wb");
        fwrite(b.data(), 1, b.size(), f);
        fclose(f);
    }
    return dir;
}

// Steps whichever program c25_kit_active() points at, so a test can swap programs without a new
// descriptor.
bool kit_step(C25State* ctx, uint16_t pc) { return c25_kit_step(ctx, pc); }

// Both descriptors share the fixture's record and the one-bank ROM names, listed by plane first
// and bank second. They differ only in the function that steps the DSP.
EbGameDescriptor make_desc(bool test_game_program) {
    EbGameDescriptor d = eb_fixture_desc;
    d.point_rom_names[0][0] = "p_l.bin";
    d.point_rom_names[1][0] = "p_m.bin";
    d.point_rom_names[2][0] = "p_h.bin";
    d.point_rom_banks = 1;
    d.dsp_program = test_game_program ? te_dsp_step : kit_step;
    return d;
}
const EbGameDescriptor kKitDesc = make_desc(false);
const EbGameDescriptor kTeDesc = make_desc(true);

class EbDsp : public testing::Test {
protected:
    // The descriptor is selected before eb_dsp_init, which is passed only the folder and not the
    // file names. The ASSERT leaves just this helper, so the calling test would still go on after
    // a failed init.
    void start(const EbGameDescriptor* d) {
        eb_fixture_setup(d);
        ASSERT_TRUE(eb_dsp_init(point_rom_dir().c_str()));
    }
    C25State* ctx() { return eb_dsp_context(); }
};

}  // namespace

TEST_F(EbDsp, ControlWritesStartStopAndResetOnlyWhenStopped) {
    start(&kKitDesc);
    struct Step {
        uint8_t value;
        bool resets;  // PC back to 0
        bool running, irq, slave;
    };
    // Each row starts from the state the row before it left, so the order is part of the test. In
    // the last three rows 0x02 changes neither interrupts nor slave, and the 0x01 after it turns
    // both on without a PC reset, as no stop came between.
    const std::vector<Step> steps = {
        {0x01, true, true, true, true},     {0x01, false, true, true, true},    // repeated: no second reset
        {0x00, false, false, false, false}, {0x01, true, true, true, true},     // stop, then a fresh start
        {0x00, false, false, false, false}, {0xFF, true, true, false, false},   // run without interrupts
        {0x02, false, true, false, false},  {0x02, false, true, false, false},  // only remembered
        {0x01, false, true, true, true},                                        // effective after 2
    };
    for (size_t i = 0; i < steps.size(); i++) {
        SCOPED_TRACE(i);
        // A marker other than 0 makes a reset visible. Clearing the interrupt flags as well means
        // the check below sees only what this step raised.
        ctx()->pc = 0x1234;
        ctx()->ifr = 0;
        eb_irqc_write(0x1C, steps[i].value);  // through the board's control hook
        EXPECT_EQ(ctx()->pc == 0, steps[i].resets);
        EXPECT_EQ(eb_dsp_running(), steps[i].running);
        EXPECT_EQ(eb_dsp_slave_on(), steps[i].slave);
        eb_dsp_irq_vblank();
        eb_dsp_irq_timer();
        // The vblank and timer calls together set 0x31. With interrupts off both calls must leave
        // the flags at 0, even while the DSP runs.
        EXPECT_EQ(ctx()->ifr, steps[i].irq ? 0x31 : 0);
    }
}

TEST_F(EbDsp, SlaveUploadIsCountedAndPort3ReturnsToIdle) {
    start(&kKitDesc);
    // The first word is the command and the second the load address; the rest is data. Three data
    // words move the address from 0x1234 to 0x1237 and the count to 3.
    for (uint16_t w : {1, 0x1234, 0xAAAA, 0xBBBB, 0xCCCC}) eb_dsp_upload_word(w);
    int state;
    uint16_t addr;
    int32_t n;
    eb_dsp_upload_info(&state, &addr, &n);
    EXPECT_EQ(state, 2);
    EXPECT_EQ(addr, 0x1237);
    EXPECT_EQ(n, 3);
    c25_port_in(ctx(), 3);  // the DSP's IN 3 reaches the upload reset
    eb_dsp_upload_info(&state, &addr, &n);
    EXPECT_EQ(state, 0);
    // With the state back at 0, this word is taken as a new command and not as a fourth data word.
    // Command 16 leaves the slave on and command 0 turns it off.
    eb_dsp_upload_word(16);
    EXPECT_TRUE(eb_dsp_slave_on());
    eb_dsp_upload_word(0);
    EXPECT_FALSE(eb_dsp_slave_on());
    char text[256];
    eb_dsp_status(text, sizeof text);
    // The count outlives the return to idle and the two later commands, so the status still shows
    // the 3 words.
    EXPECT_NE(std::string(text).find("(3 words uploaded)"), std::string::npos) << text;
}

TEST_F(EbDsp, PointRomWordsAndMissingFile) {
    start(&kKitDesc);
    // Word 1 is 0x800001. Bit 23 is the sign, so the read extends it to 0x800001 - 0x1000000 =
    // -8388607.
    EXPECT_EQ(c25_point_read(ctx(), 1), -8388607);
    EXPECT_EQ(c25_point_read(ctx(), kTePointWordIndex), (int32_t)kTePointWord);
    EXPECT_EQ(ctx()->point_rom_size, kChip);
    EXPECT_EQ(ctx()->point_ram_base, 0xF80000u);
    EXPECT_EQ(ctx()->pdp_list_enable, 1u);
    EXPECT_EQ(ctx()->hook_poly_word, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(eb_dsp_load_point_rom("/nonexistent"));
    // The low plane of bank 0 is named in the message, with the folder joined in front of it.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[DSP] cannot read /nonexistent/p_l.bin"),
              std::string::npos);
}

TEST_F(EbDsp, SupportCallsActAsTheirInstructions) {
    start(&kKitDesc);
    C25State* c = ctx();
    c->arp = 2;
    c->ar[2] = 0x0010;
    c->ar[0] = 4;
    // 0x5B is 101 1 011 in binary: subtract AR0 after use, change ARP, new ARP 3. The call returns
    // the address from before the update, 0x0010, and AR2 becomes 0x0010 - 4 = 0x000C. The old
    // pointer 2 moves to ARB.
    EXPECT_EQ(eb_c25_indirect_update(c, 0x5B), 0x0010);
    EXPECT_EQ(c->ar[2], 0x000C);
    EXPECT_EQ(c->arp, 3);
    EXPECT_EQ(c->arb, 2);

    struct PCase {
        int pm;
        int32_t p;
        int64_t want;
    } pcases[] = {{0, -5, -5}, {1, 0x40000000, (int32_t)0x80000000}, {2, -2, -32}, {3, -128, -2}};
    // The modes are no shift, left 1, left 4 and arithmetic right 6. So -2 gives -32 in mode 2 and
    // -128 gives -2 in mode 3, while 0x40000000 in mode 1 becomes the most negative 32-bit value.
    for (const PCase& k : pcases) {
        c->pm = k.pm;
        c->p = k.p;
        EXPECT_EQ(eb_c25_preg_shifted(c), k.want) << k.pm;
    }

    // With overflow mode on, decrementing the most negative value saturates there and sets OV
    // instead of wrapping to 0x7FFFFFFF.
    c->ovm = 1;
    c->ov = 0;
    c->acc = 0x80000000u;
    eb_c25_acc_decrement(c);
    EXPECT_EQ(c->acc, 0x80000000u);
    EXPECT_EQ(c->ov, 1);
    c->acc = 0;
    eb_c25_acc_decrement(c);
    EXPECT_EQ(c->acc, 0xFFFFFFFFu);
    // Carry is the inverse of borrow on this DSP, and 0 - 1 borrows, so it ends at 0.
    EXPECT_EQ(c->c, 0);

    c->stack_depth = 0;
    // The stack holds eight entries. The ninth push drops the oldest value, 1, which leaves 2 at
    // the bottom and 9 at the top.
    for (uint16_t v = 1; v <= 9; v++) eb_c25_stack_push(c, v);
    EXPECT_EQ(c->stack_depth, 8);
    EXPECT_EQ(c->stack[0], 2);
    EXPECT_EQ(c->stack[7], 9);
    EXPECT_EQ(c->stack_shift[7], 9);
}

TEST_F(EbDsp, FaultReportsOnceAndTheDspStaysStopped) {
    start(&kKitDesc);
    // The kit keeps a pointer to the active program, so a static keeps that pointer valid after
    // the test returns.
    static C25KitProgram prog;
    // One NOP of length 1 at address 0 moves the PC to 1, where no instruction exists. That is the
    // stop reported at 0001.
    const C25KitInsn insns[] = {{0, c25op::kNop, 0, 1, c25fx::nop}};  // nothing at 1
    prog.build(insns, 1);
    c25_kit_active() = &prog;
    eb_dsp_control_write(0x01);
    prog.load(ctx()->prog);
    testing::internal::CaptureStdout();
    eb_dsp_run(100);
    // The second run meets the same fault and must print nothing. The search from first + 1 below
    // proves there is a single report.
    eb_dsp_run(100);
    const std::string out = testing::internal::GetCapturedStdout();
    size_t first = out.find("[DSP] master stopped at 0001:");
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find("[DSP] master stopped at", first + 1), std::string::npos);
    EXPECT_NE(out.find("[DSP] program memory 0x4000:"), std::string::npos);
    EXPECT_NE(out.find("[DSP] around the stop:"), std::string::npos);
    EXPECT_TRUE(eb_dsp_fault());
    // Running reflects the last control write, not the fault, so both are true at once. The step
    // count shows that a faulted DSP executes nothing more.
    EXPECT_TRUE(eb_dsp_running());
    const uint64_t steps = ctx()->steps;
    eb_dsp_run(100);
    EXPECT_EQ(ctx()->steps, steps);
    // Only a stop and a start clear it.
    eb_dsp_control_write(0x00);
    eb_dsp_control_write(0x01);
    EXPECT_FALSE(eb_dsp_fault());
}

TEST_F(EbDsp, TestGameProgramWritesItsDisplayListEachFrame) {
    start(&kTeDesc);
    eb_dsp_control_write(0x01);
    for (uint32_t frame = 1; frame <= 3; frame++) {
        eb_dsp_set_vblank_window(true);
        eb_dsp_run(10416);
        eb_dsp_set_vblank_window(false);
        EXPECT_EQ(eb_dsp_ram_read(0x20) & 0xFFFF, frame);
        EXPECT_EQ(eb_dsp_ram_read(0x8000 + 0x30), kTePointWord);  // the PDP's copy, index wrapped
        EXPECT_EQ(eb_dsp_counter(), frame);
        // The program has finished its pass and waits in idle. The vblank interrupt at the end of
        // the loop wakes it, so the next pass counts one frame further; the first pass starts from
        // the reset instead.
        EXPECT_TRUE(ctx()->idle);
        eb_dsp_irq_vblank();
    }
    EXPECT_TRUE(eb_dsp_slave_on());
    EXPECT_FALSE(eb_dsp_fault());
}
