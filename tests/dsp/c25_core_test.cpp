// The C25 runtime: data map, shared RAM, point memory, ports, PDP list, call stack,
// accumulator, timer, interrupts and the run loop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "sound/c25_core.h"
#include "tests/kit/c25_kit.h"

namespace {

// Checks the C25 runtime on a bare state first and then with small hand-written programs. Fixture
// supplies a zeroed C25State with shared RAM and a 16-word point ROM, and the earlier suites call
// the memory, port, stack, accumulator and timer functions on it directly. RunFixture::Load adds a
// program, so that c25_step and c25_run bring interrupts, idling and the busy-wait skip into play.
// Several table tests call SetUp again for each row to put the registers back. The state comes
// from calloc, so it must be released with free, not delete.
struct CtxDeleter {
    void operator()(C25State* c) const { std::free(c); }
};
using CtxPtr = std::unique_ptr<C25State, CtxDeleter>;

struct Fixture : ::testing::Test {
    CtxPtr owner{(C25State*)std::calloc(1, sizeof(C25State))};
    // Initialised from owner, so it has to stay declared after it.
    C25State* c = owner.get();
    int32_t shared[kC25SharedCells] = {};
    int32_t rom[16] = {};
    void SetUp() override {
        c->shared = shared;
        // Even entries are positive and odd ones negative, such as rom[2] = 0x20202 and rom[3] =
        // -0x3333. A wrong index or a lost sign therefore shows up.
        for (int i = 0; i < 16; i++) rom[i] = (i & 1) ? -(i * 0x1111) : i * 0x10101;
        c->point_rom = rom;
        c->point_rom_size = 16;
        // Point RAM starts far above the 16 ROM words, which begin at address 0.
        c->point_ram_base = 0xF00000;
        c25_reset(c);
    }
};

using DataMap = Fixture;

TEST_F(DataMap, RegistersAliasAsSpecified) {
    struct Case {
        uint16_t addr;
        uint16_t value;
        uint16_t tim, prd, imr;  // expected registers after the write
        uint16_t read_back;
    };
    const Case cases[] = {
        {2, 0x1234, 0x1234, 0xFFFF, 0x0009, 0x1234},  // TIM reads the register
        {3, 0x0042, 0xFFFF, 0x0042, 0x0009, 0x0042},  // PRD reads the data word
        {4, 0x003F, 0xFFFF, 0xFFFF, 0x003F, 0x003F},  // IMR reads the register
        {5, 0xBEEF, 0xFFFF, 0xFFFF, 0x0009, 0xBEEF},  // GREG: plain word
        {0x3FFF, 7, 0xFFFF, 0xFFFF, 0x0009, 7},
    };
    for (const Case& k : cases) {
        // Puts TIM, PRD and IMR back to 0xFFFF, 0xFFFF and 0x0009, the values the rows expect for
        // registers they do not write.
        SetUp();
        c25_data_write(c, k.addr, k.value);
        EXPECT_EQ(c->tim, k.tim) << k.addr;
        EXPECT_EQ(c->prd, k.prd) << k.addr;
        EXPECT_EQ(c->imr, k.imr) << k.addr;
        // The data word is stored as well, even when the address also sets a register.
        EXPECT_EQ(c->data[k.addr], k.value) << k.addr;
        EXPECT_EQ(c25_data_read(c, k.addr), k.read_back) << k.addr;
    }
}

TEST_F(DataMap, PeriodReadGivesDataWordNotRegister) {
    c->data[3] = 0x0777;
    // Reset sets PRD to 0xFFFF without looking at data word 3, so the two differ afterwards.
    c25_reset(c);
    EXPECT_EQ(c->prd, 0xFFFF);
    EXPECT_EQ(c25_data_read(c, 3), 0x0777);
    c->tim = 0x55;
    c->data[2] = 0x99;
    // Data word 2 holds 0x99, yet the read gives the register's 0x55.
    EXPECT_EQ(c25_data_read(c, 2), 0x55);
    c->imr = 0x21;
    EXPECT_EQ(c25_data_read(c, 4), 0x21);
}

TEST_F(DataMap, ProgramRamAlias) {
    c25_data_write(c, 0x4000, 0xABCD);
    c25_data_write(c, 0x7FFF, 0x1111);
    EXPECT_EQ(c->prog[0x4000], 0xABCD);
    EXPECT_EQ(c->prog[0x7FFF], 0x1111);
    c->prog[0x5000] = 0x2222;
    EXPECT_EQ(c25_data_read(c, 0x5000), 0x2222);
    // The data array stays 0: addresses 0x4000 to 0x7FFF have their storage in prog, not in a
    // second copy.
    EXPECT_EQ(c->data[0x4000], 0);
}

TEST_F(DataMap, SharedRamModes) {
    struct Case {
        uint32_t mode;
        uint32_t cell_before;
        uint16_t read;      // read of the cell
        uint16_t write;     // then written at the same address
        uint32_t cell_after;
    };
    const Case cases[] = {
        {0, 0x12345678, 0x5678, 0xAAAA, 0x1234AAAA},
        {1, 0x12345678, 0x1234, 0xAAAA, 0xAAAA5678},
        {2, 0x12345678, 0x5678, 0xAAAA, 0x1234AAAA},  // latched high half written back
        {3, 0x12345678, 0x0000, 0xAAAA, 0x12345678},
    };
    for (const Case& k : cases) {
        SetUp();
        shared[0x100] = (int32_t)k.cell_before;
        // Bit 4 is extra: writing 0x12 must give mode 2.
        c25_port_out(c, 13, (uint16_t)(k.mode | 0x10));  // only the low 2 bits count
        EXPECT_EQ(c->access_mode, k.mode);
        // The read has to come before the write. In mode 2 it returns 0x5678 and latches 0x1234,
        // which the write of 0xAAAA then joins to make 0x1234AAAA.
        EXPECT_EQ(c25_data_read(c, 0x8100), k.read) << k.mode;
        c25_data_write(c, 0x8100, k.write);
        // Mode 0 keeps the cell's own high half and mode 1 its low half; mode 3 reads 0 and drops
        // the write.
        EXPECT_EQ((uint32_t)shared[0x100], k.cell_after) << k.mode;
    }
}

TEST_F(DataMap, ModeTwoCopiesWholeCellBetweenAddresses) {
    c->access_mode = 2;
    shared[1] = (int32_t)0xFF876543;
    shared[2] = 0;
    // The inner read returns 0x6543 and latches 0xFF87. The write joins them, so all 32 bits move
    // through a 16-bit access.
    c25_data_write(c, 0x8002, c25_data_read(c, 0x8001));
    EXPECT_EQ((uint32_t)shared[2], 0xFF876543u);
    // A mode-2 write without a read stores the last latch.
    c25_data_write(c, 0x8003, 0x0001);
    // Cell 3 was 0 before, so its 0xFF87 can only have come from the latch. This is what tells
    // mode 2 from mode 0.
    EXPECT_EQ((uint32_t)shared[3], 0xFF870001u);
}

TEST_F(DataMap, NoSharedRamIsSafe) {
    c->shared = nullptr;
    // Without shared RAM a read gives 0 and a write is dropped.
    EXPECT_EQ(c25_data_read(c, 0x8000), 0);
    c25_data_write(c, 0xFFFF, 1);
}

using Ports = Fixture;

TEST_F(Ports, PointMemoryThroughPorts) {
    // Address set high then low through port 3.
    c25_port_out(c, 3, 0x00F0);
    // The second write moves the first one up by 16 bits: 0x00F0, then 0x0010, gives 0xF00010.
    c25_port_out(c, 3, 0x0010);
    EXPECT_EQ(c->pdp_addr & 0xFFFFFF, 0xF00010u);
    // Write 0x00ABCDEF: port 1 high byte, port 0 low half.
    c25_port_out(c, 1, 0x00AB);
    // Writing port 0 completes the word: it is stored at pdp_addr and the address goes up by one.
    // Port 1 alone stores nothing.
    c25_port_out(c, 0, 0xCDEF);
    EXPECT_EQ(c->point_ram[0x10], 0xABCDEFu);
    EXPECT_EQ(c->pdp_addr & 0xFFFFFF, 0xF00011u);
    // A second port-0 write ORs into the latch.
    c25_port_out(c, 0, 0x0010);
    // The latch still holds 0xABCDEF, and 0xEF | 0x10 = 0xFF.
    EXPECT_EQ(c->point_ram[0x11], 0xABCDFFu);
    // Read back: port 0 leaves the address, port 1 advances it.
    c->pdp_addr = 0xF00010;
    EXPECT_EQ(c25_port_in(c, 0), 0xCDEF);
    EXPECT_EQ(c->pdp_addr, 0xF00010u);
    // Port 1 gives the high byte 0xAB with 0x80 above it, and is the read that moves on. Port 0
    // has to be read first to get both halves of one word.
    EXPECT_EQ(c25_port_in(c, 1), 0x80AB);
    EXPECT_EQ(c->pdp_addr, 0xF00011u);
    EXPECT_EQ(c25_point_read(c, 0xF00010), (int32_t)0xFFABCDEF);  // sign-extended
}

TEST_F(Ports, PointReadTable) {
    c->point_ram[0] = 0x000123;
    // The last RAM word, at address 0xF1FFFF. Bit 23 is set, so it reads as 0xFF800000, and
    // 0xF20000 is already outside.
    c->point_ram[0x1FFFF] = 0x800000;
    struct Case {
        uint32_t addr;
        int32_t value;
    } cases[] = {
        {0, rom[0]}, {3, rom[3]}, {15, rom[15]}, {16, -1}, {0xEFFFFF, -1},
        {0xF00000, 0x123}, {0xF1FFFF, (int32_t)0xFF800000}, {0xF20000, -1}, {0x1F00000, 0x123},
    };
    // Addresses count modulo 24 bits, so 0x1F00000 reads the same word as 0xF00000. Address 16,
    // just past the ROM, gives -1.
    for (const auto& k : cases) EXPECT_EQ(c25_point_read(c, k.addr), k.value) << std::hex << k.addr;
}

TEST_F(Ports, OutsidePointMemory) {
    // Lies between ROM and RAM. Reads give -1 cut to each port's form: 0xFFFF from port 0 and
    // 0x80FF from port 1.
    c->pdp_addr = 0x500000;
    EXPECT_EQ(c25_port_in(c, 0), 0xFFFF);
    EXPECT_EQ(c25_port_in(c, 1), 0x80FF);
    EXPECT_EQ(c->pdp_addr, 0x500001u);
    c25_port_out(c, 1, 0x12);
    c25_port_out(c, 0, 0x3456);  // dropped, address still moves
    EXPECT_EQ(c->pdp_addr, 0x500002u);
    for (uint32_t w : c->point_ram) ASSERT_EQ(w, 0u);
}

struct HookLog {
    std::string log;
};
// Global, because the hooks are plain function pointers and a lambda with captures would not
// convert to one.
HookLog g_hooks;

TEST_F(Ports, HooksAndFixedAnswers) {
    g_hooks.log.clear();
    c->hook_poly_word = [](uint16_t w) { g_hooks.log += "poly" + std::to_string(w) + ";"; };
    c->hook_block_begin = [](C25State*) { g_hooks.log += "block;"; };
    // Logs bio as the hook sees it. The expected "done0" and "reset1" show that bio is set before
    // each hook runs.
    c->hook_pdp_done = [](C25State* x) { g_hooks.log += "done" + std::to_string(x->bio) + ";"; };
    c->hook_slave_control = [](uint16_t w) { g_hooks.log += "slave" + std::to_string(w) + ";"; };
    c->hook_upload_reset = [](C25State* x) { g_hooks.log += "reset" + std::to_string(x->bio) + ";"; };
    c->port3_bio = 1;
    c25_port_out(c, 12, 7);
    c25_port_out(c, 8, 0);
    c25_port_out(c, 7, 3);
    EXPECT_EQ(c25_port_in(c, 2), 0);
    // Counted even though the list is not enabled here.
    EXPECT_EQ(c->pdp_runs, 1u);
    EXPECT_EQ(c25_port_in(c, 3), 0);
    EXPECT_EQ(g_hooks.log, "poly7;block;slave3;done0;reset1;");
    // With port3_bio at 0, a read of port 3 must not raise bio.
    c->port3_bio = 0;
    c->bio = 0;
    c25_port_in(c, 3);
    EXPECT_EQ(c->bio, 0);
    for (int p = 0; p < 16; p++) {
        // Ports 2 and 3 were tested above, and another read would fire their hooks again.
        if (p == 2 || p == 3) continue;
        // Kept from before the read, because reading port 1 advances the address that later ports
        // start from.
        const uint32_t addr = c->pdp_addr;
        uint16_t v = c25_port_in(c, p);
        if (p == 1) continue;
        EXPECT_EQ(v, p == 9 ? 99 : p == 0 ? (uint16_t)c25_point_read(c, addr) : 0) << p;
    }
    // Ignored outs change nothing.
    g_hooks.log.clear();
    // Leaves out the ports that do something: 0, 1, 3, 7, 8, 12 and 13.
    for (int p : {2, 4, 5, 6, 9, 10, 11, 14, 15}) c25_port_out(c, p, 0xFFFF);
    EXPECT_EQ(g_hooks.log, "");
    EXPECT_EQ(c->access_mode, 0u);
}

TEST_F(Ports, NullHooksAreSkipped) {
    c25_port_out(c, 12, 1);
    c25_port_out(c, 8, 1);
    c25_port_out(c, 7, 1);
    c25_port_in(c, 2);
    c25_port_in(c, 3);
    // A missing hook does not stop the port's own work.
    EXPECT_EQ(c->pdp_runs, 1u);
}

struct PdpList : Fixture {
    // Counts the list-done hook's calls into *done.
    void count_pdp_done(int* done) {
        // The static pointer lets a lambda without captures reach the caller's variable. There is
        // one counter at a time, and *done must outlive the port reads.
        static int* counter;
        counter = done;
        c->hook_pdp_done = [](C25State*) { ++*counter; };
    }
};

TEST_F(PdpList, Commands) {
    // With the list enabled, reading port 2 walks it from the cell named in the last shared cell,
    // 0x7FFF.
    c->pdp_list_enable = 1;
    c->point_ram[5] = 0x000777;
    // List at cell 0x100.
    const uint32_t list[] = {
        0xFFF0,                              // nop
        0xFFF5, 0xF00001, 0x12ABCDEF,        // point RAM[1] = 0xABCDEF
        0xFFF6, 0xF00005, 0x0200,            // cell 0x200 = point RAM[5]
        0xFFF7, 0x0300, 0x0210, 2,           // copy cells 0x300.. -> 0x210.., sign-extended
        0xFFF8, 0xDEAD,                      // skip one
        0xFFFE, 0xDEAD,
        0xFFFA, 2, 0x0220, 2,                // point ROM words 2, 3 -> cells 0x220..
        0xFFFB, 0xF00010, 2, 0x1000001, 0x2, // values to point RAM 0x10..
        0xFFFC, 0xF00010, 0xF00020, 2,       // point RAM copy
        0xFFFD, 2, 0xFFF1, 0xFFF1,           // skip two cells
        0xFFFF, 0x0140,                      // jump
    };
    for (size_t i = 0; i < sizeof list / sizeof list[0]; i++) shared[0x100 + i] = (int32_t)list[i];
    shared[0x300] = 0x00800000;
    shared[0x301] = 0x00000005;
    shared[0x140] = 0xFFFF;  // self-jump ends
    // 0x8140 & 0x7FFF = 0x140, the jump's own cell, which ends the walk. The start pointer 0x8100
    // is cut to 0x100 in the same way.
    shared[0x141] = 0x8140;  // only bits 0-14 count
    shared[0x7FFF] = 0x8100;
    c25_port_in(c, 2);
    EXPECT_EQ(c->point_ram[1], 0xABCDEFu);
    EXPECT_EQ(shared[0x200], 0x777);
    // Cells copy as 24-bit values: bit 23 of 0x00800000 is set, so the top byte becomes FF.
    EXPECT_EQ((uint32_t)shared[0x210], 0xFF800000u);
    EXPECT_EQ(shared[0x211], 5);
    EXPECT_EQ(shared[0x220], rom[2]);
    EXPECT_EQ(shared[0x221], rom[3]);
    // The list gives 0x1000001; point RAM keeps 24 bits of it, which leaves 1.
    EXPECT_EQ(c->point_ram[0x10], 0x000001u);
    EXPECT_EQ(c->point_ram[0x11], 0x000002u);
    // Commands run in list order: this copy finds the words that 0xFFFB stored just before it.
    EXPECT_EQ(c->point_ram[0x20], 0x000001u);
    EXPECT_EQ(c->point_ram[0x21], 0x000002u);
    EXPECT_STREQ(c->error, "");
    EXPECT_EQ(c->pdp_runs, 1u);
}

TEST_F(PdpList, EndingCommands) {
    c->pdp_list_enable = 1;
    // 0x1234 is no command at all; the other values are codes that end the walk without an error.
    for (uint32_t end : {0x1234u, 0xFFF1u, 0xFFF2u, 0xFFF3u, 0xFFF4u, 0xFFF9u}) {
        shared[0x7FFF] = 0x10;
        shared[0x10] = (int32_t)end;
        // A valid write placed right behind the ending word. If the walk went on, point RAM[0]
        // would become 9.
        shared[0x11] = 0xFFF5;  // would write if the walk went on
        shared[0x12] = 0xF00000;
        shared[0x13] = 9;
        c->point_ram[0] = 0;
        c25_port_in(c, 2);
        EXPECT_EQ(c->point_ram[0], 0u) << std::hex << end;
    }
}

TEST_F(PdpList, SelfJumpEndsAtOnceAndPortCompletes) {
    int done = 0;
    count_pdp_done(&done);
    c->pdp_list_enable = 1;
    shared[0x7FFF] = 0x0040;
    shared[0x40] = 0xFFFF;
    shared[0x41] = 0x0040;
    c25_port_in(c, 2);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(c->pdp_runs, 1u);
    // Reset leaves bio at 1, so this 0 comes from the port read.
    EXPECT_EQ(c->bio, 0);
    EXPECT_STREQ(c->error, "");
}

TEST_F(PdpList, RunawayStopsAfter200000Commands) {
    int done = 0;
    count_pdp_done(&done);
    c->pdp_list_enable = 1;
    shared[0x7FFF] = 0x0040;
    // Two jumps that point at each other, 0x40 to 0x50 and back. Neither is a jump to itself, so
    // only the command limit ends the walk.
    shared[0x40] = 0xFFFF;
    shared[0x41] = 0x0050;
    shared[0x50] = 0xFFFF;
    shared[0x51] = 0x0040;
    c25_port_in(c, 2);
    EXPECT_STREQ(c->error, "PDP runaway");
    // The done hook, the run count and bio are completed even after the error, just as for a
    // normal list.
    EXPECT_EQ(done, 1);
    EXPECT_EQ(c->pdp_runs, 1u);
    EXPECT_EQ(c->bio, 0);
}

// Sets up a list that would write 9 to point RAM[0], and leaves pdp_list_enable at 0.
TEST_F(PdpList, DisabledListIsNotWalked) {
    shared[0x7FFF] = 0x10;
    shared[0x10] = 0xFFF5;
    shared[0x11] = 0xF00000;
    shared[0x12] = 9;
    c25_port_in(c, 2);
    EXPECT_EQ(c->point_ram[0], 0u);
}

TEST_F(PdpList, WrapsAtEndOfSharedRam) {
    c->pdp_list_enable = 1;
    // Cell 0x7FFF serves as start pointer and as operand. The command at 0x7FFE takes A from
    // 0x7FFF and V from cell 0, and the next command is read from cell 1.
    shared[0x7FFF] = 0x7FFE;  // list starts at 0x7FFE; its operands wrap to 0, 1
    shared[0x7FFE] = 0xFFF5;
    // cell 0x7FFF is the start pointer and also the first operand A = 0x7FFE (outside RAM)
    shared[0x0000] = 5;       // V
    // The walk goes on at cell 1: one more write, then the end.
    shared[0x0001] = 0xFFF5;
    shared[0x0002] = 0xF00003;
    shared[0x0003] = 9;
    shared[0x0004] = 0x1234;  // ends
    c25_port_in(c, 2);
    EXPECT_STREQ(c->error, "");
    // Reached only if the index wraps from 0x7FFF to 0 in the middle of a command.
    EXPECT_EQ(c->point_ram[3], 9u);
}

using Stack = Fixture;

TEST_F(Stack, PushPopTable) {
    // Nine pushes on eight levels: 0x100 drops out and the pops below return 0x900 down to 0x200.
    for (uint16_t v = 1; v <= 9; v++) c25_push(c, (uint16_t)(v * 0x100));
    EXPECT_EQ(c->stack_depth, 8);
    EXPECT_EQ(c->stack[0], 0x200);  // the first push was lost
    EXPECT_EQ(c->stack[7], 0x900);
    EXPECT_EQ(c->stack_shift[7], 0x900);
    EXPECT_EQ(c->stack_shift[0], 0x200);
    for (uint16_t v = 9; v >= 2; v--) EXPECT_EQ(c25_pop(c), v * 0x100);
    EXPECT_EQ(c->stack_depth, 0);
    // At depth 0 the shift register's top is returned; entry 0 keeps its value.
    EXPECT_EQ(c25_pop(c), 0x200);
    // The same word again: a pop at depth 0 does not use up the value.
    EXPECT_EQ(c25_pop(c), 0x200);
}

TEST_F(Stack, RetAtDepthZeroUsesShiftRegisterTop) {
    c25_push(c, 0x1234);
    // Forces depth 0 with the pushed word still in stack_shift, which shows that the pop falls
    // back to it and does not take the depth below 0.
    c->stack_depth = 0;
    EXPECT_EQ(c25_pop(c), 0x1234);
    EXPECT_EQ(c->stack_depth, 0);
}

using Acc = Fixture;

TEST_F(Acc, AddSubTable) {
    struct Case {
        bool sub;
        int ovm;
        uint32_t acc, v;
        uint32_t result;
        // After a subtraction c is 1 when there was no borrow: 5 - 3 gives 1 and 3 - 5 gives 0.
        int ov, c;
    };
    const Case cases[] = {
        {false, 0, 1, 2, 3, 0, 0},
        {false, 0, 0xFFFFFFFF, 1, 0, 0, 1},
        {false, 0, 0x7FFFFFFF, 1, 0x80000000, 1, 0},
        {false, 1, 0x7FFFFFFF, 1, 0x7FFFFFFF, 1, 0},
        {false, 1, 0x80000000, 0xFFFFFFFF, 0x80000000, 1, 0},
        {false, 0, 0x80000000, 0xFFFFFFFF, 0x7FFFFFFF, 1, 1},
        {false, 1, 0x40000000, 0x40000000, 0x7FFFFFFF, 1, 0},
        {true, 0, 5, 3, 2, 0, 1},
        {true, 0, 3, 5, 0xFFFFFFFE, 0, 0},
        {true, 0, 0x80000000, 1, 0x7FFFFFFF, 1, 1},
        {true, 1, 0x80000000, 1, 0x80000000, 1, 1},
        {true, 1, 0x7FFFFFFF, 0xFFFFFFFF, 0x7FFFFFFF, 1, 1},
        {true, 0, 5, 0, 5, 0, 1},
    };
    // With ovm set an overflow clamps to the nearer limit. 0x80000000 + 0xFFFFFFFF clamps to
    // 0x80000000 with carry 0; without ovm it wraps to 0x7FFFFFFF with carry 1.
    for (const Case& k : cases) {
        c->acc = k.acc;
        c->ovm = k.ovm;
        // Has to be cleared by hand for each row, since add and subtract can set ov but do not
        // clear it.
        c->ov = 0;
        if (k.sub) c25_acc_sub(c, k.v);
        else c25_acc_add(c, k.v);
        EXPECT_EQ(c->acc, k.result) << k.sub << " " << std::hex << k.acc << " " << k.v;
        EXPECT_EQ(c->ov, k.ov) << k.sub << " " << std::hex << k.acc << " " << k.v;
        EXPECT_EQ(c->c, k.c) << k.sub << " " << std::hex << k.acc << " " << k.v;
    }
}

TEST_F(Acc, OverflowFlagIsNeverClearedByArithmetic) {
    c->ov = 1;
    c->acc = 1;
    c25_acc_add(c, 1);
    EXPECT_EQ(c->ov, 1);
    c25_acc_sub(c, 1);
    EXPECT_EQ(c->ov, 1);
}

using Reset = Fixture;

TEST_F(Reset, ValuesAndKeptFields) {
    // Fills the fields with values unlike the reset ones, so that a field reset forgets is
    // noticed.
    std::memset(c->ar, 0xFF, sizeof c->ar);
    c->acc = 5; c->sxm = 0; c->intm = 1; c->imr = 0x3F; c->ifr = 0x3F; c->rptc = 3; c->idle = 1;
    c->stack_depth = 3; c->stack[0] = 9; c->stack_shift[7] = 9; c->steps = 100; c->pdp_runs = 7;
    c->idle_enable = 1; c->idle_loop_pc = 0x452D; c->last_pc = 0x1234; c->bio = 0;
    std::snprintf(c->error, sizeof c->error, "x");
    c25_reset(c);
    EXPECT_EQ(c->imr, 0x0009);
    EXPECT_EQ(c->prd, 0xFFFF);
    EXPECT_EQ(c->tim, 0xFFFF);
    EXPECT_EQ(c->sxm, 1);
    EXPECT_EQ(c->intm, 0);
    EXPECT_EQ(c->bio, 1);
    EXPECT_EQ(c->acc, 0u);
    EXPECT_EQ(c->ifr, 0);
    EXPECT_EQ(c->rptc, 0);
    EXPECT_EQ(c->idle, 0);
    EXPECT_EQ(c->stack_depth, 0);
    EXPECT_EQ(c->stack_shift[7], 0);
    // The old entry is out of use: at depth 0 a pop takes its word from stack_shift, which was
    // cleared.
    EXPECT_EQ(c->stack[0], 9);  // kept
    EXPECT_EQ(c->steps, 0u);
    EXPECT_EQ(c->ar[3], 0);
    EXPECT_STREQ(c->error, "");
    EXPECT_EQ(c->pdp_runs, 7u);         // kept
    EXPECT_EQ(c->idle_loop_pc, 0x452D);  // kept
    EXPECT_EQ(c->last_pc, 0x1234);       // kept
    EXPECT_EQ(c->point_ram_base, 0xF00000u);
}

using Timer = Fixture;

TEST_F(Timer, TickAndEvent) {
    c->imr = 8;
    c->prd = 2;
    // From 1 the timer goes to 0, and the next tick reloads PRD and raises the event. A period is
    // thus PRD + 1 ticks, here 3.
    c->tim = 1;
    const uint16_t expect_tim[] = {0, 2, 1, 0, 2};
    const int expect_latch[] = {0, 1, 0, 0, 1};
    for (int i = 0; i < 5; i++) {
        // Cleared for each tick, so the latch tells about this tick alone.
        c->tint_latch = 0;
        c25_timer_tick(c);
        EXPECT_EQ(c->tim, expect_tim[i]) << i;
        EXPECT_EQ(c->tint_latch, expect_latch[i]) << i;
    }
    // PRD = 0: an event on every tick.
    c->prd = 0;
    c->tim = 0;
    for (int i = 0; i < 3; i++) {
        c->tint_latch = 0;
        c25_timer_tick(c);
        EXPECT_EQ(c->tint_latch, 1);
    }
    // Count-down to a PRD below TIM is an event too; no latch with IMR bit 3 clear.
    c->prd = 5; c->tim = 6; c->tint_latch = 0;
    // 6 goes down to 5, which equals PRD. Landing on PRD is the event, even without passing
    // through 0.
    c25_timer_tick(c);
    EXPECT_EQ(c->tint_latch, 1);
    c->imr = 0; c->tim = 6; c->tint_latch = 0;
    c25_timer_tick(c);
    EXPECT_EQ(c->tint_latch, 0);
}

TEST_F(Timer, AdvanceTable) {
    // One call of c25_timer_advance. With k as the number of ticks to the next event, TIM 10 and
    // PRD 100 give k = 11: ten ticks down to 0 and one for the reload.
    struct Case {
        int intm;
        uint16_t imr;
        int latch;
        uint16_t tim, prd;
        // n is the number of ticks offered. When the advance must stop early, the amount taken is
        // rounded down to a multiple of g: TIM 9 gives k - 1 = 9, and g = 2 makes that 8.
        int32_t n, g;
        // Less than n when a timer interrupt could be taken: the advance stops before the event
        // and leaves the event itself to a normal tick. It is 0 when the event is one tick away.
        int32_t consumed;
        uint16_t tim_after;
        int latch_after;
    };
    const Case cases[] = {
        // INTM set: everything consumed, events passed.
        {1, 8, 0, 10, 100, 5, 1, 5, 5, 0},
        {1, 8, 0, 10, 100, 11, 1, 11, 100, 1},        // k = 11: lands on PRD
        {1, 8, 0, 10, 100, 12 + 101, 1, 113, 99, 1},  // one full period later, one tick on
        {1, 0, 0, 10, 100, 11, 1, 11, 100, 0},        // no latch without IMR bit 3
        {1, 8, 0, 200, 100, 100, 1, 100, 100, 1},     // PRD < TIM: k = TIM - PRD
        // INTM clear, latch pending: nothing consumed.
        {0, 8, 1, 10, 100, 50, 1, 0, 10, 1},
        // INTM clear, timer interrupt enabled: stop one tick before the event.
        {0, 8, 0, 10, 100, 50, 1, 10, 0, 0},
        {0, 8, 0, 10, 100, 5, 1, 5, 5, 0},
        {0, 8, 0, 10, 100, 50, 2, 10, 0, 0},
        {0, 8, 0, 9, 100, 50, 2, 8, 1, 0},   // k - 1 = 9 rounded down to 8
        {0, 8, 0, 0, 100, 50, 1, 0, 0, 0},   // one tick from the event
        {0, 8, 0, 101, 100, 50, 1, 0, 101, 0},
        // INTM clear, timer interrupt disabled: all consumed, latch untouched.
        {0, 0, 0, 10, 100, 11, 1, 11, 100, 0},
        {0, 0, 0, 0xFFFF, 0xFFFF, 70000, 1, 70000, (uint16_t)(0xFFFF - ((70000 - 65536) % 65536)), 0},
    };
    for (const Case& k : cases) {
        c->intm = k.intm; c->imr = k.imr; c->tint_latch = k.latch; c->tim = k.tim; c->prd = k.prd;
        // With INTM set, 113 ticks from TIM 10 are 11 to the event, a full period of 101 and one
        // more, which leaves 99.
        int32_t got = c25_timer_advance(c, k.n, k.g);
        EXPECT_EQ(got, k.consumed) << k.intm << " " << k.tim << " " << k.n;
        EXPECT_EQ(c->tim, k.tim_after) << k.intm << " " << k.tim << " " << k.n;
        EXPECT_EQ(c->tint_latch, k.latch_after) << k.intm << " " << k.tim << " " << k.n;
    }
}

TEST_F(Timer, AdvanceMatchesTicking) {
    // With INTM set, advancing n ticks at once equals n single ticks.
    for (uint16_t prd : {0, 1, 7, 300}) {
        // TIM 400 with PRD 300 covers counting down onto PRD from above; PRD 0 covers an event on
        // each tick.
        for (uint16_t tim : {0, 3, 299, 400}) {
            for (int32_t n : {1, 2, 17, 1000}) {
                // INTM is set because otherwise the advance may take fewer than n ticks and the
                // two could not be compared.
                c->intm = 1; c->imr = 8; c->prd = prd; c->tim = tim; c->tint_latch = 0;
                uint16_t t0 = tim;
                int latch = 0;
                for (int32_t i = 0; i < n; i++) {
                    c25_timer_tick(c);
                    latch |= c->tint_latch;
                }
                uint16_t ticked = c->tim;
                // Goes back to the starting point, so the single call sees the same state as the
                // first tick did.
                c->tim = t0; c->tint_latch = 0;
                c25_timer_advance(c, n, 1);
                EXPECT_EQ(c->tim, ticked) << prd << " " << tim << " " << n;
                EXPECT_EQ(c->tint_latch, latch) << prd << " " << tim << " " << n;
            }
        }
    }
}

// ---- Interrupts and the run loop, with hand-written programs ----

struct RunFixture : Fixture {
    // c25_kit_active() keeps a pointer to this member, so it has to live as long as the program is
    // being stepped.
    C25KitProgram prog;
    // Puts a program in place for c25_step and c25_run. It turns idle_enable on, so a test that
    // wants it off must clear it after Load.
    void Load(std::initializer_list<C25KitInsn> insns) {
        prog.build(insns.begin(), insns.size());
        prog.load(c->prog);
        c25_kit_active() = &prog;
        c->step = c25_kit_step;
        c->idle_enable = 1;
    }
};

using Interrupts = RunFixture;

TEST_F(Interrupts, PriorityAndVectors) {
    struct Case {
        uint16_t ifr, imr;
        int latch;
        uint16_t vector;
        uint16_t ifr_after;
    };
    // The lowest bit that is both pending and enabled wins. Bits 0 to 2 go to vectors 2, 4 and 6,
    // and bits 3 to 5 to 24, 26 and 28.
    const Case cases[] = {
        {0x3F, 0x3F, 0, 2, 0x3E},
        {0x3E, 0x3F, 0, 4, 0x3C},
        {0x3C, 0x3F, 0, 6, 0x38},
        {0x38, 0x3F, 0, 24, 0x30},
        {0x30, 0x3F, 0, 26, 0x20},
        {0x20, 0x3F, 0, 28, 0x00},
        {0x31, 0x30, 0, 26, 0x21},  // masked INT0 stays pending
        {0x00, 0x08, 1, 24, 0x00},  // the TINT latch feeds IFR bit 3
    };
    for (const Case& k : cases) {
        SetUp();
        c->pc = 0x4100;
        // idle starts at 1 to show that an accepted interrupt wakes the processor.
        c->ifr = k.ifr; c->imr = k.imr; c->tint_latch = k.latch; c->idle = 1;
        ASSERT_TRUE(c25_accept_interrupt(c));
        EXPECT_EQ(c->pc, k.vector);
        EXPECT_EQ(c->ifr, k.ifr_after);
        EXPECT_EQ(c->intm, 1);
        EXPECT_EQ(c->idle, 0);
        EXPECT_EQ(c->tint_latch, 0);
        EXPECT_EQ(c->stack_depth, 1);
        // The interrupted pc is pushed as the return address.
        EXPECT_EQ(c->stack[0], 0x4100);
    }
}

TEST_F(Interrupts, BlockedByIntmRepeatOrMask) {
    struct Case {
        int intm, rptc;
        uint16_t imr;
    } cases[] = {{1, 0, 0x3F}, {0, 2, 0x3F}, {0, 0, 0x00}};
    for (const auto& k : cases) {
        SetUp();
        // Each row has one reason for refusal: INTM, a pending repeat or an empty mask. The
        // request must stay in ifr for later.
        c->ifr = 0x3F; c->intm = k.intm; c->rptc = k.rptc; c->imr = k.imr;
        c->pc = 0x10;
        EXPECT_FALSE(c25_accept_interrupt(c));
        EXPECT_EQ(c->pc, 0x10);
        EXPECT_EQ(c->ifr, 0x3F);
    }
}

TEST_F(Interrupts, RepeatedInstructionFinishesFirst) {
    // 0x10: RPTK 3; 0x11: ADDK 1; 0x12: B 0x12. Vector 2: B 2.
    Load({{0x10, c25op::rptk(3), 0, 1, c25fx::rptk},
          {0x11, c25op::addk(1), 0, 1, c25fx::addk},
          {0x12, c25op::kB, 0x12, 2, c25fx::b},
          {2, c25op::kB, 2, 2, c25fx::b}});
    c->pc = 0x10;
    c->imr = 1;
    ASSERT_TRUE(c25_step(c));
    EXPECT_EQ(c->rptc, 3);
    c->ifr = 1;  // raised during the repeat
    ASSERT_TRUE(c25_step(c));
    // A count of 3 means the first run plus three repeats.
    EXPECT_EQ(c->acc, 4u);  // 4 repetitions in one step
    EXPECT_EQ(c->rptc, 0);
    EXPECT_EQ(c->pc, 0x12);
    EXPECT_EQ(c->ifr, 1);  // not taken yet
    ASSERT_TRUE(c25_step(c));
    EXPECT_EQ(c->ifr, 0);
    EXPECT_EQ(c->stack[0], 0x12);
    EXPECT_EQ(c->pc, 2);  // vector's branch ran in the same step
    // RPTK, the whole repeat, and the interrupt with the vector's branch: each counted as one
    // step.
    EXPECT_EQ(c->steps, 3u);
}

using RunLoop = RunFixture;

TEST_F(RunLoop, CountsStepsAndTicks) {
    Load({{0x20, c25op::addk(1), 0, 1, c25fx::addk}, {0x21, c25op::kB, 0x20, 2, c25fx::b}});
    c->pc = 0x20;
    // Keeps the timer from interrupting, so the counts are exact.
    c->imr = 0;
    ASSERT_TRUE(c25_run(c, 1000));
    EXPECT_EQ(c->steps, 1000u);
    EXPECT_EQ(c->acc, 500u);
    // One tick per instruction; the two-word branch costs no more than ADDK.
    EXPECT_EQ(c->tim, 0xFFFF - 1000);
    EXPECT_EQ(c->last_pc, 0x21);
}

TEST_F(RunLoop, NoStepFunction) {
    c->step = nullptr;
    // Both entry points must refuse to run without a step function instead of calling a null
    // pointer.
    EXPECT_FALSE(c25_run(c, 10));
    EXPECT_STREQ(c->error, "no program translation");
    EXPECT_FALSE(c25_step(c));
}

TEST_F(RunLoop, FaultStopsWithLastPc) {
    Load({{0x30, c25op::kNop, 0, 1, c25fx::nop}});
    c->pc = 0x30;
    EXPECT_FALSE(c25_run(c, 10));
    EXPECT_EQ(c->last_pc, 0x31);
    EXPECT_STREQ(c->error, "TRANSLATED C25: no translation for this address at 0031");
    // The NOP and the failed attempt at 0x31 are both counted.
    EXPECT_EQ(c->steps, 2u);
}

TEST_F(RunLoop, BusFaultEndsRun) {
    Load({{0x30, c25op::kNop, 0, 1, [](C25State* x, int32_t) { c25_fail(x, "IDC overflow"); return true; }},
          {0x31, c25op::kNop, 0, 1, c25fx::nop}});
    c->pc = 0x30;
    EXPECT_FALSE(c25_run(c, 10));
    EXPECT_STREQ(c->error, "IDC overflow");
    // The instruction returned true but had recorded an error, so the run must look at error as
    // well: the NOP at 0x31 is not reached.
    EXPECT_EQ(c->steps, 1u);
}

TEST_F(RunLoop, IdleWaitsForInterrupt) {
    // 0x40: IDLE; 0x41: ADDK 1; 0x42: B 0x40. INT0 vector: ADDK 16, RET... (EINT then RET)
    Load({{0x40, c25op::kIdle, 0, 1, c25fx::misc},
          {0x41, c25op::addk(1), 0, 1, c25fx::addk},
          {0x42, c25op::kB, 0x40, 2, c25fx::b},
          {2, c25op::addk(16), 0, 1, c25fx::addk},
          {3, c25op::kEint, 0, 1, c25fx::misc},
          {4, c25op::kRet, 0, 1, c25fx::misc}});
    c->pc = 0x40;
    c->imr = 1;  // INT0 only
    // One step executes IDLE and the other 4999 pass as idle ticks, so TIM falls by the full 5000.
    ASSERT_TRUE(c25_run(c, 5000));
    EXPECT_EQ(c->idle, 1);
    EXPECT_EQ(c->steps, 1u);  // idle passes are not counted
    EXPECT_EQ(c->tim, (uint16_t)(0xFFFF - 5000));
    c->ifr = 1;
    // The budget covers the five instructions exactly; taking the interrupt uses none of it.
    ASSERT_TRUE(c25_run(c, 5));
    // vector (ADDK 16), EINT, RET to 0x41, ADDK 1, B 0x40
    EXPECT_EQ(c->acc, 17u);
    EXPECT_EQ(c->pc, 0x40);
    EXPECT_EQ(c->steps, 6u);
}

TEST_F(RunLoop, IdleStopsBeforeTimerEvent) {
    Load({{0x40, c25op::kIdle, 0, 1, c25fx::misc},
          {0x41, c25op::kB, 0x40, 2, c25fx::b},
          {24, c25op::addk(1), 0, 1, c25fx::addk},
          {25, c25op::kEint, 0, 1, c25fx::misc},
          {26, c25op::kRet, 0, 1, c25fx::misc}});
    c->pc = 0x40;
    c->imr = 8;
    // A period of 100 ticks, so 1000 ticks hold ten events.
    c->prd = 99;
    c->tim = 99;
    ASSERT_TRUE(c25_run(c, 1000));
    // Events every 100 ticks; each timer interrupt costs three instructions and an IDLE.
    EXPECT_GE(c->acc, 9u);
    // The tenth event falls on the last tick of the budget, so its handler need not have run.
    EXPECT_LE(c->acc, 10u);
}

TEST_F(RunLoop, SingleStepWhileIdle) {
    Load({{0x40, c25op::kIdle, 0, 1, c25fx::misc},
          {0x41, c25op::addk(1), 0, 1, c25fx::addk},
          {2, c25op::addk(16), 0, 1, c25fx::addk}});
    c->pc = 0x40;
    c->imr = 1;
    ASSERT_TRUE(c25_step(c));
    ASSERT_EQ(c->idle, 1);
    for (int i = 0; i < 3; i++) ASSERT_TRUE(c25_step(c));  // idle: one tick each, no step
    EXPECT_EQ(c->steps, 1u);
    // One tick for IDLE itself and three for the waiting steps.
    EXPECT_EQ(c->tim, 0xFFFF - 4);
    // pc already stands behind IDLE, which is why 0x41 becomes the return address below.
    EXPECT_EQ(c->pc, 0x41);
    c->ifr = 1;
    ASSERT_TRUE(c25_step(c));  // taken, and the vector's instruction runs
    EXPECT_EQ(c->idle, 0);
    EXPECT_EQ(c->acc, 16u);
    EXPECT_EQ(c->stack[0], 0x41);
    EXPECT_EQ(c->steps, 2u);
}

TEST_F(RunLoop, IdleDisabledIsNoOp) {
    Load({{0x40, c25op::kIdle, 0, 1, c25fx::misc}, {0x41, c25op::addk(1), 0, 1, c25fx::addk}});
    // Must follow Load, which sets it to 1.
    c->idle_enable = 0;
    c->pc = 0x40;
    ASSERT_TRUE(c25_step(c));
    EXPECT_EQ(c->idle, 0);
    ASSERT_TRUE(c25_step(c));
    EXPECT_EQ(c->acc, 1u);
}

// Busy-wait loop "LAC flag; BNZ loop" at 0x452D with the flag at data 0x60 + 0x10.
struct BusyWait : RunFixture {
    static constexpr uint16_t kLoop = 0x452D;
    // Loads the two-instruction loop and tells the runtime where it lies and which load word to
    // expect there. The caller sets the flag word: nonzero keeps the loop going.
    void LoadLoop(uint16_t lac_word, uint16_t bnz_word = c25op::kBnz, uint16_t target = kLoop) {
        Load({{kLoop, lac_word, 0, 1, c25fx::lac}, {kLoop + 1, bnz_word, target, 2, c25fx::bnz}});
        c->idle_loop_pc = kLoop;
        c->idle_loop_word = lac_word;
        c->pc = kLoop;
        // Page 0, so the load's direct address 0x70 means data word 0x70.
        c->dp = 0;
        c->imr = 0;
    }
};

TEST_F(BusyWait, AcceptedPatternSkipsArithmetically) {
    LoadLoop(c25op::lac(0x70, 2));
    c->data[0x70] = 3;
    ASSERT_TRUE(c25_run(c, 10416));
    // Skipped instructions still count as steps and timer ticks. 10416 is even, so the run ends
    // after 5208 whole passes with pc back at the load.
    EXPECT_EQ(c->steps, 10416u);
    // The accumulator must look as if the load had run: 3 << 2 = 12.
    EXPECT_EQ(c->acc, 12u);
    EXPECT_EQ(c->pc, kLoop);
    EXPECT_EQ(c->tim, (uint16_t)(0xFFFF - 10416));
}

TEST_F(BusyWait, SignExtendedShiftedValue) {
    LoadLoop(c25op::lac(0x70, 4));
    c->data[0x70] = 0x8000;
    c->sxm = 1;
    ASSERT_TRUE(c25_run(c, 100));
    // With sxm set, 0x8000 widens to 0xFFFF8000 before the shift by 4; with sxm clear it stays
    // 0x00008000 and gives 0x00080000.
    EXPECT_EQ(c->acc, 0xFFF80000u);
    c->sxm = 0;
    c->pc = kLoop;
    ASSERT_TRUE(c25_run(c, 100));
    EXPECT_EQ(c->acc, 0x00080000u);
}

int g_lac_calls;
// Counts the loads that are really executed, which is how the test tells a skip from plain
// running. Step counts would be the same for both.
bool counting_lac(C25State* c, int32_t n) {
    g_lac_calls++;
    return c25fx::lac(c, n);
}

TEST_F(BusyWait, AcceptedAndRefusedPatterns) {
    struct Case {
        const char* name;
        uint16_t lac_word, expected_word, bnz, target;
        uint16_t flag;
        bool skipped;
    };
    const Case cases[] = {
        {"accepted", c25op::lac(0x70), c25op::lac(0x70), c25op::kBnz, kLoop, 1, true},
        {"flag reads zero", c25op::lac(0x70), c25op::lac(0x70), c25op::kBnz, kLoop, 0, false},
        {"indirect load (bit 7)", 0x20F0, 0x20F0, c25op::kBnz, kLoop, 1, false},
        {"other word than expected", c25op::lac(0x71), c25op::lac(0x70), c25op::kBnz, kLoop, 1, false},
        {"not a BNZ", c25op::lac(0x70), c25op::lac(0x70), c25op::kB, kLoop, 1, false},
        {"branch elsewhere", c25op::lac(0x70), c25op::lac(0x70), c25op::kBnz, kLoop + 3, 1, false},
    };
    for (const Case& k : cases) {
        SetUp();
        // LAC; BNZ target; then B kLoop, so every path keeps looping through the load.
        Load({{kLoop, k.lac_word, 0, 1, counting_lac},
              {kLoop + 1, k.bnz, k.target, 2, k.bnz == c25op::kB ? c25fx::b : c25fx::bnz},
              {kLoop + 3, c25op::kB, kLoop, 2, c25fx::b}});
        c->idle_loop_pc = kLoop;
        // Set apart from the word in the program, so that one row can make the two disagree.
        c->idle_loop_word = k.expected_word;
        c->pc = kLoop;
        c->imr = 0;
        c->data[0x70] = k.flag;
        // The row that loads from 0x71 needs a nonzero flag too; otherwise it could be refused for
        // reading zero.
        c->data[0x71] = k.flag;
        g_lac_calls = 0;
        ASSERT_TRUE(c25_run(c, 60)) << k.name << ": " << c->error;
        EXPECT_EQ(c->steps, 60u) << k.name;
        if (k.skipped) {
            // The first pass runs normally, and the rest of the 60 instructions is skipped.
            EXPECT_EQ(g_lac_calls, 1) << k.name;
        } else {
            // The longest way round is load, BNZ and the B at kLoop + 3: 60 / 3 = 20 loads. The
            // shorter loops execute more.
            EXPECT_GE(g_lac_calls, 20) << k.name;
        }
    }
}

TEST_F(BusyWait, RefusedWhileRepeatPending) {
    LoadLoop(c25op::lac(0x70));
    c->data[0x70] = 1;
    c->rptc = 1;  // the loop's load will run twice: the skip waits
    ASSERT_TRUE(c25_step(c));
    EXPECT_EQ(c->rptc, 0);
    // Now the skip may take over.
    ASSERT_TRUE(c25_run(c, 1000));
    // The repeated load counts as one step, and the run adds its 1000.
    EXPECT_EQ(c->steps, 1001u);
}

TEST_F(BusyWait, StopsBeforeTimerEventWhenInterruptCanBeTaken) {
    LoadLoop(c25op::lac(0x70));
    c->data[0x70] = 1;
    c->imr = 8;
    c->prd = 999;
    c->tim = 499;
    // TINT vector: DINT-free handler that clears the flag and returns.
    const C25KitInsn extra[] = {
        {24, c25op::lack(0), 0, 1, c25fx::lack},
        {25, c25op::sacl(0x70), 0, 1, c25fx::sacl},
        {26, c25op::kRet, 0, 1, c25fx::misc},
        {kLoop + 3, c25op::kIdle, 0, 1, c25fx::misc},
        {kLoop + 4, c25op::kB, kLoop + 3, 2, c25fx::b},
    };
    // build takes a whole program, so the loop's own instructions are copied and handed in again
    // with the extra ones.
    std::vector<C25KitInsn> all(prog.list);
    all.insert(all.end(), std::begin(extra), std::end(extra));
    prog.build(all.data(), all.size());
    prog.load(c->prog);
    ASSERT_TRUE(c25_run(c, 2000)) << c->error;
    // The handler ran: the flag was cleared, the loop fell through into IDLE.
    EXPECT_EQ(c->data[0x70], 0);
    // The handler has no EINT, so INTM stays set after its RET and later timer events cannot wake
    // the IDLE.
    EXPECT_EQ(c->idle, 1);
    EXPECT_EQ(c->stack_depth, 0);
}

TEST_F(BusyWait, TimerInterruptTakenOnTimeInsideSkippedStretch) {
    LoadLoop(c25op::lac(0x70));
    c->data[0x70] = 1;
    c->imr = 8;
    c->prd = 999;
    c->tim = 499;  // the event is 500 ticks away
    std::vector<C25KitInsn> all(prog.list);
    // The handler branches to itself, so pc and TIM at the end show exactly when the interrupt was
    // taken.
    all.push_back({24, c25op::kB, 24, 2, c25fx::b});
    prog.build(all.data(), all.size());
    prog.load(c->prog);
    ASSERT_TRUE(c25_run(c, 600)) << c->error;
    // LAC, BNZ, a 496-instruction skip, LAC, BNZ (the event), then 100 in the handler.
    EXPECT_EQ(c->steps, 600u);
    EXPECT_EQ(c->stack_depth, 1);
    EXPECT_EQ(c->stack[0], kLoop);
    EXPECT_EQ(c->pc, 24);
    // The event reloads TIM to 999, and the 100 instructions left of the budget bring it to 899.
    EXPECT_EQ(c->tim, 899);
    EXPECT_EQ(c->intm, 1);
}

}  // namespace
