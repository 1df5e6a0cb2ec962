// Memory maps, interrupt blocks, hold controls, reset and the developer-entry resolver.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "boards/older/older_board.h"
#include "boards/older/twin_m68k.h"
#include "games/testgame_older/testgame_older_roms.h"
#include "tests/platform/temp_dir.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

class OlderBoard : public testing::Test {
protected:
    void SetUp() override {
        memset(&ob_board, 0, sizeof ob_board);
        ob_board.only_cpu = -1;
        ob_board.unmapped = 24;  // past the printed ones unless a test wants them
    }
};

TEST_F(OlderBoard, WindowsReadWhatTheyHoldForEachCpu) {
    ob_board.master_rom[0x7FFFF] = 0x1234;
    ob_board.slave_rom[0x3FFFF] = 0x5678;
    ob_board.xdata_rom[0x12345] = 0x9ABC;
    ob_board.data_rom[0] = 0x0D0D;
    EXPECT_EQ(ob_board_read(0, 0x0FFFFE), 0x1234);
    EXPECT_EQ(ob_board_read(1, 0x07FFFE), 0x5678);
    EXPECT_EQ(ob_board_read(1, 0x0FFFFE), 0);  // slave: unmapped
    EXPECT_EQ(ob_board_read(0, 0xC2468A), 0x9ABC);
    EXPECT_EQ(ob_board_read(1, 0xD2468A), 0x9ABC);  // the 1 MB image is mirrored twice
    EXPECT_EQ(ob_board_read(0, 0x800000), 0x0D0D);
    EXPECT_EQ(ob_board_read(0, 0x1E0000), 7);
    EXPECT_EQ(ob_board_read(1, 0x1FFFFE), 0);

    // Own work RAM per CPU; shared RAM, palettes, sprites, link RAM seen by both.
    ob_board_write(0, 0x100000, 0x1111, 0xFFFF);
    ob_board_write(1, 0x100000, 0x2222, 0xFFFF);
    ob_board_write(1, 0x13FFFE, 0x3333, 0xFFFF);
    EXPECT_EQ(ob_board_read(0, 0x100000), 0x1111);
    EXPECT_EQ(ob_board_read(1, 0x100000), 0x2222);
    EXPECT_EQ(ob_board_read(1, 0x13FFFE), 0x3333);
    EXPECT_EQ(ob_board_read(0, 0x110000), 0);  // master: unmapped
    for (uint32_t a : {0x900010u, 0x74FFFEu, 0x750000u, 0x71FFFEu, 0x720006u, 0x760000u, 0xB03FFEu}) {
        ob_board_write(0, a, 0xA5A5, 0xFF00);
        ob_board_write(1, a, 0x5A5A, 0x00FF);
        EXPECT_EQ(ob_board_read(1, a), 0xA55A) << std::hex << a;
        EXPECT_EQ(ob_board_read(0, a), 0xA55A) << std::hex << a;
    }
    // ROM writes are dropped.
    ob_board_write(0, 0x0FFFFE, 0, 0xFFFF);
    ob_board_write(0, 0x800000, 0, 0xFFFF);
    ob_board_write(0, 0xC2468A, 0, 0xFFFF);
    EXPECT_EQ(ob_board_read(0, 0x0FFFFE), 0x1234);
    EXPECT_EQ(ob_board_read(0, 0x800000), 0x0D0D);
    EXPECT_EQ(ob_board_read(0, 0xC2468A), 0x9ABC);
    EXPECT_EQ(ob_board.unmapped, 24u + 2);  // the slave's ROM hole and the master's 0x110000
}

TEST_F(OlderBoard, ByteLanesOfNvramDualPortAndLongs) {
    // A byte at an odd NVRAM address is stored; one at an even address (mask FF00) is not.
    ob_board_write_sized(0, 0x180003, 1, 0x5A);
    ob_board_write_sized(0, 0x180004, 1, 0x77);
    EXPECT_EQ(ob_board.nvram[1], 0x5A);
    EXPECT_EQ(ob_board.nvram[2], 0);
    EXPECT_EQ(ob_board_read_sized(0, 0x180003, 1), 0x5Au);
    EXPECT_EQ(ob_board_read_sized(0, 0x180002, 2), 0x5Au);  // zero-extended
    ob_board_write_sized(1, 0xA00FFF, 1, 0xC3);
    ob_board_write_sized(0, 0xA00000, 1, 0x11);
    EXPECT_EQ(ob_board.dpram[0x7FF], 0xC3);
    EXPECT_EQ(ob_board.dpram[0], 0);
    ob_board_write_sized(0, 0xA00000, 2, 0xFF42);
    EXPECT_EQ(ob_board.dpram[0], 0x42);
    // The slave has no NVRAM.
    ob_board_write_sized(1, 0x180001, 1, 0x99);
    EXPECT_EQ(ob_board.nvram[0], 0);

    // A long at 0x0FFFFE takes its second word from 0x100000.
    ob_board.master_rom[0x7FFFF] = 0xCAFE;
    ob_board.master_ram[0] = 0xF00D;
    EXPECT_EQ(ob_board_read_sized(0, 0x0FFFFE, 4), 0xCAFEF00Du);
    ob_board_write_sized(0, 0x900000, 4, 0x01020304);
    EXPECT_EQ(ob_board.shared_ram[0], 0x0102);
    EXPECT_EQ(ob_board.shared_ram[1], 0x0304);
    EXPECT_EQ(ob_board_read_sized(1, 0x900001, 1), 0x02u);
    EXPECT_EQ(ob_board_read_sized(1, 0xFF900000, 1), 0x01u);  // 24-bit addresses
}

TEST_F(OlderBoard, UnmappedAccessesPrintTheFirst24Only) {
    ob_board.unmapped = 0;
    ob_board.frame = 9;
    CaptureStderr();
    ob_board_read(1, 0x180000);
    ob_board_write(0, 0x300000, 1, 0xFFFF);
    for (int i = 0; i < 22; i++) ob_board_read(0, 0xE00000);
    ob_board_read(0, 0x600000);  // the 25th
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("[ORV] slave unmapped read at 180000 (frame 9)\n"), std::string::npos);
    EXPECT_NE(err.find("[ORV] master unmapped write at 300000 (frame 9)\n"), std::string::npos);
    EXPECT_EQ(err.find("600000"), std::string::npos);
    EXPECT_EQ(ob_board.unmapped, 25u);
    // The write map ignores its holes without a count.
    ob_board_write(0, 0x280000, 1, 0xFFFF);
    ob_board_write(0, 0x460000, 1, 0xFFFF);
    EXPECT_EQ(ob_board.unmapped, 25u);
}

// Each level-register offset: stored with the low lane, ignored without it, and the
// write acknowledges the old level's request first.
TEST_F(OlderBoard, LevelRegistersWithAndWithoutTheLowLane) {
    struct Case {
        uint32_t addr;
        int src;
    } cases[] = {{0x1C4000, 5}, {0x1C6000, 0}, {0x1C8000, 1}, {0x1CA000, 2}, {0x1CC000, 3}, {0x1CE000, 4}};
    for (const Case& c : cases) {
        for (int cpu = 0; cpu < 2; cpu++) {
            ObIrqBlock& b = ob_board.irq[cpu];
            memset(&b, 0, sizeof b);
            ob_board_write(cpu, c.addr + 0x1FFE, 0x0A, 0xFF00);  // no low lane
            EXPECT_EQ(b.src[c.src], 0) << std::hex << c.addr;
            ob_board_write(cpu, c.addr + 0x1FFE, 0x0E, 0x00FF);  // anywhere in its 8 KB window
            EXPECT_EQ(b.src[c.src], 6) << std::hex << c.addr;
            EXPECT_EQ(ob_board_read(cpu, c.addr), 6);
            b.pending[6] = 1;
            ob_board_write(cpu, c.addr, 3, 0xFFFF);
            EXPECT_EQ(b.pending[6], c.src == 5 ? 1 : 0) << std::hex << c.addr;
            EXPECT_EQ(b.src[c.src], 3);
        }
    }
}

TEST_F(OlderBoard, CrossCpuRaiseStaysUntilTheGuestAcknowledges) {
    // Nothing happens while the other CPU's source 0 is off.
    ob_board_write(0, 0x1D0000, 0, 0xFF00);  // any lane
    EXPECT_EQ(ob_irq_highest(1), 0);
    ob_board.irq[1].src[0] = 3;
    ob_board_write(0, 0x1D0000, 0, 0xFF00);
    EXPECT_EQ(ob_irq_highest(1), 3);
    EXPECT_EQ(ob_irq_highest(0), 0);
    ob_irq_ack(1, 3);  // taking it does not clear it
    EXPECT_EQ(ob_irq_highest(1), 3);
    // The ack register clears it on a read as on a write, at any lane.
    EXPECT_EQ(ob_board_read(1, 0x1D6000), 0);
    EXPECT_EQ(ob_irq_highest(1), 0);
    ob_board_write(0, 0x1D0000, 0, 0xFFFF);
    ob_board_write(1, 0x1D6000, 0, 0xFF00);
    EXPECT_EQ(ob_irq_highest(1), 0);

    // Vblank is auto-acknowledged: taking it clears it.
    ob_board.irq[0].src[4] = 5;
    ob_irq_vblank(0);
    EXPECT_EQ(ob_irq_highest(0), 5);
    ob_irq_ack(0, 5);
    EXPECT_EQ(ob_irq_highest(0), 0);
    // The link's source 3, and its acks 0x1DC000 (source 3) and 0x1DE000 (source 4).
    ob_board.irq[1].src[3] = 2;
    ob_board.irq[1].src[4] = 4;
    ob_irq_raise_src3(1);
    ob_irq_vblank(1);
    EXPECT_EQ(ob_irq_highest(1), 4);
    ob_board_read(1, 0x1DE000);
    EXPECT_EQ(ob_irq_highest(1), 2);
    ob_irq_ack(1, 2);
    EXPECT_EQ(ob_irq_highest(1), 2);
    ob_board_write(1, 0x1DC000, 0, 0xFFFF);
    EXPECT_EQ(ob_irq_highest(1), 0);
    ob_board.irq[1].src[4] = 0;  // vblank with source 4 off raises nothing
    ob_irq_vblank(1);
    EXPECT_EQ(ob_irq_highest(1), 0);
}

TEST_F(OlderBoard, HoldAndReleaseOfTheSlave) {
    ob_board_reset_all();
    EXPECT_EQ(ob_board.slave_held, 1);
    EXPECT_EQ(ob_board.sound_held, 1);
    ob_cpu[1].started = true;
    ob_cpu[1].returned = true;

    // A slave write changes nothing.
    ob_board_write(1, 0x1E4000, 1, 0xFFFF);
    EXPECT_EQ(ob_board.slave_held, 1);
    EXPECT_TRUE(ob_cpu[1].started);
    // Release restarts the slave's fiber.
    ob_board_write(0, 0x1E4000, 1, 0xFFFF);
    EXPECT_EQ(ob_board.slave_held, 0);
    EXPECT_FALSE(ob_cpu[1].started);
    EXPECT_FALSE(ob_cpu[1].returned);
    // A release while running restarts nothing.
    ob_cpu[1].started = true;
    ob_board_write(0, 0x1E4000, 1, 0x00FF);
    EXPECT_TRUE(ob_cpu[1].started);

    // Holding clears the slave's sources 0-4 and their requests; source 5 stays.
    ObIrqBlock& s = ob_board.irq[1];
    for (int n = 0; n < 6; n++) s.src[n] = (uint8_t)(n + 1);
    s.pending[1] = s.pending[5] = s.pending[6] = 1;
    ob_board_write(1, 0x1E4000, 0, 0xFFFF);  // by the slave: nothing
    EXPECT_EQ(s.src[0], 1);
    ob_board_write(0, 0x1E4000, 0, 0xFF00);  // no lane: nothing
    EXPECT_EQ(ob_board.slave_held, 0);
    ob_board_write(0, 0x1E4000, 0, 0xFFFF);
    EXPECT_EQ(ob_board.slave_held, 1);
    for (int n = 0; n < 5; n++) EXPECT_EQ(s.src[n], 0);
    EXPECT_EQ(s.src[5], 6);
    EXPECT_EQ(s.pending[1], 0);
    EXPECT_EQ(s.pending[5], 0);
    EXPECT_EQ(s.pending[6], 1);

    // Sound hold: master only, bit 0 releases.
    ob_board_write(0, 0x1E2000, 1, 0xFFFF);
    EXPECT_EQ(ob_board.sound_held, 0);
    ob_board_write(1, 0x1E2000, 0, 0xFFFF);
    EXPECT_EQ(ob_board.sound_held, 0);
    ob_board_write(0, 0x1E2000, 0, 0xFF00);  // no low lane
    EXPECT_EQ(ob_board.sound_held, 0);
    ob_board_write(0, 0x1E0000, 0, 0xFFFF);  // the constant 7 ignores writes
    EXPECT_EQ(ob_board_read(0, 0x1E0000), 7);
    ob_board_write(0, 0x1E2000, 0, 0xFFFF);
    EXPECT_EQ(ob_board.sound_held, 1);
}

TEST_F(OlderBoard, ResetKeepsMemoryAndLogsTheFrame) {
    ob_board.nvram[5] = 0x77;
    ob_board.shared_ram[3] = 0x1234;
    ob_board.slave_held = 0;
    ob_board.irq[0].src[4] = 4;
    ob_board.irq[0].pending[4] = 1;
    ob_board.frame = 42;
    ob_cpu[0].started = ob_cpu[1].started = true;
    CaptureStderr();
    ob_board_reset();
    EXPECT_EQ(GetCapturedStderr(), "[ORV] board reset at frame 42 (NVRAM kept)\n");
    EXPECT_EQ(ob_board.nvram[5], 0x77);
    EXPECT_EQ(ob_board.shared_ram[3], 0x1234);
    EXPECT_EQ(ob_board.slave_held, 1);
    EXPECT_EQ(ob_board.irq[0].src[4], 0);
    EXPECT_EQ(ob_irq_highest(0), 0);
    EXPECT_FALSE(ob_cpu[0].started);
    EXPECT_FALSE(ob_cpu[1].started);
}

TEST_F(OlderBoard, IoAddressesOfTheTraceRecord) {
    for (uint32_t a : {0x200000u, 0x440001u, 0x4807FFu, 0x720007u, 0x740000u, 0x75FFFFu, 0x900000u, 0xA00FFFu,
                       0xB00000u, 0xB8000Fu})
        EXPECT_TRUE(ob_board_is_io_addr(a)) << std::hex << a;
    for (uint32_t a : {0x100000u, 0x440002u, 0x480800u, 0x720008u, 0x760000u, 0xA01000u, 0xB80010u, 0xC00000u})
        EXPECT_FALSE(ob_board_is_io_addr(a)) << std::hex << a;
}

// The resolver on a slave ROM image carrying its two tables.
TEST_F(OlderBoard, DeveloperEntryResolver) {
    uint32_t t = 0;
    EXPECT_FALSE(ob_debug_launch_target(0, 0x4008, &t));  // mode off
    auto put32 = [](uint32_t a, uint32_t v) {
        ob_board.slave_rom[a >> 1] = (uint16_t)(v >> 16);
        ob_board.slave_rom[(a >> 1) + 1] = (uint16_t)v;
    };
    for (uint32_t n = 0; n < 8; n++) {
        put32(0x1C5C + 4 * n, 0x3000 + 0x10 * n);
        put32(0x1C24 + 4 * n, 0x8000 + 0x100 * n);
    }
    ob_debug_set_mode(true);
    EXPECT_TRUE(ob_cpu[0].debug_entry && ob_cpu[1].debug_entry);
    ob_board.shared_ram[0x10 / 2] = 2;
    ob_board.shared_ram[0x14 / 2] = 5;
    EXPECT_FALSE(ob_debug_launch_target(1, 0x3050, &t));  // not before the master's test mode
    ob_board.frame = 3;
    CaptureStderr();
    EXPECT_TRUE(ob_debug_launch_target(0, 0x4008, &t));
    EXPECT_EQ(t, 0x2BB0u);
    EXPECT_TRUE(ob_debug_launch_target(0, 0x4008, &t));
    EXPECT_EQ(GetCapturedStderr(), "[DEBUG] developer test mode: master 0x2BB0 (frame 3)\n");
    EXPECT_FALSE(ob_debug_launch_target(0, 0x4000, &t));
    EXPECT_TRUE(ob_debug_launch_target(1, 0x3050, &t));
    EXPECT_EQ(t, 0x8500u);
    EXPECT_FALSE(ob_debug_launch_target(1, 0x3040, &t));
    ob_board.shared_ram[0x14 / 2] = 5 | 8;
    EXPECT_FALSE(ob_debug_launch_target(1, 0x3050, &t));
    ob_board.shared_ram[0x14 / 2] = 0xF7;  // n = 7
    EXPECT_TRUE(ob_debug_launch_target(1, 0x3070, &t));
    EXPECT_EQ(t, 0x8700u);
    ob_board.shared_ram[0x10 / 2] = 1;
    EXPECT_FALSE(ob_debug_launch_target(1, 0x3070, &t));
    ob_debug_set_mode(false);
    EXPECT_FALSE(ob_debug_test_mode_active());
    EXPECT_FALSE(ob_cpu[0].debug_entry);
}

// The resolver on the test game's generated slave ROM: its tables send 0x1000 to 0x1200.
TEST_F(OlderBoard, ResolverOnTheTestGamesSlaveRom) {
    std::vector<uint8_t> img(2 * kObSlaveHalfBytes);
    to_slave_image(img.data());
    for (uint32_t i = 0; i < kObSlaveHalfBytes; i++) ob_board.slave_rom[i] = (uint16_t)(img[2 * i] << 8 | img[2 * i + 1]);
    ob_debug_set_mode(true);
    ob_board.test_mode_active = 1;
    ob_board.shared_ram[0x10 / 2] = 2;
    uint32_t t = 0;
    for (uint16_t n = 0; n < 8; n++) {
        ob_board.shared_ram[0x14 / 2] = n;
        EXPECT_TRUE(ob_debug_launch_target(1, kToSlaveEntry, &t)) << n;
        EXPECT_EQ(t, kToSlaveTest);
    }
    EXPECT_FALSE(ob_debug_launch_target(1, kToSlaveTest, &t));
    ob_debug_set_mode(false);
}

TEST_F(OlderBoard, StartUpNeedsTheProgramAndDataPairsOnly) {
    TempDir dir;
    const RomFileSpec* t = kToRomTable.files;
    for (int i = 0; i < OB_ROM_COUNT; i++) {
        if (i == OB_ROM_SOUND || i == OB_ROM_NVRAM || i == OB_ROM_DRIXO) continue;
        ASSERT_TRUE(write_file(dir / t[i].name, std::string(t[i].size, '\x01')));
    }
    ob_board.nvram[0] = 0x33;
    CaptureStderr();
    EXPECT_TRUE(ob_board_init(dir.path.c_str(), t));
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("[ORV] missing " + dir.path + "/to_snd.bin\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[ORV] no default NVRAM " + dir.path + "/testgame_older.nv -- zeroes\n"), std::string::npos);
    EXPECT_EQ(ob_board.nvram[0], 0x33);  // kept
    EXPECT_EQ(ob_board.slave_rom[0x3FFFF], 0x0101);
    EXPECT_EQ(ob_board.xdata_rom[0x7FFFF], 0x0101);
    EXPECT_EQ(ob_board.slave_held, 1);
    // The extended data pair is required: its lower half short fails start-up.
    ASSERT_TRUE(write_file(dir / t[OB_ROM_XDATA_L].name, std::string(100, '\0')));
    CaptureStderr();
    EXPECT_FALSE(ob_board_init(dir.path.c_str(), t));
    err = GetCapturedStderr();
    EXPECT_NE(err.find("[ORV] short " + dir.path + "/to_edt_l.bin (100 of 524288)\n"), std::string::npos) << err;
}

}  // namespace
