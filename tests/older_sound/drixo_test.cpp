// The Drixo's board side: port wiring, the idle record, A/D timing on the event grid,
// interrupt priority and acknowledge, the A/D log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boards/older/drixo_mcu.h"
#include "tests/kit/m740_kit.h"
#include "tests/older_sound/programs_fixture.h"

namespace {

namespace op = m740kit::op;

// Puts a small program in a 32 KB ROM and sets up the one global ob_drixo on it, so the tests can
// work its registers through rd() and wr() and check its state. Until ob_drixo_reset() the CPU is
// held: registers answer and time runs, but no code does. After it the program sets the stack and
// loops with interrupts masked, so a request stays visible until it is acknowledged. The Drixo
// works on this object's memory, so the object must outlive that use, and two must not be live
// together.
struct Mcu {
    std::vector<uint8_t> rom = std::vector<uint8_t>(0x8000);
    uint8_t dpram[2048] = {};
    ObEventGrid grid{};
    m740kit::Program prog;
    explicit Mcu(bool ack_store = false) {
        m740kit::Asm a;
        a.org(0x8100).imp(op::CLT).imm(op::LDX_IMM, 0xFF).imp(op::TXS);
        if (ack_store) a.abs(op::STA_ABS, 0x6000);
        a.label("idle").abs(op::JMP_ABS, "idle");
        a.vector(0xFFFE, 0x8100);
        EXPECT_TRUE(m740kit::build(&prog, a));
        // The upper half of the image, 0x8000 to 0xFFFF, is the ROM, so the code at 0x8100 lands
        // at rom[0x100].
        std::copy(a.image().begin() + 0x8000, a.image().end(), rom.begin());
        g_io_prog = &prog.table;
        ob_drixo_init(rom.data(), dpram, &grid);
    }
    // The table belongs to prog and goes with this object, so the global pointer must not keep it.
    ~Mcu() { g_io_prog = nullptr; }
    static uint8_t rd(uint16_t a) { return ob_drixo_read(&ob_drixo, a); }
    static void wr(uint16_t a, uint8_t v) { ob_drixo_write(&ob_drixo, a, v); }
};

TEST(Drixo, AdLogPowersOfTwo) {
    setenv("LV_ADLOG", "", 1);  // read once, at first use
    Mcu m;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 9; i++) Mcu::wr(0xE3, 0x01);
    for (int i = 0; i < 4; i++) Mcu::rd(0xE2);
    std::string log = testing::internal::GetCapturedStderr();
    unsetenv("LV_ADLOG");
    for (const char* n : {"#1 ", "#2 ", "#4 ", "#8 "}) EXPECT_NE(log.find(std::string("[AD] start ") + n), std::string::npos) << n;
    EXPECT_EQ(log.find("#3 "), std::string::npos);
    EXPECT_EQ(log.find("#9 "), std::string::npos);
    // The CPU was not reset, so the time is still 0 and the line says held 1.
    EXPECT_NE(log.find("[AD] start #1 ctrl 01 cyc 0 held 1\n"), std::string::npos);
    EXPECT_NE(log.find("[AD] ch 1 read 4 times, value 7F\n"), std::string::npos);
    EXPECT_EQ(log.find("read 3 times"), std::string::npos);
}

// 0xDA bit -> (input byte, bit) for s = 0; s = 1 takes the bit below.
constexpr int kMux[8][2] = {{2, 7}, {0, 1}, {0, 3}, {0, 5}, {2, 5}, {2, 3}, {2, 1}, {0, 7}};

TEST(Drixo, PortMultiplexerBothWays) {
    Mcu m;
    ObCabinetInput in;
    ob_drixo_input_idle(&in);
    in.b[0] = 0xA5;
    in.b[2] = 0x3C;
    ob_drixo_set_input(&in);
    for (int s = 0; s < 2; s++) {
        Mcu::wr(0xD7, 0x80);
        Mcu::wr(0xD6, s ? 0x80 : 0x00);
        uint8_t expect = 0;
        // For s = 1 the bytes 0xA5 and 0x3C set bits 1, 2, 4 and 5, the 0x36 checked after the
        // loop; s = 0 gives 0xB8.
        for (int bit = 0; bit < 8; bit++)
            expect |= (uint8_t)(((in.b[kMux[bit][0]] >> (kMux[bit][1] - s)) & 1) << bit);
        EXPECT_EQ(Mcu::rd(0xDA), expect) << s;
        EXPECT_EQ(ob_drixo.mux_select, s);
    }
    EXPECT_EQ(Mcu::rd(0xDA), 0x36);
    Mcu::wr(0xD7, 0x00);  // latch high, but an input: s = 0
    EXPECT_EQ(ob_drixo.mux_select, 0);
    EXPECT_EQ(Mcu::rd(0xDA), 0xB8);
    // 0xDA's own output bits read its latch.
    Mcu::wr(0xDB, 0x0F);
    Mcu::wr(0xDA, 0x05);
    // The upper four bits are still the inputs of 0xB8, the lower four come from the latch's 0x05.
    EXPECT_EQ(Mcu::rd(0xDA), 0xB5);
}

TEST(Drixo, OutputBitsReadTheLatch) {
    Mcu m;
    ObCabinetInput in;
    ob_drixo_input_idle(&in);
    in.b[1] = 0x12;  // nibble-swapped at 0xD6: 0x21
    ob_drixo_set_input(&in);
    EXPECT_EQ(Mcu::rd(0xD6), 0x21);
    Mcu::wr(0xD7, 0x0F);
    Mcu::wr(0xD6, 0x05);
    // Bits 0 to 3 are outputs and read the latch's 5; bits 4 to 7 still read the input's 2.
    EXPECT_EQ(Mcu::rd(0xD6), 0x25);
    EXPECT_EQ(Mcu::rd(0xD7), 0x0F);
    Mcu::wr(0xDC, 0xFF);
    Mcu::wr(0xDD, 0x3C);
    EXPECT_EQ(Mcu::rd(0xDC), 0x3C);
    Mcu::wr(0xD8, 0x55);
    Mcu::wr(0xD9, 0x55);
    EXPECT_EQ(Mcu::rd(0xD8), 0x00);
    EXPECT_EQ(Mcu::rd(0xD9), 0xFF);
}

TEST(Drixo, IdleRecordAndMap) {
    Mcu m;
    EXPECT_EQ(Mcu::rd(0x2000), 0xDF);
    for (int ch = 0; ch < 8; ch++) {
        // With bit 3 set the write selects the channel and starts no conversion. Channels 0 to 3
        // carry the levers at their centre.
        Mcu::wr(0xE3, (uint8_t)(0x08 | ch));
        EXPECT_EQ(Mcu::rd(0xE2), ch < 4 ? 0x7F : 0xFF) << ch;
    }
    for (uint16_t a = 0x3000; a <= 0x3003; a++) EXPECT_EQ(Mcu::rd(a), 0xFF);
    Mcu::wr(0x0010, 0x12);
    Mcu::wr(0x01F0, 0x34);
    Mcu::wr(0x5123, 0x56);
    Mcu::wr(0x0200, 0x78);  // unmapped
    EXPECT_EQ(Mcu::rd(0x0010), 0x12);
    EXPECT_EQ(Mcu::rd(0x01F0), 0x34);
    EXPECT_EQ(m.dpram[0x123], 0x56);
    EXPECT_EQ(Mcu::rd(0x0200), 0);
    EXPECT_EQ(Mcu::rd(0x8000), m.rom[0]);
    EXPECT_EQ(Mcu::rd(0x00C0), 0);
}

TEST(Drixo, AdConversionOnTheGrid) {
    Mcu m;
    ob_drixo_reset(0);
    ob_drixo_run(100);
    Mcu::wr(0xE3, 0x08);
    EXPECT_EQ(ob_drixo.adc_done_time, 0u);
    Mcu::wr(0xFF, 0x20);  // A/D interrupt enabled
    const uint64_t t = ob_drixo_clock();
    Mcu::wr(0xE3, 0x02);
    // The start time is rounded to the event grid, and the conversion takes 50 cycles from there.
    const uint64_t done = ob_clock_round(&m.grid, t) + 50;
    EXPECT_EQ(ob_drixo.adc_done_time, done);
    // Stops 4 cycles short, which leaves room for the instruction in progress, to find bit 3 still
    // clear while the conversion runs.
    ob_drixo_run((int32_t)(done - ob_drixo_clock() - 4));
    EXPECT_EQ(Mcu::rd(0xE3) & 0x08, 0);
    EXPECT_EQ(ob_drixo.cpu.irq_pending, 0);
    ob_drixo_run(10);
    // Channel 2 plus the done bit 0x08.
    EXPECT_EQ(Mcu::rd(0xE3), 0x0A);
    EXPECT_EQ(ob_drixo.irq_req[1] & 0x20, 0x20);
    EXPECT_EQ(ob_drixo.cpu.irq_pending, 1);
    // Bit 5 of the second request byte is source 8 + 5 = 13, and its vector is 0xFFFC - 2 * 13 =
    // 0xFFE2.
    EXPECT_EQ(ob_drixo.cpu.irq_vector, 0xFFE2);  // source 13
    EXPECT_EQ(m.grid.latest, done);
    Mcu::rd(0xE2);  // the result read clears the request
    EXPECT_EQ(ob_drixo.cpu.irq_pending, 0);
}

TEST(Drixo, VblankPendsUntilAcknowledged) {
    Mcu m;
    ob_drixo_reset(0);
    Mcu::wr(0xFE, 0x04);
    Mcu::wr(0xFF, 0x20);
    Mcu::wr(0xFD, 0x20);  // A/D request too
    EXPECT_EQ(ob_drixo.cpu.irq_vector, 0xFFE2);
    ob_drixo_vblank();
    EXPECT_EQ(ob_drixo.cpu.irq_vector, 0xFFF8);  // vblank first
    for (int f = 0; f < 3; f++) ob_drixo_run(34133);  // frames pass; I is set, nothing taken
    EXPECT_EQ(ob_drixo.irq_req[0] & 0x04, 0x04);
    // 0xFE bit 2 clear drops the interrupt but keeps the request.
    Mcu::wr(0xFE, 0x00);
    EXPECT_EQ(ob_drixo.cpu.irq_vector, 0xFFE2);
    Mcu::wr(0xFF, 0x00);
    EXPECT_EQ(ob_drixo.cpu.irq_pending, 0);
    EXPECT_EQ(ob_drixo.irq_req[0] & 0x04, 0x04);
    // The kept request raises the interrupt again without a new vblank.
    Mcu::wr(0xFE, 0x04);
    EXPECT_EQ(ob_drixo.cpu.irq_pending, 1);
    // A read at this address acknowledges the vblank, as the program's store to 0x6000 does in the
    // next test.
    EXPECT_EQ(Mcu::rd(0x6ABC), 0);
    EXPECT_EQ(ob_drixo.irq_req[0] & 0x04, 0);
    EXPECT_EQ(ob_drixo.cpu.irq_pending, 0);
}

TEST(Drixo, StoreTo6000Acknowledges) {
    Mcu m(true);
    ob_drixo_reset(0);
    ob_drixo_vblank();
    EXPECT_EQ(ob_drixo.irq_req[0] & 0x04, 0x04);
    // Enough cycles for the reset sequence and the start code up to its STA.
    ob_drixo_run(30);
    EXPECT_EQ(ob_drixo.irq_req[0] & 0x04, 0);
}

TEST(Drixo, HeldTimeFollowsTheTarget) {
    Mcu m;
    ob_drixo_run(500);
    // A held CPU runs no instruction that could overshoot, so the clock lands exactly on the
    // target.
    EXPECT_EQ(ob_drixo_clock(), 500u);
    ob_drixo_vblank();  // pends while held, too
    EXPECT_EQ(ob_drixo.irq_req[0] & 0x04, 0x04);
    ob_drixo_reset(0);
    EXPECT_EQ(ob_drixo.irq_req[0], 0);
    EXPECT_EQ(ob_drixo.cpu.fetch_pc, 0x8100);
}

TEST(Drixo, PortHookAndDump) {
    setenv("ORV_DRIXO_RPDUMP", "2,3", 1);
    Mcu m;
    ob_drixo_set_port_hook([](uint16_t, uint8_t v, void*) { return (uint8_t)(v ^ 0xFF); }, nullptr);
    EXPECT_EQ(ob_drixo.cpu.irq_inhibit, 1);
    testing::internal::CaptureStderr();
    // The hook gets 0xDF and its answer replaces it: 0xDF ^ 0xFF = 0x20. This is port read 1,
    // before the dump range of 2 to 3; the last read below is number 4, past it.
    EXPECT_EQ(Mcu::rd(0x2000), 0x20);
    Mcu::rd(0x3000);
    Mcu::rd(0x0010);  // RAM: not a port read
    Mcu::rd(0x2000);
    Mcu::rd(0x2000);
    std::string log = testing::internal::GetCapturedStderr();
    unsetenv("ORV_DRIXO_RPDUMP");
    EXPECT_EQ(log, "[DRIXO RP] 2 3000 0 ours FF at 0000 cyc 0\n[DRIXO RP] 3 2000 20 ours DF at 0000 cyc 0\n");
    ob_drixo_set_port_hook(nullptr, nullptr);
    EXPECT_EQ(ob_drixo.cpu.irq_inhibit, 0);
}

}  // namespace
