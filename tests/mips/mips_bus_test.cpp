// The board bus on the MIPS test game's profile: address decode, device registers, data
// ROMs, the device-access log and the replay of device reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "games/testgame_mips/testgame_mips.h"
#include "games/testgame_mips/testgame_mips_roms.h"
#include "tests/mips/mips_board_fixture.h"

namespace {

class MipsBus : public MbBoardFixture {
protected:
    std::string log_path;
    // The log switches are read at first use: set them before any access.
    void open_log(const char* skip = nullptr) {
        // One file per test: ctest runs the tests of this suite side by side.
        log_path = ::testing::TempDir() + "mips_bus_iolog_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
        setenv("TM_IOLOG", log_path.c_str(), 1);
        if (skip)
            setenv("TM_IOLOG_SKIP", skip, 1);
        else
            unsetenv("TM_IOLOG_SKIP");
    }
    std::string log_text() {
        mb_iolog_flush();
        return mb_read_file(log_path);
    }
    void TearDown() override {
        mb_bus_reset_for_test();  // closes the log before the next test
        unsetenv("TM_IOLOG");
        unsetenv("TM_IOLOG_SKIP");
        MbBoardFixture::TearDown();
    }
};

TEST_F(MipsBus, DecodeSendsEdgesToTheDeviceChain) {
    open_log();
    mb_shared_ram()[0xFFFE] = 0x12;
    mb_shared_ram()[0xFFFF] = 0x34;
    struct Case {
        uint32_t addr;
        int size;
        uint32_t value;
        const char* tag;  // the log line's tag, null: no line
    } cases[] = {
        {0x4400000 + 0xFFFE, 4, 0, "R?"},      // crosses the end of shared RAM
        {0x4400000 + 0xFFFE, 2, 0x1234, "Rm"}, // inside it
        {0x6A0FFFF, 2, 0, "R?"},               // between the Gorin registers and palette RAM
        {0x1000028, 4, 1, "Rc"},
        {0xC000006, 2, 2, "Rc"},
        {0xE800000, 2, 3, "Rc"},
        {0xC000000, 4, 0, "Ru"},
    };
    for (const Case& c : cases) EXPECT_EQ(mb_board_read(0xA0000000u | c.addr, c.size), c.value) << std::hex << c.addr;
    std::string log = log_text();
    for (const Case& c : cases) {
        char line[64];
        snprintf(line, sizeof line, " %s %08X %d %08X pc ", c.tag, c.addr, c.size, c.value);
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    // frame, tag, address, size, value, pc, line, instructions
    unsigned frame, line;
    unsigned long long cyc;
    char tag[8];
    unsigned a, v, pc;
    int size;
    ASSERT_EQ(sscanf(log.c_str(), "%u %7s %x %d %x pc %x line %u cyc %llu", &frame, tag, &a, &size, &v, &pc, &line, &cyc), 8);
    EXPECT_EQ(line, 480u);  // power-on lies in vblank
}

TEST_F(MipsBus, SkipListDropsItsBlocks) {
    open_log("0C000010,0E800000");
    mb_board_read(0xC000014, 2);
    mb_board_read(0xE800000, 2);
    mb_board_read(0xC000006, 2);
    std::string log = log_text();
    EXPECT_EQ(log.find("0C000014"), std::string::npos);
    EXPECT_EQ(log.find("0E800000"), std::string::npos);
    EXPECT_NE(log.find("Rc 0C000006"), std::string::npos);
}

TEST_F(MipsBus, WindowsAndWindowPointer) {
    mb_board_write(0x6800010, 4, 0xA1B2C3D4);
    EXPECT_EQ(mb_text_ram()[0x10], 0xA1);
    EXPECT_EQ(mb_board_read(0x6800012, 2), 0xC3D4u);
    mb_board_write(0x6A08036, 2, 0x1234);
    EXPECT_EQ(mb_gorin_regs()[0x37], 0x34);
    mb_board_write(0x6A10004, 4, 0x00FF8040);
    EXPECT_EQ(mb_palette_ram()[6], 0x80);
    EXPECT_EQ(mb_window_ptr(0x6000000, 0x10000), mb_windows());
    EXPECT_EQ(mb_window_ptr(0x600FFFF, 2), nullptr);  // the span leaves the window
    EXPECT_EQ(mb_window_ptr(0x6A08000, 1), mb_gorin_regs());
    EXPECT_EQ(mb_window_ptr(0x6A0FFFF, 1), nullptr);
    EXPECT_EQ(mb_window_ptr(0x6200000, 0), nullptr);
}

TEST_F(MipsBus, SmallDeviceRegisters) {
    // The toggle, then a loaded shift register that reads all ones for ever.
    EXPECT_EQ(r16(0xC000018), 1);
    EXPECT_EQ(r16(0xC000018), 0);
    EXPECT_EQ(r16(0xC000018), 1);
    EXPECT_EQ(r16(0xD000004), 0);
    w16(0xD000004, 0);
    for (int i = 0; i < 40; i++) ASSERT_EQ(r16(0xD000004), 0xFFFF) << i;
    EXPECT_EQ(r16(0xD000006), 0);
    // DIP switches, with bit 10 while the raster line is raised.
    EXPECT_EQ(r16(0xD000002), 0x00FF);
    mb_irq_set_line(MB_IRQ_TILKO, 1);
    EXPECT_EQ(r16(0xD000002), 0x04FF);
    mb_board_write(0xD000000, 4, 0x1234A5);
    EXPECT_EQ(mb_output_latch(), 0xA5);
    // Torsk: id with the event flag, index, RAM at the index.
    EXPECT_EQ(r16(0x2000000), 0x008E);
    w16(0x2000006, 0);
    EXPECT_EQ(r16(0x2000000), 0x808E);
    EXPECT_EQ(r16(0x2000006), 0);
    EXPECT_EQ(r16(0x2000000), 0x008E);
    w16(0x2000002, 0x1234);
    w16(0x2000008, 0xBEEF);
    EXPECT_EQ(r16(0x2000002), 0x1234);
    EXPECT_EQ(r16(0x2000008), 0xBEEF);
    // Padra acknowledge.
    mb_irq_set_line(MB_IRQ_PADRA, 1);
    w16(0x200000E, 0);
    EXPECT_EQ(mb_irq_line_level(MB_IRQ_PADRA), 0);
}

TEST_F(MipsBus, RamPorts) {
    // Port 1: window B, then the PCZ table, then past the end (reads 0xFFFF, still advances).
    w16(0xC000012, 0x0010);
    w16(0xC000010, 0x0005);
    w16(0xC000014, 0x1111);
    w16(0xC000014, 0x2222);
    EXPECT_EQ(r16(0xC000010), 0x0007);
    w16(0xC000010, 0x0005);
    EXPECT_EQ(r16(0xC000014), 0x1111);
    EXPECT_EQ(r16(0xC000014), 0x1111);  // reads do not advance
    w16(0xC000012, 0x0022);
    w16(0xC000010, 0x0101);
    w16(0xC000014, 0xABCD);  // PCZ entry 0x101
    EXPECT_EQ(mb_pcz_table()[0x101], 0xABCD);
    w16(0xC000000, 4);
    EXPECT_EQ(mb_pcz_active_bank()[1], 0xABCD);
    w16(0xC000010, 0x0200);
    EXPECT_EQ(r16(0xC000014), 0xFFFF);
    w16(0xC000014, 1);
    EXPECT_EQ(r16(0xC000010), 0x0201);
    w16(0xC000012, 0x0020);
    w16(0xC000010, 0x0003);
    w16(0xC000014, 0x7777);  // window C
    EXPECT_EQ(mb_ram3d_c()[3], 0x7777);
    // Port 2: in range a write does not advance; out of range it advances by 2.
    w16(0xC400004, 0x0004);
    w16(0xC400006, 0x0010);  // bit 18: window B2
    w16(0xC400000, 0x4242);
    EXPECT_EQ(r16(0xC400000), 0x4242);
    EXPECT_EQ(r16(0xC400006), 0x0010);
    w16(0xC400004, 0x0009);
    w16(0xC400006, 0x0000);  // 0x90000: past C2
    EXPECT_EQ(r16(0xC400000), 0xFFFF);
    w16(0xC400000, 1);
    EXPECT_EQ(r16(0xC400006), 0x0002);
    w16(0xC000004, 1);
    EXPECT_EQ(mb_ram3d_ctl_bit0(), 1);
}

TEST_F(MipsBus, RomsAreReadOnlyAndDataRomsInterleave) {
    ASSERT_EQ(mb_load_data_roms(TM_BUILD_DIR "/extracted"), 1);
    uint8_t* rom = mb_program_rom();
    rom[0] = 0x11;
    rom[0x3FFFFF] = 0x22;
    const uint32_t rom_at = 0x10000000u - tm_profile.main_rom_size;
    EXPECT_EQ(mb_board_read(0xB0000000u | rom_at, 1), 0x11u);
    EXPECT_EQ(mb_board_read(0x0FFFFFFE, 4), 0x00220000u);  // past the image reads 0
    mb_board_write(rom_at, 4, 0xFFFFFFFF);
    EXPECT_EQ(rom[0], 0x11);
    for (uint32_t k : {0u, 1u, 0x12345u, 0x7FFFFFu}) {
        uint32_t v = mb_board_read(0x8000000 + 2 * k, 2);
        EXPECT_EQ(v, (uint32_t)tm_rom_byte(TM_ROW_DATA0, k) << 8 | tm_rom_byte(TM_ROW_DATA1, k)) << k;
        EXPECT_EQ(mb_board_read(0x9000000 + 2 * k, 2), v);  // mirror
        uint32_t w = mb_board_read(0xA000000 + 2 * k, 2);
        EXPECT_EQ(w, (uint32_t)tm_rom_byte(TM_ROW_DATA2, k) << 8 | tm_rom_byte(TM_ROW_DATA3, k)) << k;
        EXPECT_EQ(mb_board_read(0xB000000 + 2 * k, 2), w);
    }
    uint32_t before = mb_board_read(0x8000000, 4);
    mb_board_write(0x8000000, 4, ~before);
    EXPECT_EQ(mb_board_read(0x8000000, 4), before);
    EXPECT_EQ(mb_board_read(0xBFFFFFE, 4), 0u);  // runs past the image: the device chain
    EXPECT_EQ(mb_load_data_roms("/nonexistent"), 0);
}

TEST_F(MipsBus, ReplayMatchesReadsOutOfOrder) {
    const char text[] =
        "R 04400000 4 11111111 0\n"
        "R 0D000002 2 0000AAAA 0\n"  // never replayed
        "R 04400004 4 22222222 0\n"
        "R? 05000000 2 00003333 0\n"
        "bad line\n"
        "R 04400008 4 44444444 0\n";
    EXPECT_EQ(mb_replay_parse(text, sizeof text - 1), 3u);
    EXPECT_EQ(mb_board_read(0x4400004, 4), 0x22222222u);
    EXPECT_EQ(mb_board_read(0x4400000, 4), 0x11111111u);
    EXPECT_EQ(mb_shared_ram()[0], 0x11);  // written into shared RAM
    EXPECT_EQ(mb_board_read(0x5000000, 2), 0x3333u);  // an unanswered device read
    EXPECT_EQ(mb_board_read(0x4400000, 4), 0x11111111u);  // nothing left: the RAM
    EXPECT_EQ(mb_board_read(0x4400008, 4), 0u);  // after the bad line: not kept
    EXPECT_EQ(mb_replay_delivered(), 3u);
    EXPECT_EQ(mb_replay_missed(), 2u);
}

TEST_F(MipsBus, ReplayLooksSixteenEntriesAhead) {
    std::string text;
    for (int i = 0; i < 20; i++) {
        char line[48];
        snprintf(line, sizeof line, "R %08X 2 %08X 0\n", 0x5000000 + 2 * i, i + 1);
        text += line;
    }
    mb_replay_parse(text.data(), text.size());
    EXPECT_EQ(mb_board_read(0x5000000 + 2 * 15, 2), 16u);  // 16th from the first unused
    EXPECT_EQ(mb_board_read(0x5000000 + 2 * 16, 2), 0u);   // 17th: beyond the window
    EXPECT_EQ(mb_board_read(0x5000000, 2), 1u);
}

TEST_F(MipsBus, RomStatisticsAndPczLog) {
    setenv("TM_ROMSTAT", "1", 1);
    setenv("TM_PCZLOG", "1", 1);
    ::testing::internal::CaptureStderr();
    mb_board_read(0x8000010, 2);
    mb_board_read(0xA000000, 4);
    mb_board_read(0x8000004, 2);
    cpu->frame = 1;
    mb_board_read(0x8000100, 2);  // closes frame 0
    mb_board_read(0x8000200, 2);
    cpu->frame = 2;
    mb_board_read(0x8000300, 2);
    w16(0xC000012, 0x0022);
    w16(0xC000010, 0x0005);
    cpu->pc = 0x80001234;
    w16(0xC000014, 0x00AB);
    w16(0xC000010, 0x0005);
    w16(0xC000014, 0x00AB);  // unchanged: no line
    std::string err = ::testing::internal::GetCapturedStderr();
    unsetenv("TM_ROMSTAT");
    unsetenv("TM_PCZLOG");
    EXPECT_EQ(err,
              "[ROM] frame 0: 4 reads 08000004-0A000000\n"
              "[ROM] frame 1: 2 reads 08000200-08000200\n"
              "[PCZ] frame 2 pc 80001234: [005] 0000 -> 00AB\n");
}

}  // namespace
