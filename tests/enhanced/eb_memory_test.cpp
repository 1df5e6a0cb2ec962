// The enhanced board's address map over every window and byte lane, the interrupt
// controller and the unmapped-access report.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/enhanced/eb_fixture.h"

namespace {

class EbMemory : public testing::Test {
protected:
    // WindowsAndLanes also calls this by hand before each of its rows, so it must be able to run
    // repeatedly within one test.
    void SetUp() override {
        eb_fixture_setup();
        eb_board_init(".");
    }
};

// A write (size 0: none), then a read that must give want; unmapped: the read or the
// write counted as unmapped.
struct RwCase {
    const char* what;
    uint32_t waddr;
    // The size is in bytes, for the write here and for the read below. Using different sizes or
    // addresses for the two shows which byte lane a value lands in.
    int wsize;
    uint32_t wvalue;
    uint32_t raddr;
    int rsize;
    uint32_t want;
    // An unmapped write and an unmapped read count separately, so a pair outside every window adds
    // 2. A row that only reads, or whose write is quietly ignored, adds at most 1. ROM writes have
    // a counter of their own and add 0 here.
    uint32_t unmapped;  // unmapped accesses the pair adds
};

// Values are big-endian: after the long 0x12345678 at 0xE00010, the byte at 0xE00012 is 0x56. An
// access that starts inside a window but runs past its end counts as one unmapped access, and such
// a read gives 0 instead of the part that fits. Address bits above 24 are dropped, so 0x7FE00020
// reaches 0xE00020.
TEST_F(EbMemory, WindowsAndLanes) {
    const RwCase cases[] = {
        {"work RAM long", 0xE00010, 4, 0x12345678, 0xE00010, 4, 0x12345678, 0},
        {"work RAM byte lane", 0xE00010, 4, 0x12345678, 0xE00012, 1, 0x56, 0},
        {"work RAM last word", 0xE3FFFE, 2, 0xBEEF, 0xE3FFFE, 2, 0xBEEF, 0},
        {"work RAM past its end", 0, 0, 0, 0xE3FFFE, 4, 0, 1},
        {"work RAM mirror of the top byte", 0x7FE00020, 2, 0x4321, 0xE00020, 2, 0x4321, 0},
        {"link RAM", 0x410100, 2, 0xA55A, 0x410100, 2, 0xA55A, 0},
        {"link RAM past its end", 0x413FFE, 4, 1, 0x413FFE, 4, 0, 2},
        {"link register 0 without a link", 0, 0, 0, 0x420000, 2, 0x0004, 0},
        {"link register 0 low byte", 0, 0, 0, 0x420001, 1, 0x04, 0},
        {"link registers 0 and 1 as one long", 0x420000, 2, 0xFFFF, 0x420000, 4, 0x00040000, 0},
        {"game I/O without a hook", 0, 0, 0, 0x430000, 2, 0, 1},
        {"game I/O write at 0x430000 ignored", 0x430002, 2, 5, 0x440000, 4, 0xFFFFFFFF, 0},
        {"game I/O write further on", 0x430010, 2, 5, 0x440000, 4, 0xFFFFFFFF, 1},
        {"input register lanes", 0, 0, 0, 0x440002, 2, 0xFFFF, 0},
        {"input register write", 0x440000, 4, 0, 0x440000, 4, 0xFFFFFFFF, 1},
        {"EEPROM word write keeps the high byte", 0x460000, 2, 0x1234, 0x460000, 2, 0x1200, 0},
        {"EEPROM odd byte reads 0", 0x460003, 1, 0x77, 0x460002, 2, 0x0000, 0},
        {"interrupt controller bytes", 0x700010, 4, 0x01020304, 0x700010, 4, 0x01020304, 0},
        {"video control read", 0x800000, 2, 0x1234, 0x800000, 2, 0, 1},
        {"czattr lanes", 0x810004, 4, 0x11112222, 0x810006, 1, 0x22, 0},
        {"czattr past its end", 0x81000E, 4, 1, 0x81000E, 4, 0, 2},
        {"0x820000 ignores writes", 0x820100, 2, 1, 0x820100, 2, 0, 1},
        {"mix", 0x824010, 2, 0x0102, 0x824010, 2, 0x0102, 0},
        {"palette", 0x83FFFC, 4, 0xCAFEBABE, 0x83FFFC, 4, 0xCAFEBABE, 0},
        {"cgram", 0x880000, 4, 0x01020304, 0x880002, 2, 0x0304, 0},
        {"text", 0x89FFFE, 2, 0x0506, 0x89FFFE, 2, 0x0506, 0},
        {"tmattr register 5 reads 0x8000", 0x8A000A, 2, 0x1234, 0x8A000A, 2, 0x8000, 0},
        {"tmattr register 7 reads 0", 0x8A000E, 2, 0x1234, 0x8A000E, 2, 0, 0},
        {"tmattr register 2", 0x8A0004, 2, 0x1234, 0x8A0004, 2, 0x1234, 0},
        {"vics", 0x90FFFC, 4, 0x0A0B0C0D, 0x90FFFC, 4, 0x0A0B0C0D, 0},
        {"vicsctl register 0 reads 0", 0x940000, 4, 0x12345678, 0x940000, 4, 0, 0},
        {"vicsctl 0x40 loses bit 31", 0x940040, 4, 0x92345678, 0x940040, 4, 0x12345678, 0},
        {"vicsctl register 1", 0x940004, 4, 0x92345678, 0x940006, 2, 0x5678, 0},
        {"vicsctl past its end", 0x94007E, 4, 1, 0x94007E, 4, 0, 2},
        {"sprites", 0x9AFFFC, 4, 0x01020304, 0x9AFFFC, 4, 0x01020304, 0},
        {"sprites past their end", 0x9AFFFE, 4, 1, 0x9AFFFE, 4, 0, 2},
        {"sound shared RAM", 0xA0BC00, 2, 0x4001, 0xA0BC00, 2, 0x4001, 0},
        {"below sound shared RAM", 0xA00000, 2, 1, 0xA00000, 2, 0, 2},
        {"DSP word top byte reads 0xFF", 0xC00000, 4, 0x00123456, 0xC00000, 4, 0xFF123456, 0},
        {"DSP past its end", 0xC1FFFE, 4, 1, 0xC1FFFE, 4, 0, 2},
        {"ROM write", 0x000100, 2, 0x1234, 0x000100, 2, 0, 0},
        {"ROM read across its end", 0, 0, 0, 0x3FFFFE, 4, 0, 1},
        {"nothing at 0xB00000", 0xB00000, 1, 1, 0xB00000, 1, 0, 2},
        {"size 3", 0, 0, 0, 0xE00000, 3, 0, 1},
    };
    for (const RwCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh board for each row: otherwise a value written by one row could satisfy the read
        // of the next, as several rows share addresses.
        SetUp();
        // Unmapped accesses print a report on both streams. It is captured only to keep it out of
        // the test output, and the text itself is checked in UnmappedReportOncePerPage.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // The rows compare the growth of the counter, not its total, so they do not depend on
        // where it stands after the set-up.
        uint32_t before = eb_mem_unmapped_count();
        if (c.wsize) eb_mem_write(c.waddr, c.wsize, c.wvalue);
        uint32_t got = eb_mem_read(c.raddr, c.rsize);
        // Fetching the text also ends the capture. GoogleTest allows one capture per stream at a
        // time, so both must be closed before the next row opens its own.
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(eb_mem_unmapped_count() - before, c.unmapped);
    }
}

TEST_F(EbMemory, ReadsWrapAtTheTopOfTheSpace) {
    eb_board_mem()->program_rom[0] = 0xAA;
    eb_board_mem()->program_rom[1] = 0xBB;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // 0xFFFFFE and 0xFFFFFF are unmapped (0), then ROM bytes 0 and 1.
    uint32_t v = eb_mem_read(0xFFFFFE, 4);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(v, 0x0000AABBu);
    // 0x01000000 has only bit 24 set, so it becomes address 0 and reads the first ROM byte.
    EXPECT_EQ(eb_mem_read(0x01000000, 1), 0xAAu);  // only 24 bits count
}

TEST_F(EbMemory, SerialRegistersShiftOutBitZero) {
    EXPECT_EQ(eb_mem_read(0x45000B, 1), 1u);
    EXPECT_EQ(eb_mem_read(0x45000B, 1), 1u);
    uint32_t v = 0;
    // The first read becomes bit 0 of v and the sixteenth bit 15, so 0xFFFF needs a one from every
    // read.
    for (int i = 0; i < 16; i++) v |= eb_mem_read(0x450008, 2) << i;
    EXPECT_EQ(v, 0xFFFFu);
    eb_mem_write(0x45000A, 2, 0);
    // Writing 0 does not bring the line down: the next read still gives 1.
    EXPECT_EQ(eb_mem_read(0x45000A, 2), 1u);
}

TEST_F(EbMemory, DspRamSignExtendsFromBit23) {
    // The words are checked in memory and not over the bus, because a bus read shows 0xFF in the
    // top byte, as the DSP row of WindowsAndLanes has it, and would hide what was stored.
    uint32_t* w = eb_board_mem()->dsp_ram;
    struct {
        uint32_t addr;
        int size;
        uint32_t value;
        uint32_t before, after;
    } cases[] = {
        {0xC00000, 2, 0x0080, 0x00001234, 0xFF801234},
        {0xC00000, 2, 0x0012, 0xFF001234, 0x00121234},
        {0xC00001, 1, 0x80, 0x00001234, 0xFF801234},
        {0xC00000, 1, 0x5A, 0x00001234, 0x5A001234},  // bits 24-31 as written
        {0xC00002, 2, 0xBEEF, 0x00120000, 0x0012BEEF},
    };
    for (const auto& c : cases) {
        // The old word is set up first so that the untouched half shows. Writing 0x0080 to the
        // upper half sets bit 23, so 0x00001234 becomes 0xFF801234. Writing 0x0012 there clears
        // it, and the old 0xFF on top turns to 0x00. A write to the lower half leaves the top byte
        // alone.
        w[0] = c.before;
        eb_mem_write(c.addr, c.size, c.value);
        EXPECT_EQ(w[0], c.after) << std::hex << c.addr << " " << c.value;
    }
}

TEST_F(EbMemory, ColourZoneBanksAndTheSpotPort) {
    EbBoardMemory* m = eb_board_mem();
    eb_mem_write(0x810008, 2, 0x0010);  // czattr 4: bank 1 write-protected
    // One long fills words 0 and 1 of every bank that is not protected, so banks 0, 2 and 3 take
    // the values and bank 1 keeps its zeros.
    eb_mem_write(0x810200, 4, 0x11112222);
    for (int b = 0; b < 4; b++) {
        EXPECT_EQ(m->czram[b][0], b == 1 ? 0 : 0x1111) << b;
        EXPECT_EQ(m->czram[b][1], b == 1 ? 0 : 0x2222) << b;
    }
    eb_mem_write(0x81000A, 2, 2);  // czattr 5: read bank 2
    // Only bank 2 gets this value, so reading it back proves which bank is selected. Offset 0x206
    // - 0x200 = 6 bytes is word 3.
    m->czram[2][3] = 0x7777;
    EXPECT_EQ(eb_mem_read(0x810206, 2), 0x7777u);

    // The pointer is given in bytes, 0x10 / 2 = 8, and each data access moves it on by one word.
    // The two writes to the same port therefore land in words 8 and 9.
    eb_mem_write(0x860000, 2, 0x0010);  // pointer: word 8
    eb_mem_write(0x860002, 2, 0xAAAA);
    eb_mem_write(0x860002, 2, 0xBBBB);
    EXPECT_EQ(m->spot[8], 0xAAAA);
    EXPECT_EQ(m->spot[9], 0xBBBB);
    // The writes have moved the pointer on to word 10, so it must be set again before the same
    // words can be read back.
    eb_mem_write(0x860000, 2, 0x0010);
    EXPECT_EQ(eb_mem_read(0x860004, 2), 0xAAAAu);
    EXPECT_EQ(eb_mem_read(0x860004, 2), 0xBBBBu);
    // The pointer register cannot be read back: it gives 0 even though a pointer was just written.
    EXPECT_EQ(eb_mem_read(0x860000, 2), 0u);
    eb_mem_write(0x860006, 2, 0x0003);
    EXPECT_EQ(m->spot_control, 3);
}

// A long write keeps its upper half, so 0xABCD5678 stores 0xABCD. A byte write lands in the low 8
// bits with the rest zero, at the even address as well as the odd one. The word at 0x800002 does
// not reach the register.
TEST_F(EbMemory, VideoControlWord) {
    struct {
        uint32_t addr;
        int size;
        uint32_t value;
        uint16_t want;
    } cases[] = {
        {0x800000, 2, 0x1234, 0x1234}, {0x800000, 4, 0xABCD5678, 0xABCD}, {0x800000, 1, 0x56, 0x0056},
        {0x800001, 1, 0x78, 0x0078},   {0x800002, 2, 0x9999, 0x0000},
    };
    for (const auto& c : cases) {
        // Cleared for each row, so that the last row, which expects 0, cannot see the value of the
        // row before it.
        eb_board_mem()->video_control = 0;
        eb_mem_write(c.addr, c.size, c.value);
        EXPECT_EQ(eb_board_mem()->video_control, c.want) << std::hex << c.addr;
    }
}

TEST_F(EbMemory, InterruptControllerLevelsAndAcknowledge) {
    eb_mem_write(0x700000, 1, 3);  // source 0 at level 3
    eb_mem_write(0x700002, 1, 5);  // source 2 at level 5
    eb_irqc_raise_vblank();
    // The level is the highest among the pending sources. Vblank is source 0, so it gives 3 until
    // source 2 arrives with 5, and 3 again once source 2 is acknowledged.
    EXPECT_EQ(eb_irqc_level(), 3);
    eb_irqc_raise(2);
    EXPECT_EQ(eb_irqc_level(), 5);
    // The address selects the source, 0x700004 plus its number. The byte written does not matter:
    // 0x99 here and 0 below both acknowledge.
    eb_mem_write(0x700006, 1, 0x99);  // acknowledge source 2
    EXPECT_EQ(eb_irqc_level(), 3);
    eb_mem_write(0x700004, 1, 0);  // acknowledge source 0
    EXPECT_EQ(eb_irqc_level(), 0);
    eb_irqc_raise_vblank();
    eb_mem_write(0x700000, 1, 0x00);  // disabled: the pending vblank goes too
    EXPECT_EQ(eb_irqc_level(), 0);
    // Setting source 0 to level 0 took out its enable bit. Source 2 keeps its level, so 1 << 2 = 4
    // is left.
    EXPECT_EQ(eb_irqc_enable_mask(), 0x4u);
    eb_irqc_raise_vblank();
    // A source that is disabled when raised is not remembered, so enabling it later would not
    // deliver this vblank.
    EXPECT_EQ(eb_irqc_pending_mask(), 0u);
    eb_irqc_raise_source1();  // not enabled
    EXPECT_EQ(eb_irqc_level(), 0);
}

// 0xEE is neither written nor expected below, so a hook that did not run shows up as a mismatch.
uint8_t g_line = 0xEE, g_ctl = 0xEE;
TEST_F(EbMemory, SoundResetAndDspControlReachTheirHooks) {
    eb_board_set_snd_reset_hook([](uint8_t l) { g_line = l; });
    eb_board_set_dsp_ctl_hook([](uint8_t v) { g_ctl = v; });
    // The reset hook receives a line state, not the byte: 0x40 arrives as 1. The DSP control hook
    // gets its byte unchanged.
    eb_mem_write(0x700016, 1, 0x40);
    eb_mem_write(0x70001C, 1, 0x21);
    EXPECT_EQ(g_line, 1);
    EXPECT_EQ(g_ctl, 0x21);
    eb_mem_write(0x700016, 1, 0);
    EXPECT_EQ(g_line, 0);
    // The hooks are taken off again so that later tests do not call into these globals.
    eb_board_set_snd_reset_hook(nullptr);
    eb_board_set_dsp_ctl_hook(nullptr);
}

TEST_F(EbMemory, UnmappedReportOncePerPage) {
    M68kCpu* c = eb_m68k_cpu();
    // The offset is in bytes, so M68K_D0 + 4 is D1. The 00000011 in the second D column below
    // shows that the report prints the live registers.
    m68k_set_reg32(&c->regs, M68K_D0 + 4, 0x11);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    eb_mem_read(0xB01234, 2);
    eb_mem_write(0xB01FFE, 1, 0);  // same page: counted, not printed
    eb_mem_write(0x000010, 2, 0);  // ROM write
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out,
              "[FXMEM] unmapped read 2-byte access at 0xB01234\n"
              "  68K regs: D 00000000 00000011 00000000 00000000 00000000 00000000 00000000 00000000"
              "  A 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00E3FF00\n"
              "[FXMEM] ROM write 2-byte access at 0x000010\n"
              "  68K regs: D 00000000 00000011 00000000 00000000 00000000 00000000 00000000 00000000"
              "  A 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00E3FF00\n");
    // One shadow stack line for each of the two printed reports. The repeated access to the page
    // adds nothing to either stream.
    EXPECT_EQ(err, "  shadow stack: FFFFFFFE\n  shadow stack: FFFFFFFE\n");
    // Both accesses to the page are counted although one was printed. The ROM write goes only into
    // its own counter.
    EXPECT_EQ(eb_mem_unmapped_count(), 2u);
    EXPECT_EQ(eb_mem_rom_write_count(), 1u);
}

TEST_F(EbMemory, TheWatchRunsBeforeTheWrite) {
    static uint32_t seen_value, seen_old;
    static int seen_size;
    // The watch takes an offset into work RAM, so 0x40 stands for 0xE00040. The word 0x0102 will
    // put 0x02 into byte 0x41. Finding the old 9 there proves that the callback runs before the
    // store.
    eb_board_set_watch(0x40, [](uint32_t v, int size) {
        seen_value = v;
        seen_size = size;
        seen_old = eb_board_mem()->work_ram[0x41];
    });
    eb_board_mem()->work_ram[0x41] = 9;
    eb_mem_write(0xE00040, 2, 0x0102);
    eb_mem_write(0xE00042, 2, 0x0304);  // elsewhere: no call
    EXPECT_EQ(seen_value, 0x0102u);
    EXPECT_EQ(seen_size, 2);
    EXPECT_EQ(seen_old, 9u);
    eb_board_set_watch(-1, nullptr);
}

TEST_F(EbMemory, MailboxLogAndCatchUpWindow) {
    char path[] = "/tmp/eb_mbox_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the unique name is wanted: the board opens the file itself from the path in FX_MBOXLOG.
    close(fd);
    setenv("FX_MBOXLOG", path, 1);
    eb_board_init(".");
    // The variable is read during eb_board_init, so it can go at once. Left set, it would make the
    // boards of later tests log as well.
    unsetenv("FX_MBOXLOG");
    // Logged bus writes begin with this frame number, hence the 7 in the first two expected lines.
    // The direct eb_mbox_log call passes its own frame, 8.
    eb_m68k_cpu()->clock.frame = 7;
    eb_mem_write(0xA04010, 2, 0x4001);
    eb_mem_write(0xA08000, 2, 0x1111);  // outside both windows
    eb_mem_write(0xA0BC02, 1, 0x22);
    eb_mbox_log(8, 0x3C02, 0x5A);
    // This has to come before the file is read, since buffered lines are only sure to be in it
    // after the close.
    eb_board_reset_for_tests();  // closes the log
    FILE* f = fopen(path, "r");
    ASSERT_TRUE(f);
    char buf[256] = {0};
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    unlink(path);
    EXPECT_EQ(std::string(buf, n), "7 a04010 2 4001\n7 a0bc02 1 22\n8 MCU 3c02 5a\n");
}

}  // namespace
