// The runtime under a second profile: the second memory map, early slice end and the
// interrupt masks of the family's second game. Behaviour follows the fields.
#include <gtest/gtest.h>

#include "boards/mips/mb_bus.h"
#include "boards/mips/mb_profile.h"
#include "boards/mips/mb_runtime.h"
#include "games/testgame_mips/testgame_mips.h"
#include "tests/mips/mips_fixture.h"

namespace {

constexpr MbGameProfile variant_of(MbGameProfile p) {
    p.title = "MIPS Test Variant";
    p.map_variant = 1;
    p.irq_early_slice_end = 1;
    p.main_rom_size = 0x800000;
    p.cpu_clock_hz = 203212800;
    p.ticks_num = 500;
    p.ticks_den = 3969;
    const uint32_t masks[8] = {0x1000, 0x2000, 0x800, 0, 0x800, 0x4000, 0x2000, 0x400};
    for (int i = 0; i < 8; i++) p.irq_ip_mask[i] = masks[i];
    return p;
}

}  // namespace

constinit const MbGameProfile kVariant = variant_of(tm_profile);
constinit const MbGameProfile& mb_profile = kVariant;
// This binary's program: none, so the test game's own profile is never linked in.
const MbDispatchTable* mb_program_table() { return nullptr; }

namespace {

using MipsVariant = MbFixture;

uint32_t mask_of_profile() { return mb_profile.map_variant ? 0x1FFFFFFFu : 0x0FFFFFFFu; }

TEST_F(MipsVariant, SecondMapMasksAddresses) {
    const uint32_t M = mask_of_profile();
    ASSERT_EQ(M, 0x1FFFFFFFu);
    ram[0x10] = 0x77;
    struct Case {
        int size;
        uint32_t addr;
        bool bus;
    } cases[] = {
        {1, 0x90000010, true},   // RAM with the first map's mask
        {1, 0xA0000010, false},  // mirrored every 512 MB
        {1, 0x80000010, false}, {4, 0x80FFFFFC, false}, {4, 0x81000000, true},
    };
    for (const Case& c : cases) {
        board.reads.clear();
        if (c.size == 1)
            mb_lbu(M, c.addr);
        else
            mb_lw(M, c.addr);
        EXPECT_EQ(board.reads.size(), c.bus ? 1u : 0u) << std::hex << c.addr;
    }
    EXPECT_EQ(mb_lbu(M, 0xA0000010), 0x77u);
}

TEST_F(MipsVariant, NewPinEndsTheSliceAtOnce) {
    cpu->budget = 600;
    cpu->slice_len = 1000;
    ASSERT_TRUE(mb_irq_set_line(MB_IRQ_SUB, 1));
    EXPECT_EQ(cpu->budget, 0);
    EXPECT_EQ(cpu->slice_len, 400);  // what ran so far stays accounted
    EXPECT_EQ(mb_instructions_now(), 400u);
    // A line on a pin already up (Lunet shares IP3 with sub here) ends nothing.
    cpu->budget = cpu->slice_len = 1000;
    mb_irq_set_line(MB_IRQ_LUNET, 1);
    EXPECT_EQ(cpu->budget, 1000);
}

TEST_F(MipsVariant, SliceEndTakesEveryPendingInterrupt) {
    mb_set_cp0(cpu, MB_CP0_SR, 0x0000FC01u);
    mb_irq_set_line(MB_IRQ_VBLANK, 1);
    mb_irq_set_line(MB_IRQ_SUB, 1);
    mb_irq_set_line(MB_IRQ_MERVA, 1);
    cpu->budget = 0;
    slice_of(10);
    EXPECT_EQ(cpu->stats.irq_count, 3u);
    EXPECT_EQ(mb_irq_lines(), 0u);
    EXPECT_EQ(mb_gpr(cpu, 27), 3u);
}

TEST_F(MipsVariant, LinesFromCauseWithTheseMasks) {
    mb_set_cp0(cpu, MB_CP0_CAUSE, 0x2800u);  // IP5 (Tilko, Mervi) and IP3 (sub, Lunet)
    mb_irq_lines_from_cause();
    EXPECT_EQ(mb_irq_lines(), (1u << MB_IRQ_TILKO) | (1u << MB_IRQ_SUB));
    mb_set_cp0(cpu, MB_CP0_CAUSE, 0x0400u);  // IP2: RS232 here
    mb_irq_lines_from_cause();
    EXPECT_EQ(mb_irq_lines(), 1u << MB_IRQ_RS232);
}

// The board bus's second-map register block, read and written directly.
TEST_F(MipsVariant, SecondMapAcknowledgeBlock) {
    mb_bus_reset_for_test();
    mb_irq_set_line(MB_IRQ_TILKO, 1);
    mb_irq_set_line(MB_IRQ_MERVI, 1);
    EXPECT_EQ(mb_board_read(0xB00000B0, 4), 3u);  // Mervi first, Tilko second; both cleared
    EXPECT_EQ(mb_board_read(0xB00000B0, 4), 0u);
    mb_irq_set_line(MB_IRQ_LUNET, 1);
    EXPECT_EQ(mb_board_read(0x100000A8, 4), 2u);  // sub, Lunet
    mb_irq_set_line(MB_IRQ_MERVA, 1);
    EXPECT_EQ(mb_board_read(0x1040001C, 4), 1u);  // only looks
    EXPECT_EQ(mb_board_read(0x100000B4, 4), 1u);
    EXPECT_EQ(mb_irq_lines(), 0u);
    EXPECT_EQ(mb_board_read(0x10200000, 4), 0u);  // unmapped in the block
    mb_irq_set_line(MB_IRQ_VBLANK, 1);
    mb_board_write(0x10000080, 4, 0);
    EXPECT_EQ(mb_irq_line_level(MB_IRQ_VBLANK), 0);
    // Above the block: a mirror of the first map (0x11000000 -> 0x01000000, the device chain).
    EXPECT_EQ(mb_board_read(0x11000028, 4), 1u);
    // Program ROM below 0x20000000.
    mb_program_rom()[0] = 0x5A;
    EXPECT_EQ(mb_board_read(0x20000000u - 0x800000u, 1), 0x5Au);
    mb_board_write(0x20000000u - 0x800000u, 1, 0);
    EXPECT_EQ(mb_program_rom()[0], 0x5A);
}

}  // namespace
