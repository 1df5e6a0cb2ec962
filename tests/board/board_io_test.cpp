// Board I/O: system registers and interrupts, DIP and serial registers, dead windows,
// link window routing, cabinet inputs and coins, mode word; DIP switches from the
// environment.
#include <cstdlib>
#include <string>
#include <vector>

#include "core/board_io.h"
#include "core/m68k_memory.h"
#include "tests/board/board_fixture.h"

namespace {

// The vocabulary of the case table. An operation either drives the board or compares one value,
// and the note beside it tells which Step fields it reads; run() must treat them the same way.
enum Op {
    W,         // m68k_write(a, n, v)
    R,         // m68k_read(a, n) == v
    IOW,       // board_io_write(a, n, v) returns (bool)aux
    VBL,       // board_vblank()
    LIRQ,      // board_raise_link_irq()
    LEVEL,     // board_irq_level() == v
    PENDING,   // irq_pending == v
    ENABLED,   // irq_enable == v
    REG,       // stored system register a == v
    SOUNDRUN,  // sound_run == v
    DSPCTL,    // dsp_control == v
    DIP,       // dip_switches = v
    LATCH,     // dip_latch == v
    SERIAL,    // serial_bits[a] = v
    SW,        // switches = v
    ANALOG,    // steer, gas, brake = a, n, v
    STICK,     // stick bytes = v (MSB first)
    TWIN,      // descriptor twin_stick = v
    COINCNT,   // coin_count[a] = v
    COPY,      // board_copy_inputs()
    RAM16,     // shared RAM word at offset a == v
    RAM8,      // shared RAM byte at offset a == v
    UNMAPPED,  // unmapped accesses == v
    MODEADDR,  // descriptor mode_word_addr = v
    MODE,      // board_mode_word_matches() == v
    MOTOR,     // board_wheel_motor_byte() == v
};

// The defaults let a step leave off trailing fields, so {VBL} is complete. A check needs its zeros
// up to v, as in {LEVEL, 0, 0, 5}; one that stops earlier expects 0.
struct Step {
    Op op;
    uint32_t a = 0;
    int n = 0;
    uint32_t v = 0;
    int aux = 0;
};

struct IoCase {
    const char* name;
    std::vector<Step> steps;
};

// Steps of one case share the board state, so their order matters, while each case starts from a
// fresh board. In the interrupt cases 0x15 written to register 4 means enabled (0x10) at level 5,
// and 0x05 is the same level disabled. A write to register 9 acknowledges vblank and one to
// register 7 the link interrupt, whatever the value; the 4-byte write at 0x40000008 works because
// it covers register 9.
const IoCase kCases[] = {
    {"vblank enabled at level 5 stays until acknowledged",
     {{W, 0x40000004, 1, 0x15}, {VBL}, {LEVEL, 0, 0, 5}, {VBL}, {LEVEL, 0, 0, 5},
      {W, 0x40000009, 1, 0}, {LEVEL, 0, 0, 0}, {PENDING, 0, 0, 0}, {VBL}, {LEVEL, 0, 0, 5}}},
    {"disabling vblank clears it and no frame raises it again",
     {{W, 0x40000004, 1, 0x15}, {VBL}, {LEVEL, 0, 0, 5}, {W, 0x40000004, 1, 0x05}, {LEVEL, 0, 0, 0},
      {VBL}, {VBL}, {LEVEL, 0, 0, 0}, {W, 0x40000004, 1, 0x15}, {VBL}, {LEVEL, 0, 0, 5}}},
    {"16-bit write programs two sources",
     {{W, 0x40000000, 2, 0x1412}, {REG, 0, 0, 0x14}, {REG, 1, 0, 0x12}, {ENABLED, 0, 0, 0x3}}},
    {"link interrupt pends while disabled, at register 2's level",
     {{LIRQ}, {PENDING, 0, 0, 0x4}, {LEVEL, 0, 0, 0}, {W, 0x40000002, 1, 0x13}, {LEVEL, 0, 0, 3},
      {W, 0x40000007, 1, 0}, {LEVEL, 0, 0, 0}, {LIRQ}, {LEVEL, 0, 0, 3}, {W, 0x40000002, 1, 0x03}, {PENDING, 0, 0, 0}, {LIRQ}, {LEVEL, 0, 0, 3},
      {ENABLED, 0, 0, 0}}},
    {"highest pending level wins; acknowledging leaves the next",
     {{W, 0x40000004, 1, 0x15}, {W, 0x40000002, 1, 0x16}, {VBL}, {LIRQ}, {LEVEL, 0, 0, 6},
      {W, 0x40000007, 1, 0xFF}, {LEVEL, 0, 0, 5}, {W, 0x40000008, 4, 0x00000000}, {LEVEL, 0, 0, 0}}},
    {"registers read back through the memory map",
     {{W, 0x40000010, 4, 0xDEADBEEF}, {R, 0x40000010, 4, 0xDEADBEEF}, {R, 0x40000012, 1, 0xBE},
      {R, 0x4000001E, 2, 0}, {UNMAPPED, 0, 0, 0}}},
    {"bytes past register 31 are dropped and counted",
     {{W, 0x4000001E, 4, 0xAABBCCDD}, {REG, 30, 0, 0xAA}, {REG, 31, 0, 0xBB}, {UNMAPPED, 0, 0, 1},
      {R, 0x58000000, 2, 0xFFFF}, {R, 0x40000020, 1, 0}, {UNMAPPED, 0, 0, 2}}},
    {"system register writes of size 0 or less change nothing",
     {{IOW, 0x40000004, 0, 0x15, 1}, {IOW, 0x40000004, -2, 0x15, 1}, {REG, 4, 0, 0},
      {ENABLED, 0, 0, 0}}},
    {"a 3-byte system register write stores three registers",
     {{IOW, 0x40000000, 3, 0x111213, 1}, {REG, 0, 0, 0x11}, {REG, 1, 0, 0x12}, {REG, 2, 0, 0x13},
      {ENABLED, 0, 0, 0x7}}},
    {"sound run line and DSP control byte",
     {{W, 0x40000018, 1, 0x80}, {SOUNDRUN, 0, 0, 0x80}, {REG, 0x18, 0, 0x80},
      {W, 0x4000001A, 1, 0xFF}, {DSPCTL, 0, 0, 0xFF}, {W, 0x40000018, 1, 0}, {SOUNDRUN, 0, 0, 0}}},
    {"vblank copies the inputs only while the sound CPU runs",
     {{VBL}, {RAM16, 0x30, 0, 0}, {W, 0x40000018, 1, 1}, {VBL}, {RAM16, 0x30, 0, 0xFEFF},
      {RAM16, 0x32, 0, 2048 + 32}, {RAM16, 0x34, 0, 992}, {RAM16, 0x36, 0, 3008},
      {R, 0x60004030, 2, 0xFEFF}}},
    {"analog channels wrap at 16 bits",
     {{ANALOG, 0xFFF0, 0xFC20, 0xF440}, {COPY}, {RAM16, 0x32, 0, 0x0010}, {RAM16, 0x34, 0, 0x0000},
      {RAM16, 0x36, 0, 0x0000}}},
    {"twin stick bytes shifted left by 4",
     {{TWIN, 0, 0, 1}, {STICK, 0, 0, 0x7FFF0010}, {COPY}, {RAM16, 0x32, 0, 0x07F0},
      {RAM16, 0x34, 0, 0x0FF0}, {RAM16, 0x36, 0, 0}, {RAM16, 0x38, 0, 0x0100}}},
    {"initial sticks store 0x07F0",
     {{TWIN, 0, 0, 1}, {COPY}, {RAM16, 0x32, 0, 0x07F0}, {RAM16, 0x38, 0, 0x07F0}}},
    {"a held coin counts once; the next press counts again",
     {{COPY}, {SW, 0, 0, 0xEEFF}, {COPY}, {RAM8, 0x3A, 0, 1}, {COPY}, {COPY}, {RAM8, 0x3A, 0, 1},
      {SW, 0, 0, 0xFEFF}, {COPY}, {SW, 0, 0, 0xEEFF}, {COPY}, {RAM8, 0x3A, 0, 2}, {RAM8, 0x3B, 0, 0}}},
    {"coin 2 is switch bit 9",
     {{COPY}, {SW, 0, 0, 0xFCFF}, {COPY}, {RAM8, 0x3B, 0, 1}, {RAM8, 0x3A, 0, 0}}},
    {"a coin pressed at the first copy does not count",
     {{SW, 0, 0, 0xEEFF}, {COPY}, {RAM8, 0x3A, 0, 0}}},
    {"the 257th coin shows as 1",
     {{COPY}, {COINCNT, 0, 0, 256}, {SW, 0, 0, 0xEEFF}, {COPY}, {RAM8, 0x3A, 0, 1}}},
    {"DIP switch lanes",
     {{R, 0x50000000, 1, 0xFF}, {R, 0x50000003, 1, 0xFF}, {DIP, 0, 0, 0x12345678},
      {R, 0x50000000, 4, 0x12345678}, {R, 0x50000000, 2, 0x1234}, {R, 0x50000002, 2, 0x5678},
      {R, 0x50000000, 1, 0x12}, {R, 0x50000001, 1, 0x34}, {R, 0x50000003, 1, 0x78}}},
    {"the DIP latch does not change the switches",
     {{W, 0x50000000, 4, 0x01020304}, {LATCH, 0, 0, 0x01020304}, {R, 0x50000000, 4, 0xFFFFFFFF}}},
    {"serial registers shift out bit 0 and fill with 1",
     {{R, 0x50000008, 1, 1}, {R, 0x5000000A, 2, 1}, {SERIAL, 0, 0, 0x0002}, {R, 0x50000008, 4, 0},
      {R, 0x50000009, 1, 1}, {R, 0x5000000A, 1, 1}, {R, 0x50000008, 1, 0}, {W, 0x5000000B, 1, 0},
      {R, 0x5000000B, 1, 1}, {R, 0x50000008, 1, 0}, {W, 0x50000009, 1, 0}, {R, 0x50000008, 1, 1}}},
    {"dead windows read 0 and swallow writes",
     {{W, 0x60000000, 4, 0x12345678}, {R, 0x60003FFC, 4, 0}, {W, 0x48000020, 2, 1},
      {R, 0x4800003F, 1, 0}, {W, 0x90000000, 4, 1}, {R, 0x90040000, 4, 0}, {R, 0x9007FFFC, 4, 0},
      {UNMAPPED, 0, 0, 0}, {R, 0x90000000, 4, 0}, {W, 0x90000004, 1, 1}, {UNMAPPED, 0, 0, 2}}},
    {"link window goes to the link registers",
     {{W, 0x20020004, 2, 0x1234}, {R, 0x20020004, 2, 0x1234}, {R, 0x20020005, 1, 0x34},
      {R, 0x20020004, 4, 0x12340000}, {UNMAPPED, 0, 0, 0}}},
    {"link writes past the window are dropped and counted",
     {{W, 0x2002000E, 4, 0xAABBCCDD}, {R, 0x2002000E, 2, 0xAABB}, {UNMAPPED, 0, 0, 1},
      {REG, 0, 0, 0}, {R, 0x2002000F, 2, 0xBB00}, {UNMAPPED, 0, 0, 2}}},
    {"mode word matches its listed values only",
     {{MODE, 0, 0, 0}, {W, 0x1000A332, 2, 0x0012}, {MODE, 0, 0, 1}, {W, 0x1000A332, 2, 0x0017},
      {MODE, 0, 0, 1}, {W, 0x1000A332, 2, 0x0013}, {MODE, 0, 0, 0}}},
    {"mode word outside work RAM never matches",
     {{MODEADDR, 0, 0, 0x1001FFFF}, {W, 0x1001FFFE, 2, 0x0012}, {MODE, 0, 0, 0},
      {MODEADDR, 0, 0, 0x1001FFFE}, {MODE, 0, 0, 1}, {MODEADDR, 0, 0, 0}, {MODE, 0, 0, 0}}},
    {"wheel motor byte from shared RAM offset 0x41",
     {{W, 0x60004041, 1, 0x5A}, {MOTOR, 0, 0, 0x5A}}},
};

// Carries out one step. The checks are EXPECTs, so a failed step does not end the case, and later
// failures in the same case may only follow from the first one.
void run(const Step& s) {
    BoardIoState* st = board_io_state();
    CabinetInputs* in = board_inputs();
    const uint8_t* ram = board_mem()->sound_ram;
    switch (s.op) {
    case W: m68k_write(s.a, s.n, s.v); break;
    case R: EXPECT_EQ(m68k_read(s.a, s.n), s.v) << std::hex << "read 0x" << s.a; break;
    // Calls the handler directly instead of going through m68k_write, so sizes 0 and -2 reach it
    // unchanged. aux is the expected return value as 0 or 1.
    case IOW: EXPECT_EQ(board_io_write(s.a, s.n, s.v), s.aux != 0); break;
    case VBL: board_vblank(); break;
    case LIRQ: board_raise_link_irq(); break;
    case LEVEL: EXPECT_EQ(board_irq_level(), (int)s.v); break;
    // Pending and enabled are bit masks by source: the link interrupt, programmed by register 2,
    // is 0x4, and enabling registers 0 and 1 gives 0x3.
    case PENDING: EXPECT_EQ(st->irq_pending, s.v); break;
    case ENABLED: EXPECT_EQ(st->irq_enable, s.v); break;
    case REG: EXPECT_EQ(board_mem()->sys_regs[s.a], s.v) << "register " << s.a; break;
    case SOUNDRUN: EXPECT_EQ(st->sound_run, s.v); break;
    case DSPCTL: EXPECT_EQ(st->dsp_control, s.v); break;
    case DIP: st->dip_switches = s.v; break;
    case LATCH: EXPECT_EQ(st->dip_latch, s.v); break;
    // Loads the shift register directly. With 0x0002 in channel 0 reads return bit 0, which is 0,
    // and do not shift; the write to 0x50000009 shifts it to 0x0001, so the next read gives 1. A
    // write to 0x5000000B moves the other channel only.
    case SERIAL: st->serial_bits[s.a] = (uint16_t)s.v; break;
    // Inputs are active low: 0xEEFF is the idle 0xFEFF with bit 12 cleared, a press of coin 1. A
    // coin counts when its bit falls between two copies, so the cases do a COPY with the coin
    // released first.
    case SW: in->switches = (uint16_t)s.v; break;
    // The three channels travel in a, n and v. The copy adds the descriptor's offset and keeps 16
    // bits: steer 0xFFF0 + 32 is 0x10010 and is stored as 0x0010, and gas 0xFC20 + 992 is 0x10000
    // and is stored as 0.
    case ANALOG:
        in->steer = (uint16_t)s.a;
        in->gas = (uint16_t)s.n;
        in->brake = (uint16_t)s.v;
        break;
    case STICK:
        // 0x7FFF0010 becomes the bytes 7F, FF, 00, 10. Each is expected in shared RAM shifted left
        // by 4, so 0x7F gives 0x07F0 and 0x10 gives 0x0100.
        for (int i = 0; i < 4; i++) in->stick[i] = (uint8_t)(s.v >> (24 - 8 * i));
        break;
    case TWIN: g_test_desc.twin_stick = (int32_t)s.v; break;
    // Presetting 256 saves pressing the coin that often: one more press makes 257, whose low byte,
    // the part visible in shared RAM, is 1.
    case COINCNT: in->coin_count[s.a] = s.v; break;
    case COPY: board_copy_inputs(); break;
    // Shared RAM holds words high byte first; building the value from two bytes keeps the check
    // independent of the host's byte order.
    case RAM16: EXPECT_EQ((uint32_t)(ram[s.a] << 8 | ram[s.a + 1]), s.v) << "offset " << s.a; break;
    case RAM8: EXPECT_EQ(ram[s.a], s.v) << "offset " << s.a; break;
    // The count is cumulative within a case, so a later UNMAPPED step states the total and not the
    // increase since the one before.
    case UNMAPPED: EXPECT_EQ(test_stats()->unmapped_accesses, s.v); break;
    // The word needs two bytes, so 0x1001FFFF must not match, its second byte lying past work RAM,
    // while 0x1001FFFE still fits. The change lasts until the next reset restores the descriptor.
    case MODEADDR: g_test_desc.mode_word_addr = s.v; break;
    case MODE: EXPECT_EQ(board_mode_word_matches(), s.v != 0); break;
    case MOTOR: EXPECT_EQ(board_wheel_motor_byte(), s.v); break;
    }
}

// Adds a board started without ROM files and keeps what it printed on stderr for the tests to
// inspect.
class BoardIoTest : public BoardTest {
protected:
    void start() {
        // SetUp runs once per test, but the table test runs many cases inside one test, so the
        // reset has to be repeated here. It comes before board_init because it removes the
        // handlers and clears the board state.
        board_test_reset();
        testing::internal::CaptureStderr();
        // The folder does not exist on purpose: start-up has to succeed without any ROM file, so
        // the tests need no game data.
        ASSERT_TRUE(board_init("/nonexistent-rom-folder"));
        init_err = testing::internal::GetCapturedStderr();
    }
    void stop() {}
    std::string init_err;
};

// The two traces add the case name and the zero-based step index to a failure message, which
// otherwise would point into run() without telling the step.
TEST_F(BoardIoTest, RegisterInterruptInputAndWindowCases) {
    for (const IoCase& c : kCases) {
        SCOPED_TRACE(c.name);
        start();
        for (size_t i = 0; i < c.steps.size(); i++) {
            SCOPED_TRACE(testing::Message() << "step " << i);
            run(c.steps[i]);
        }
        stop();
    }
}

TEST_F(BoardIoTest, InitSetsInputsHandlersAndReportsAMissingDsp) {
    start();
    stop();
    const BoardIoState* st = board_io_state();
    // With the environment switch unset the DIP switches read all ones; the reset has removed any
    // ZV_DSW of the calling shell.
    EXPECT_EQ(st->dip_switches, 0xFFFFFFFFu);
    EXPECT_EQ(st->serial_bits[0], 0xFFFF);
    EXPECT_EQ(st->serial_bits[1], 0xFFFF);
    // The switches come from the descriptor's initial_switches, and the steering starts at 2048
    // before its offset is added.
    EXPECT_EQ(st->inputs.switches, 0xFEFF);
    EXPECT_EQ(st->inputs.steer, 2048);
    EXPECT_EQ(st->inputs.gas, 0);
    EXPECT_EQ(st->inputs.brake, 0);
    for (uint8_t b : st->inputs.stick) EXPECT_EQ(b, 0x7F);
    // The OR is 0 only when all three are 0: no interrupt enabled or pending, and the sound CPU
    // stopped.
    EXPECT_EQ(st->irq_enable | st->irq_pending | st->sound_run, 0u);
    // Without a default image the EEPROM is filled with 0xFF.
    EXPECT_EQ(board_mem()->eeprom[0], 0xFF);
    EXPECT_EQ(board_mem()->eeprom[kEepromBytes - 1], 0xFF);
    // A missing DSP is reported but is no start-up failure, since start() has already required
    // board_init to return true.
    EXPECT_NE(init_err.find("[HW] master DSP unavailable\n"), std::string::npos) << init_err;
    // Handlers installed: the DIP switches answer through the memory entry.
    EXPECT_EQ(m68k_read(0x50000000, 4), 0xFFFFFFFFu);
}

struct DswCase {
    const char* value;  // null: unset
    uint32_t dip;
};
// The text is read as hexadecimal with or without 0x, after leading blanks. Reading stops at the
// first other character, so "1234xyz" gives 0x1234 and "-5" gives 0. Nine digits keep the low 32
// bits: 123456789 loses its leading 1.
const DswCase kDsw[] = {
    {nullptr, 0xFFFFFFFF}, {"0", 0},        {"FFFFFFFE", 0xFFFFFFFE}, {"  0x12ab", 0x12AB},
    {"0X7f", 0x7F},        {"1234xyz", 0x1234}, {"zz", 0},           {"", 0},
    {"-5", 0},             {"123456789", 0x23456789},
};

TEST_F(BoardIoTest, DipSwitchesFromTheEnvironment) {
    for (const DswCase& c : kDsw) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        board_test_reset();
        // Must be set before board_init, which is where the switches take their value.
        if (c.value) setenv("ZV_DSW", c.value, 1);
        testing::internal::CaptureStderr();
        board_init("/nonexistent-rom-folder");
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(board_io_state()->dip_switches, c.dip);
        // Removed again so that the value does not reach later tests in the same process.
        unsetenv("ZV_DSW");
    }
}

// Both variables are set with different values, so 0x55 shows that the name was built from the
// descriptor's prefix. ZV_DSW is removed by the next reset, but UX_DSW is unknown to it and has to
// be removed here.
TEST_F(BoardIoTest, SwitchNamesFollowTheGamePrefix) {
    board_test_reset();
    g_test_desc.switch_prefix = "UX";
    setenv("ZV_DSW", "1", 1);
    setenv("UX_DSW", "0x55", 1);
    testing::internal::CaptureStderr();
    board_init("/nonexistent-rom-folder");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(board_io_state()->dip_switches, 0x55u);
    unsetenv("UX_DSW");
}

}  // namespace
