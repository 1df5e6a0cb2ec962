// The sub-CPU and the gun I/O board on the real board: the test game's two H8 programs
// (clock chip, JVS, switch bytes into shared RAM), the event schedule, the main CPU's
// control registers, the memory maps, ports and start-up messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "boards/mips/mb_h8.h"
#include "boards/mips/mb_inputs.h"
#include "boards/mips/mb_link.h"
#include "boards/mips/mb_profile.h"
#include "games/testgame_mips/testgame_mips.h"
#include "tests/mips/mips_board_fixture.h"

namespace fs = std::filesystem;

namespace {

// Sunday 2026-03-08 23:59:07.
bool fixed_time(void*, struct tm* t) {
    *t = tm{};
    t->tm_sec = 7, t->tm_min = 59, t->tm_hour = 23, t->tm_wday = 0, t->tm_mday = 8, t->tm_mon = 2, t->tm_year = 126;
    return true;
}

void stop_at_once(MbH8Cpu* c) { mb_h8_untranslated_stop(c); }

#define EXPECT_HAS(text, part) EXPECT_NE((text).find(part), std::string::npos) << "no \"" << (part) << "\" in:\n" << (text)

class MbSubCpu : public MbBoardFixture {
protected:
    void SetUp() override {
        MbBoardFixture::SetUp();
        mb_inputs = MbInputs{};
        mb_h8_set_time_source(fixed_time, nullptr);
        mb_h8_reset_for_test();
    }
    // The board's state, its CPUs brought to its time.
    static MbH8Board* h8() { return mb_h8_board(); }
    void TearDown() override {
        mb_h8_set_time_source(nullptr, nullptr);
        mb_h8_reset_for_test();
        MbBoardFixture::TearDown();
    }
    // Loads the test game's ROM folder; its stderr.
    std::string load() {
        ::testing::internal::CaptureStderr();
        mb_h8_load_and_start((std::string(TM_BUILD_DIR) + "/extracted").c_str());
        return ::testing::internal::GetCapturedStderr();
    }
    std::string start(uint16_t v = 1) {
        ::testing::internal::CaptureStderr();
        w16(0xA4C4000A, v);
        return ::testing::internal::GetCapturedStderr();
    }
    uint16_t shared16(uint32_t off) { return (uint16_t)(mb_shared_ram()[off] << 8 | mb_shared_ram()[off + 1]); }
};

constexpr uint64_t kFrame = 2826921;  // main instructions, rounded up

TEST_F(MbSubCpu, TestGameReadsTheClockAndTheSwitchesOverJvs) {
    std::string out = load();
    EXPECT_EQ(out, "");
    ASSERT_TRUE(h8()->sub_loaded && h8()->io_loaded);
    EXPECT_FALSE(h8()->sub_running);
    mb_h8_run_to(100000);
    EXPECT_EQ(h8()->sub.states, 10000);  // held, but on time
    EXPECT_EQ(h8()->io.states, 100000 * 64 / 735);
    EXPECT_EQ(h8()->io.pc, TM_IO_RESET + 0x14u);  // the I/O board runs from the start and sleeps
    EXPECT_HAS(start(), "[H8] sub-CPU started (main frame 0)\n");
    mb_inputs.switches = 0x21;
    mb_inputs.gun_x = 0x0155;
    mb_h8_run_to(kFrame);
    // The clock word's seven bytes through the synchronous receive, then 0x3170.
    const uint8_t clock[7] = {0x07, 0x59, 0x23, 0x87, 0x30, 0x60, 0x02};
    for (int i = 0; i < 7; i++) EXPECT_EQ(mb_shared_ram()[TM_SUB_CLOCK - 0x080000 + i], clock[i]) << i;
    EXPECT_TRUE(mb_irq_lines() & 1u << MB_IRQ_SUB);
    EXPECT_FALSE(h8()->rtc.latched);
    // The I/O board's answer: switch bytes A and B, the analog byte; its lamps show byte A.
    EXPECT_EQ(shared16(0), 0xFEFD);
    EXPECT_EQ(mb_shared_ram()[2], 0x55);
    EXPECT_EQ(mb_io_output_port(), 0xFE);
    uint64_t requests = h8()->sub.irq_taken[13], answers = h8()->sub.irq_taken[53];
    EXPECT_GE(requests, 1u);
    EXPECT_EQ(answers, 4 * h8()->io.irq_taken[28]);
    mb_inputs.switches = 0;
    mb_h8_run_to(2 * kFrame);
    EXPECT_EQ(shared16(0), 0xFFFF);
    EXPECT_GT(h8()->sub.irq_taken[13], requests);
    // The exit lines.
    ::testing::internal::CaptureStderr();
    mb_h8_print_state();
    out = ::testing::internal::GetCapturedStderr();
    char want[200];
    snprintf(want, sizeof want, "[H8] sub-CPU: PC 0001D4 CCR 00 (sleeping), %lld states; interrupts: 13:%lu 53:%lu\n",
             (long long)(2 * kFrame / 10), (unsigned long)h8()->sub.irq_taken[13], (unsigned long)h8()->sub.irq_taken[53]);
    EXPECT_HAS(out, want);
    snprintf(want, sizeof want, "[H8] I/O board: PC 000114 CCR 00 (sleeping), %lld states; interrupts: 28:%lu\n",
             (long long)(2 * kFrame * 64 / 735), (unsigned long)h8()->io.irq_taken[28]);
    EXPECT_HAS(out, want);
}

TEST_F(MbSubCpu, StartAndStopFromTheMainCpu) {
    load();
    // Line 45 is the first of a video frame's 72: the event input is asserted there.
    uint64_t line45 = (45 * 814 * 1323 + 199) / 200;
    mb_h8_run_to(line45 - 1);
    EXPECT_EQ(h8()->irq1_asserted, 0);
    EXPECT_EQ(h8()->port8 & 2, 0);
    mb_h8_run_to(line45);
    EXPECT_EQ(h8()->irq1_asserted, 1);
    cpu->frame = 7;
    EXPECT_EQ(start(0x0100), "[H8] sub-CPU started (main frame 7)\n");
    EXPECT_TRUE(h8()->sub_running);
    EXPECT_EQ(h8()->sub_periph.irq_level & 2, 2);  // pin 1 high from the start
    EXPECT_EQ(h8()->sub.pc, TM_SUB_RESET);
    EXPECT_EQ(h8()->sub.states, (int64_t)(line45 / 10));
    EXPECT_EQ(start(0), "[H8] sub-CPU stopped\n");
    EXPECT_FALSE(h8()->sub_running);
    mb_h8_run_to(line45 + 5000);
    EXPECT_EQ(h8()->sub.states, (int64_t)((line45 + 5000) / 10));  // held: time moves, nothing runs
    EXPECT_EQ(h8()->sub.pc, TM_SUB_RESET);
    // The acknowledge register clears main line 2; the other registers are taken and ignored.
    mb_irq_set_line(MB_IRQ_SUB, 1);
    w16(0xA4C40004, 0);
    EXPECT_EQ(mb_irq_lines() & 1u << MB_IRQ_SUB, 0u);
    EXPECT_TRUE(mb_subcpu_control_write(0x4C4000E, 2, 5));
    EXPECT_FALSE(mb_subcpu_control_write(0x4C40010, 2, 5));
}

TEST_F(MbSubCpu, ReleaseAndLineEventAtOneTickRunLineFirst) {
    h8()->sub_loaded = true;  // held: only the schedule runs
    // Tick 91,515,578 is release 2441 and line 112,427 (line 32 of its frame).
    uint64_t t = (91515578ull * 1323 + 199) / 200;
    mb_h8_run_to(t - 1);
    EXPECT_EQ(h8()->releases, 2441u);
    EXPECT_EQ(h8()->lines, 112427u);
    EXPECT_EQ(h8()->irq1_asserted, 1);
    mb_h8_run_to(t);
    EXPECT_EQ(h8()->releases, 2442u);
    EXPECT_EQ(h8()->lines, 112428u);
    EXPECT_EQ(h8()->irq1_asserted, 0);  // the release came second
    EXPECT_EQ(h8()->port8 & 2, 2);
}

TEST_F(MbSubCpu, JvsBytesCrossAtTheTwoClocks) {
    load();
    mb_jvs_io_tx(nullptr, 0, 0x5A, 640);
    mb_jvs_io_tx(nullptr, 1, 0x11, 640);  // the other channel carries nothing
    const MbSciRxQueue& sq = h8()->sub_periph.sci[0].rxq;
    ASSERT_EQ(sq.count, 1);
    EXPECT_EQ(sq.data[sq.read], 0x5A);
    EXPECT_EQ(sq.arrival[sq.read], 735);
    EXPECT_EQ(h8()->sub_periph.sci[1].rxq.count, 0);
    mb_jvs_sub_tx(nullptr, 0, 0xA5, 735);
    const MbSciRxQueue& iq = h8()->io_periph.sci[0].rxq;
    ASSERT_EQ(iq.count, 1);
    EXPECT_EQ(iq.arrival[iq.read], 640);
    // The clock chip answers only on channel 1, while latched.
    EXPECT_EQ(mb_sub_rtc_read(nullptr, 1), -1);
    mb_sub_port_write(nullptr, 10, 0x01, 0xFF);
    mb_sub_port_write(nullptr, 11, 0xE0, 0xFF);
    EXPECT_EQ(h8()->port11, 0x20);  // bits 6 and 7 are the board's
    EXPECT_EQ(mb_sub_rtc_read(nullptr, 0), -1);
    EXPECT_EQ(mb_sub_rtc_read(nullptr, 1), 0x07);
}

TEST_F(MbSubCpu, MainLineTwoOnlyFor3170) {
    setenv("TM_SUBIRQLOG", "", 1);
    mb_h8_reset_for_test();
    unsetenv("TM_SUBIRQLOG");
    ::testing::internal::CaptureStderr();
    mb_sub_write16(nullptr, 0x300020, 0x1234);
    mb_sub_write8(nullptr, 0x300020, 0x31);
    EXPECT_EQ(mb_irq_lines() & 1u << MB_IRQ_SUB, 0u);
    mb_sub_write16(nullptr, 0x300020, 0x3170);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[SUBIRQ] 1234 frame 0 line 0\n[SUBIRQ] 3170 frame 0 line 0\n");
    EXPECT_TRUE(mb_irq_lines() & 1u << MB_IRQ_SUB);
}

TEST_F(MbSubCpu, SubCpuMemoryMap) {
    load();
    mb_sub_write16(nullptr, 0x080010, 0xBEEF);
    EXPECT_EQ(mb_shared_ram()[0x10], 0xBE);
    EXPECT_EQ(mb_sub_read16(nullptr, 0x080010), 0xBEEF);
    mb_sub_write8(nullptr, 0xFFFD10, 0x12);
    mb_sub_write16(nullptr, 0xFFFF0E, 0x3456);
    EXPECT_EQ(mb_sub_read8(nullptr, 0xFFFD10), 0x12);
    EXPECT_EQ(mb_sub_read16(nullptr, 0xFFFF0E), 0x3456);
    EXPECT_EQ(mb_sub_read16(nullptr, 0), 0x0000);  // the reset vector's first word
    EXPECT_EQ(mb_sub_read16(nullptr, 2), TM_SUB_RESET);
    mb_sub_write8(nullptr, 2, 0x77);  // the program is read-only
    EXPECT_EQ(mb_sub_read8(nullptr, 2), TM_SUB_RESET >> 8);
    EXPECT_EQ(mb_sub_read8(nullptr, 0x200000), 0);  // nothing there
    EXPECT_EQ(mb_sub_read8(nullptr, 0xFFFF10), 0);
    // On-chip registers: port 7 is the profile's bits.
    EXPECT_EQ(mb_sub_read8(nullptr, 0xFFFFCE), mb_profile.sub_port_bits);
}

TEST_F(MbSubCpu, PortsAndSense) {
    load();
    EXPECT_EQ(mb_sub_port_read(nullptr, 6), 0xFF);
    mb_io_port_write(nullptr, 4, 0x04, 0xFF);
    EXPECT_EQ(h8()->sense, 1);
    EXPECT_EQ(mb_sub_port_read(nullptr, 6), 0xFD);
    mb_io_port_write(nullptr, 4, 0xFB, 0xFF);
    EXPECT_EQ(mb_sub_port_read(nullptr, 6), 0xFF);
    EXPECT_EQ(mb_sub_port_read(nullptr, 7), mb_profile.sub_port_bits);
    EXPECT_EQ(mb_sub_port_read(nullptr, 9), 0xFF);
    // Port 8 keeps the event input (bit 1); port 11 bit 7 follows vblank.
    h8()->port8 = 0x02;
    mb_sub_port_write(nullptr, 8, 0x05, 0xFF);
    EXPECT_EQ(mb_sub_port_read(nullptr, 8), 0x07);
    mb_h8_vblank_pin(1);
    EXPECT_EQ(mb_sub_port_read(nullptr, 11) & 0x80, 0x80);
    mb_h8_vblank_pin(0);
    EXPECT_EQ(mb_sub_port_read(nullptr, 11) & 0x80, 0);
    EXPECT_EQ(mb_io_port_read(nullptr, 4), 0xEF);
    EXPECT_EQ(mb_io_port_read(nullptr, 6), 0xFF);
    mb_inputs.switches = 0x100;
    EXPECT_EQ(mb_io_port_read(nullptr, 6), 0xEF);
    mb_inputs.switches = 0x004;
    EXPECT_EQ(mb_io_port_read(nullptr, 6), 0xEF);
}

TEST_F(MbSubCpu, GunBoardSwitchAndAnalogBytes) {
    load();
    struct Case {
        uint16_t s;
        uint8_t held, pulse, side;
        uint8_t a, b;
    } cases[] = {
        {0x0000, 0, 0, 0, 0xFF, 0xFF},
        {0x01FF, 0, 0, 0, 0x0A, 0xFC},  // bits 1 and 2 have no place in the bytes
        {0x0031, 1, 0, 0, 0xFF, 0xFF},  // held: bits 0, 4 and 5 go
        {0x0031, 1, 1, 0, 0xFE, 0xFF},  // the start pulse sets bit 0 again
        {0x0008, 0, 0, 1, 0xEF, 0xFB},  // side 1
        {0x0040, 0, 1, 0, 0xBE, 0xFF},
    };
    for (const Case& k : cases) {
        mb_inputs.switches = k.s;
        mb_link_force_for_test(k.held != 0, k.pulse);
        mb_link_set_session_side(k.side);
        EXPECT_EQ(mb_io_read8(nullptr, 0x6000), k.a) << std::hex << k.s;
        EXPECT_EQ(mb_io_read8(nullptr, 0x6001), k.b) << std::hex << k.s;
    }
    mb_link_reset_for_test();
    EXPECT_EQ(mb_io_read16(nullptr, 0x6000), (mb_io_read8(nullptr, 0x6000) << 8) | mb_io_read8(nullptr, 0x6001));
    mb_inputs.gun_x = 0x1234;
    mb_inputs.gun_y = 0x00FF;
    const uint8_t on[8] = {0x34, 0xFF, 0x00, 0x12, 0x00, 0x01, 0xFF, 0x00};
    for (int i = 0; i < 8; i++) EXPECT_EQ(mb_io_read8(nullptr, 0x7000 + i), on[i]) << i;
    mb_inputs.gun_off = 1;
    for (int i = 0; i < 6; i++) EXPECT_EQ(mb_io_read8(nullptr, 0x7000 + i), 0) << i;
    for (uint32_t a : {0x6002u, 0x6003u, 0x6006u, 0x8000u}) EXPECT_EQ(mb_io_read8(nullptr, a), 0xFF) << a;
    // Output latch 1 at 0x6002; no second latch on this board.
    mb_io_write8(nullptr, 0x6002, 0x5A);
    mb_io_write8(nullptr, 0x6003, 0x77);
    mb_io_write8(nullptr, 0x6004, 0x66);
    EXPECT_EQ(mb_io_out_latch(), 0x5A);
    EXPECT_EQ(mb_io_out_latch2(), 0);
    // RAM and the program image.
    mb_io_write16(nullptr, 0xC000, 0x1234);
    EXPECT_EQ(mb_io_read16(nullptr, 0xC000), 0x1234);
    EXPECT_EQ(mb_io_read16(nullptr, 0), TM_IO_RESET);
    mb_io_write8(nullptr, 0, 0x99);
    EXPECT_EQ(mb_io_read8(nullptr, 0), TM_IO_RESET >> 8);
}

TEST_F(MbSubCpu, MissingFilesLeaveTheirPartOut) {
    fs::path dir = fs::path(::testing::TempDir()) / ("mb_h8_missing_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::testing::internal::CaptureStderr();
    mb_h8_load_and_start(dir.c_str());
    std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_HAS(out, "no sub-CPU\n");
    EXPECT_HAS(out, "no I/O board\n");
    EXPECT_HAS(out, "[H8] cannot read " + (dir / "tm_wave0.bin").string() + ": the Vexa is silent\n");
    EXPECT_EQ(out.find("tm_wave1.bin"), std::string::npos);
    EXPECT_FALSE(h8()->sub_loaded || h8()->io_loaded);
    EXPECT_EQ(start(), "");  // no sub-CPU to start
    mb_h8_run_to(kFrame);    // nothing to run
    // A present first half and an empty second.
    std::ofstream(dir / "tm_wave0.bin") << "xyz";
    std::ofstream(dir / "tm_wave1.bin").close();
    ::testing::internal::CaptureStderr();
    mb_h8_load_and_start(dir.c_str());
    out = ::testing::internal::GetCapturedStderr();
    EXPECT_HAS(out, "[H8] cannot read " + (dir / "tm_wave1.bin").string() + "\n");
    EXPECT_EQ(out.find("silent"), std::string::npos);
    fs::remove_all(dir);
}

TEST_F(MbSubCpu, DiagnosticSwitches) {
    const char* const on[][2] = {{"TM_JVSLOG", ""},     {"TM_OUTLOG", ""},       {"TM_H8TRACE", "1"},
                                 {"TM_IOWATCH", "C000"}, {"TM_SUBWATCH", "80010"}, {"TM_SWLOG", "x"},
                                 {"TM_IOPINSCAN", "0"}};
    for (auto& e : on) setenv(e[0], e[1], 1);
    mb_h8_reset_for_test();
    load();
    for (auto& e : on) unsetenv(e[0]);
    ::testing::internal::CaptureStderr();
    mb_jvs_io_tx(nullptr, 0, 0x5A, 640);
    mb_jvs_sub_tx(nullptr, 0, 0xA5, 735);
    mb_io_write8(nullptr, 0x6002, 0x12);
    mb_io_write8(nullptr, 0x6002, 0x12);  // no change, no line
    mb_io_port_write(nullptr, 4, 0x04, 0xFF);
    mb_io_port_write(nullptr, 4, 0x04, 0xFF);
    mb_io_write8(nullptr, 0xC000, 7);
    mb_io_write8(nullptr, 0xC000, 7);
    mb_sub_write16(nullptr, 0x080010, 0xBEEF);
    mb_sub_read16(nullptr, 0x080010);
    mb_io_read8(nullptr, 0x6000);  // frame 0 is outside 598:645, the default of a bad range
    cpu->frame = 600;
    mb_io_read8(nullptr, 0x6000);
    cpu->frame = 0;
    mb_h8_vblank_pin(1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[JVS] io->sub 5A frame 0 line 0\n"
              "[JVS] sub->io A5 frame 0 line 0\n"
              "[OUT] frame 0: 0x6002 00 -> 12\n"
              "[OUT] frame 0: io port 4 04 (ddr FF)\n"
              "[IOW] frame 0 C000 = 07 (was 00) pc 0100\n"
              "[SUBW] frame 0 W 080010 = BEEF pc 000000\n"
              "[SUBW] frame 0 R 080010 = BEEF pc 000000\n"
              "[SW] 6000 = FF frame 600\n"
              "[H8T] frame 0 sub PC 000000 ccr 00 (held) io PC 0100 sense 1 irq 13:0 26:0 53:0 io28:0\n");
    // The pin scan from frame 0: port 1's bit 0 for 40 frames, then bit 1.
    EXPECT_EQ(mb_io_port_read(nullptr, 1), 0xFE);
    EXPECT_EQ(mb_io_port_read(nullptr, 4), 0xEF);
    cpu->frame = 45;
    EXPECT_EQ(mb_io_port_read(nullptr, 1), 0xFD);
    cpu->frame = 320;
    EXPECT_EQ(mb_io_port_read(nullptr, 1), 0xFF);
    EXPECT_EQ(mb_io_port_read(nullptr, 2), 0xFE);
}

TEST_F(MbSubCpu, UntranslatedCodeStopsBothCpusWithTwentyLinesAtMost) {
    load();
    h8()->sub_program = h8()->io_program = stop_at_once;
    ::testing::internal::CaptureStderr();
    mb_h8_run_to(1000);
    std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "[H8] I/O board: UNTRANSLATED code at 000100 -- the CPU stops here\n");
    EXPECT_TRUE(h8()->io.asleep);
    EXPECT_EQ(h8()->io.ccr & 0xC0, 0xC0);
    // Each start of the sub-CPU runs it into the stop again; 20 lines for both together.
    ::testing::internal::CaptureStderr();
    uint64_t t = 1000;
    for (int i = 0; i < 25; i++) {
        w16(0xA4C4000A, 1);
        mb_h8_run_to(t += 1000);
    }
    out = ::testing::internal::GetCapturedStderr();
    size_t lines = 0;
    for (size_t at = 0; (at = out.find("UNTRANSLATED", at)) != std::string::npos; at++) lines++;
    EXPECT_EQ(lines, 19u);
    EXPECT_HAS(out, "[H8] sub-CPU: UNTRANSLATED code at 000100 -- the CPU stops here\n");
    EXPECT_TRUE(h8()->sub.asleep);
    EXPECT_EQ(h8()->io.pc, TM_IO_RESET);  // the I/O board stays stopped
}

}  // namespace
