// The enhanced board's sound board glue and the sound CPU's run loop: reset line, line
// events, ports and inputs, output latching, the MB87078 mix, the trackball pulser, the
// Audio items, a halt and its restart, the idle skip and its refusals, and the test
// game's sound program reading the inputs and playing through the PCM chip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "boards/enhanced/eb_m377.h"
#include "boards/enhanced/eb_sound.h"
#include "sound/m37702_state.h"
#include "sound/sound_driver.h"
#include "tests/enhanced/eb_fixture.h"
#include "translated/testgame_enhanced/testgame_enhanced_sound.h"

namespace {

// Tests the sound board in two ways: through its whole glue layer with a small assembled program
// in ROM files, and as a bare MCU running a two-instruction wait loop. The glue tests pick a
// descriptor, start the board with the CPU held in reset, release it through the system control
// write and advance it by slices or direct port and memory accesses. The bare tests compare the
// idle skip with stepping the same loop instruction by instruction. The installed translation
// table is global, so each test puts its own in and takes it out at the end.
void write_file(const std::string& path, const std::vector<uint8_t>& b) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(b.data(), 1, b.size(), f);
    fclose(f);
}

std::string make_dir() {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array;
    // the return value is copied into a string before the array goes away.
    char tmpl[] = "/tmp/eb_snd_test_XXXXXX";
    return mkdtemp(tmpl);
}

// The test game's sound program and a halting one (jumps to untranslated 0xC300).
m377kit::Asm& te_program() {
    // Assembled on the first call and shared from then on. start() relies on getting the same
    // object each time, as it tells the two programs apart by address.
    static m377kit::Asm a;
    static bool built = false;
    if (!built) te_sound_program(a), built = true;
    return a;
}
m377kit::Asm& halting_program() {
    static m377kit::Asm a;
    static bool built = false;
    if (!built) a.org(kTeSndReset).mode(true, true).jmp(0xC300), built = true;
    return a;
}

// The name must equal the sound_rom of the descriptor that is used with this directory, as the
// board looks the file up by it.
std::string rom_dir(m377kit::Asm& prog, const char* name) {
    std::string dir = make_dir();
    write_file(dir + "/" + name, te_sound_rom(prog));
    std::vector<uint8_t> wave(0x40000);
    for (uint32_t i = 0; i < wave.size(); i++) wave[i] = te_wave_byte(i);
    write_file(dir + "/wave.bin", wave);
    return dir;
}

EbGameDescriptor sound_desc(const char* rom, bool skip) {
    EbGameDescriptor d = eb_fixture_desc;
    d.sound_rom = rom;
    d.wave_roms[0] = "wave.bin";
    d.wave_size = 0x1000000;
    d.input_mask = 0xFFFF;
    d.idle_skip = skip ? &eb_m377_idle_bw : nullptr;
    return d;
}
const EbGameDescriptor kTe = sound_desc("te_snd.bin", true);
// Differs from kTe only in the missing idle loop, so two runs of the same program can be compared
// with and without the skip.
const EbGameDescriptor kTeNoSkip = sound_desc("te_snd.bin", false);
const EbGameDescriptor kHalt = sound_desc("halt_snd.bin", true);
const EbGameDescriptor kC12b = [] {
    EbGameDescriptor d = sound_desc("te_snd.bin", true);
    d.idle_skip = &eb_m377_idle_c12b;  // jm's, yv's and wk's driver
    return d;
}();
const EbGameDescriptor kMasked = [] {
    EbGameDescriptor d = sound_desc("te_snd.bin", true);
    d.input_mask = 0x7FFF;
    return d;
}();
const EbGameDescriptor kTrackball = [] {
    EbGameDescriptor d = sound_desc("te_snd.bin", true);
    d.trackball = 1;
    return d;
}();
// Names pair 3 but not pair 2 and halves its gain, which shows up as the factor 0.5 in the mix
// checks.
const EbGameDescriptor kPair3 = [] {
    EbGameDescriptor d = sound_desc("te_snd.bin", true);
    d.out3_name = "Seat speakers";
    d.out3_gain = 0.5f;
    return d;
}();

std::string g_saved_key;
int g_saved_value;
bool save_int(const char* key, int v) {
    g_saved_key = key;
    g_saved_value = v;
    return true;
}
// Only the front level has a stored value; for other keys the caller's default comes back.
int load_int(const char* key, int dflt) { return std::string(key) == "mix_front" ? 150 : dflt; }

class EbSound : public testing::Test {
protected:
    // Puts the board into a fresh state with the CPU still held. The descriptor and the table have
    // to be in place before eb_snd_init, and the reset at the top allows a second start within one
    // test. The ROM directories are static, so their files are written once per run of the
    // program.
    void start(const EbGameDescriptor* d, m377kit::Asm& prog = te_program()) {
        eb_fixture_setup(d);
        eb_snd_reset_for_tests();
        static std::string te_dir = rom_dir(te_program(), "te_snd.bin");
        static std::string halt_dir = rom_dir(halting_program(), "halt_snd.bin");
        table_ = prog.table();
        ASSERT_TRUE(snd_xlat_install(&table_));
        testing::internal::CaptureStdout();
        ASSERT_TRUE(eb_snd_init(&prog == &te_program() ? te_dir.c_str() : halt_dir.c_str()));
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        // The board is reset before the table goes, because table_ dies with the fixture and must
        // not stay installed.
        eb_snd_reset_for_tests();
        snd_xlat_install(nullptr);
    }
    static void release() {
        testing::internal::CaptureStdout();
        eb_snd_syscon_write(1);
        testing::internal::GetCapturedStdout();
    }
    static void slices(int n) {
        for (int i = 0; i < n; i++) eb_snd_slice();
    }
    SndXlatTable table_{};
};

}  // namespace

TEST_F(EbSound, ResetLineIgnoresARepeatAndRestartsOnAnyOtherValue) {
    start(&kTe);
    EXPECT_FALSE(eb_snd_running());
    testing::internal::CaptureStdout();
    eb_snd_syscon_write(1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[SND] sound CPU out of reset at board cycle 0, PC=C000"),
              std::string::npos);
    slices(32);
    const uint64_t cycles = eb_snd_cpu()->cycles;
    EXPECT_GT(cycles, 30000u);
    eb_snd_syscon_write(1);  // already running
    EXPECT_EQ(eb_snd_cpu()->cycles, cycles);
    release();
    testing::internal::CaptureStdout();
    eb_snd_syscon_write(2);
    // Any value other than 0 or 1 restarts a running CPU: the cycle count begins again near zero
    // and the PC is back at the reset address.
    testing::internal::GetCapturedStdout();
    EXPECT_LT(eb_snd_cpu()->cycles, 100u);
    EXPECT_EQ(eb_snd_cpu()->PC, kTeSndReset);
    eb_snd_syscon_write(0);
    EXPECT_FALSE(eb_snd_running());
    const uint64_t held = eb_snd_cpu()->cycles;
    slices(16);
    EXPECT_EQ(eb_snd_cpu()->cycles, held);
    // The 32 slices before and the 16 while held all count. A slice is 17093.446 cycles and the
    // fraction is kept: 48 slices give 820485, while 48 x 17093 would give only 820464.
    EXPECT_EQ(eb_snd_board_cycles(), 48ull * 16384000000ull / 958496ull);  // the clock goes on
}

TEST_F(EbSound, LineGridFromThePhaseAtReset) {
    start(&kTe);
    eb_snd_set_board_cycles_for_tests(1000000);
    release();
    EXPECT_EQ(eb_snd_line_origin(), 128984);
    EXPECT_EQ(eb_snd_next_line(), 6u);
    EXPECT_EQ(eb_snd_line_event_time(6), 1074495);
    // Ticks alternate 240 and 285 lines apart.
    const double line = 16384000.0 / 31450.65;
    EXPECT_NEAR((double)(eb_snd_line_event_time(7) - eb_snd_line_event_time(6)), 240 * line, 1.0);
    EXPECT_NEAR((double)(eb_snd_line_event_time(8) - eb_snd_line_event_time(7)), 285 * line, 1.0);
}

TEST_F(EbSound, PortsShowInputsAndLatchOutputs) {
    // Set only around start(), so the mask must be taken over while the board starts.
    setenv("KVRA_INPUTS_CLEAR", "0200", 1);
    start(&kMasked);
    unsetenv("KVRA_INPUTS_CLEAR");
    M377State* cpu = eb_snd_cpu();
    eb_snd_set_inputs(0x0301, 512, 0, 0);  // buttons 0, 8, 9 pressed
    cpu->sfr[0x0D] = 0x00;
    // Bit 3 of port 0x0A chooses which input byte port 0x0B shows: set for the low one, clear for
    // the high one. A pressed button reads as 0, so button 0 alone gives 0xFE.
    eb_snd_port_write(nullptr, 0x0A, 0x08);
    EXPECT_EQ(eb_snd_port_read(nullptr, 0x0B, 0x00), 0xFE);  // low byte
    eb_snd_port_write(nullptr, 0x0A, 0x00);
    // High byte: bit 8 pressed, bit 9 cleared by the switch, bit 15 outside the mask.
    EXPECT_EQ(eb_snd_port_read(nullptr, 0x0B, 0x00), 0x7C);
    cpu->sfr[0x0D] = 0x0F;  // output pins give the port's own value
    // Direction bits set to 1 are outputs. The low four pins return the 5 that was passed in and
    // the high four still show the 7 of the input byte.
    EXPECT_EQ(eb_snd_port_read(nullptr, 0x0B, 0x05), 0x75);
    cpu->sfr[0x0C] = 0xF0;  // P4: input pins read back the last write
    eb_snd_port_write(nullptr, 0x0A, 0x03);
    EXPECT_EQ(eb_snd_port_read(nullptr, 0x0A, 0xA0), 0xA3);
    cpu->sfr[0x10] = 0x0F;
    // The input pins of this port read as 0, so only the four output bits of 0xFF remain.
    EXPECT_EQ(eb_snd_port_read(nullptr, 0x0E, 0xFF), 0x0F);

    // Bits 5 and 6 of port 0x0A each latch port 0x0B on their rising edge, bit 5 into the low
    // output byte and bit 6 into the high one. Both rise here, so 0x5A lands in both.
    eb_snd_port_write(nullptr, 0x0A, 0x00);
    eb_snd_port_write(nullptr, 0x0B, 0x5A);
    eb_snd_port_write(nullptr, 0x0A, 0x60);
    EXPECT_EQ(eb_snd_outputs(), 0x5A5Au);
    eb_snd_port_write(nullptr, 0x0B, 0x33);
    eb_snd_port_write(nullptr, 0x0A, 0x60);  // no rising bit
    EXPECT_EQ(eb_snd_outputs(), 0x5A5Au);
    eb_snd_port_write(nullptr, 0x0A, 0x40);
    eb_snd_port_write(nullptr, 0x0A, 0x60);  // bit 5 rises alone
    EXPECT_EQ(eb_snd_outputs(), 0x5A33u);
    EXPECT_EQ(cpu->analog_result[0], 512);
}

// The low two bits of the index choose the latch and the next three end up above the six data
// bits: index 0x0C with data 0x12 gives 0x0C0 + 0x12 = 0x0D2. Latch bit 6 enables the output, bit
// 7 forces 0 dB whatever the data, and bit 8 gives a fixed -32 dB, a factor of 0.0251.
TEST_F(EbSound, Mb87078GainsAndTheMixMatrix) {
    start(&kPair3);
    struct Case {
        uint8_t index, data;
        uint16_t latch;
        float gain;  // of channel 3 (latch 0), divided by the front's 1.0
    } cases[] = {
        {0x04, 0x3F, 0x07F, 1.0f},
        {0x04, 0x00, 0x040, (float)std::pow(10.0, -31.5 / 20)},
        {0x0C, 0x12, 0x0D2, 1.0f},
        {0x14, 0x3F, 0x17F, 0.025118863f},
        {0x00, 0x3F, 0x03F, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        eb_snd_mem_write(nullptr, 0x308002, c.index);
        eb_snd_mem_write(nullptr, 0x308000, c.data);
        EXPECT_EQ(eb_snd_mb_latch(0), c.latch);
        EXPECT_NEAR(eb_snd_mix_matrix()[3], c.gain * 0.5f, 1e-6);
        EXPECT_EQ(eb_snd_mix_matrix()[3], eb_snd_mix_matrix()[7]);
    }
    eb_snd_mem_write(nullptr, 0x308002, 0x06);  // latch 2, enable
    // Data counts up in half decibels to 0 dB at 0x3F, so 0x20 is (63 - 32) x 0.5 = 15.5 dB down,
    // and data 0 is 31.5 dB down.
    eb_snd_mem_write(nullptr, 0x308000, 0x20);  // -15.5 dB
    EXPECT_EQ(eb_snd_mb_latch(2), 0x060);
    const float* m = eb_snd_mix_matrix();
    EXPECT_FLOAT_EQ(m[0], 1.0f);
    EXPECT_NEAR(m[5], std::pow(10.0, -15.5 / 20), 1e-6);
    EXPECT_EQ(m[1], 0.0f);
    EXPECT_EQ(m[2], 0.0f);  // no pair 2 named
    EXPECT_EQ(m[4], 0.0f);
}

// Without a named pair there is nothing to adjust and the count is 0; one named pair adds its own
// item and the front's. Item 1 is pair 3 here because pair 2 has no name and is left out.
TEST_F(EbSound, AudioItemsFollowTheNamedPairs) {
    start(&kTe);
    EXPECT_EQ(eb_snd_output_count(), 0);
    start(&kPair3);
    const EbSndServices services{load_int, save_int, nullptr, nullptr};
    eb_snd_set_services(&services);
    EXPECT_EQ(eb_snd_output_count(), 2);
    EXPECT_STREQ(eb_snd_output_label(0), "Front speakers");
    EXPECT_STREQ(eb_snd_output_label(1), "Seat speakers");
    EXPECT_STREQ(eb_snd_output_label(2), "");
    // Levels are percentages with a ceiling of 200, and the limited value is what gets saved. An
    // index outside the list changes and saves nothing and reads as level 0.
    eb_snd_set_output_level(1, 250);
    EXPECT_EQ(g_saved_key, "mix_out3");
    EXPECT_EQ(g_saved_value, 200);
    EXPECT_EQ(eb_snd_output_level(1), 200);
    EXPECT_NEAR(eb_snd_mix_matrix()[3], 1.0f * 0.5f * 2.0f, 1e-6);
    g_saved_key.clear();
    eb_snd_set_output_level(5, 50);
    EXPECT_TRUE(g_saved_key.empty());
    EXPECT_EQ(eb_snd_output_level(5), 0);
    eb_snd_load_mix();
    EXPECT_EQ(eb_snd_output_level(0), 150);
    // The 200 set above is replaced by the default of 100, because load_int has no stored value
    // for this pair.
    EXPECT_EQ(eb_snd_output_level(1), 100);
    EXPECT_NEAR(eb_snd_mix_matrix()[0], 1.5f, 1e-6);
}

// At most 127 counts go out in one window, so 300 leaves 173, then 46, then 0. The speed is the
// share of 127 that was used: a full window pulses at 20 + 1250 = 1270 Hz, a period of 12901
// cycles, and the last one with 46 counts at about 473 Hz.
TEST_F(EbSound, TrackballCountsCarryOverTwentyMillisecondWindows) {
    start(&kTrackball);
    eb_snd_trackball_set_direct(1);
    eb_snd_trackball_add(300, 0);
    const int32_t want_residual[3] = {173, 46, 0};
    const double want_speed[3] = {1.0, 1.0, 46.0 / 127};
    for (int w = 0; w < 3; w++) {
        SCOPED_TRACE(w);
        // 327680 cycles are 20 ms at 16384000 Hz, so each step falls exactly on the start of the
        // next window.
        eb_snd_set_board_cycles_for_tests((uint64_t)w * 327680);
        eb_snd_trackball_step();
        EXPECT_EQ(eb_snd_trackball_residual(0), want_residual[w]);
        EXPECT_EQ(eb_snd_trackball_period(1), (uint64_t)(0.5 + 16384000.0 / (20 + 1250 * want_speed[w])));
        EXPECT_EQ(eb_snd_trackball_period(0), 0u);  // counter 1 did not move
    }
    uint16_t x, y;
    eb_snd_trackball_get(&x, &y);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 0);
}

// The halt leaves the CPU in the held state, so the later write of 1 counts as a release and not
// as a repeat. The MCU then starts again from its reset address, meets the same jump and reports a
// second halt.
TEST_F(EbSound, HaltReportsOnceAndAResetRestartsTheMcu) {
    start(&kHalt, halting_program());
    release();
    testing::internal::CaptureStdout();
    slices(16);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[SND] cannot execute at 00C300 (op 0xFFFF) -- sound halted"), std::string::npos) << out;
    EXPECT_TRUE(eb_snd_halted());
    EXPECT_FALSE(eb_snd_running());
    const uint64_t rendered = eb_snd_samples_rendered();
    slices(16);
    EXPECT_GT(eb_snd_samples_rendered(), rendered);  // the PCM output keeps going
    testing::internal::CaptureStdout();
    eb_snd_syscon_write(0);  // already held: nothing
    eb_snd_syscon_write(1);
    slices(16);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("out of reset"), std::string::npos);
    EXPECT_NE(out.find("-- sound halted"), std::string::npos);  // the same program halts again
}

TEST_F(EbSound, TestGameProgramReadsInputsAndPlaysTheTone) {
    start(&kTe);
    release();
    eb_snd_set_inputs(0x0001, 512, 0, 0);
    slices(32);
    EXPECT_EQ(eb_snd_outputs(), 0x0003u);  // the coin's first frames: lamp and recoil
    // Sound RAM keeps the two bytes of each 16-bit word swapped, so a CPU address is turned into
    // an index by subtracting 0x4000 and flipping bit 0. The values are the inputs as the program
    // read them, with button 0 low.
    EXPECT_EQ(eb_board_mem()->sound_ram[(0xBD00 - 0x4000) ^ 1], 0xFE);
    EXPECT_EQ(eb_board_mem()->sound_ram[(0xBD01 - 0x4000) ^ 1], 0xFF);
    EXPECT_EQ(eb_snd_cpu()->irq_count, 2u + 4);  // the reset's pair, then lines 240 and 480 twice
    // One sample per 192 board cycles: 32 slices are 546990 cycles and give 2848 samples.
    EXPECT_EQ(eb_snd_samples_rendered(), eb_snd_board_cycles() / 192);
    slices(16 * kTeSndHoldFrames);
    EXPECT_EQ(eb_snd_outputs(), 0x0002u);  // held: the recoil bit alone
    eb_snd_set_inputs(0x0000, 512, 0, 0);
    slices(16);
    EXPECT_EQ(eb_snd_outputs(), 0x0000u);
    char text[256];
    eb_snd_status(text, sizeof text);
    // The last digit of the PC is left out, since the program may stop at either instruction of
    // its wait loop.
    EXPECT_NE(std::string(text).find("snd: run 1 fault 0 pc 00C12"), std::string::npos) << text;
}

TEST_F(EbSound, IdleSkipLeavesTheInterruptCyclesUnchanged) {
    // The handlers' PCM writes are logged with their sound time: the same log with and
    // without the skip means every interrupt was taken at the same cycle.
    std::string logs[2];
    uint64_t irqs[2];
    const std::string dir = make_dir();
    for (int skip = 0; skip < 2; skip++) {
        const std::string path = dir + (skip ? "/skip.log" : "/plain.log");
        // The log path is needed only while the board starts, and each run gets its own file.
        setenv("FX_VEXALOG", path.c_str(), 1);
        start(skip ? &kTe : &kTeNoSkip);
        unsetenv("FX_VEXALOG");
        release();
        for (int i = 0; i < 16 * 120; i++) {
            // The inputs change at each frame, so the handlers have new values to work on
            // throughout the run.
            if (i % 16 == 0) eb_snd_set_inputs((uint16_t)(i / 16), 512, 0, 0);
            eb_snd_slice();
        }
        irqs[skip] = eb_snd_cpu()->irq_count;
        // The log has to be closed before it is read back, or buffered lines could be missing from
        // the text.
        eb_snd_close_dumps();
        FILE* f = fopen(path.c_str(), "r");
        ASSERT_NE(f, nullptr);
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) logs[skip].append(buf, n);
        fclose(f);
    }
    // Two interrupts from the reset and two in each of the 120 frames.
    EXPECT_EQ(irqs[0], 2u + 240);
    EXPECT_EQ(irqs[1], irqs[0]);
    // Two empty logs would also be equal, so a minimum of 20 characters per interrupt makes sure
    // that there is something to compare.
    EXPECT_GT(logs[0].size(), 240u * 20);
    EXPECT_TRUE(logs[0] == logs[1]);
}

// ---- The run loop and idle skip on a bare MCU ----

namespace {
// A bare MCU in a loop of one load and a branch back to it, with M set, X clear, the clock at 1000
// and timer 0 due at 2000. The newest object owns the installed table and the destructor of any of
// them removes it, so a reference MCU must be gone before the one under test is built.
struct Mcu {
    m377kit::FlatBus bus;
    m377kit::Asm a;
    SndXlatTable table;
    M377State s;
    explicit Mcu(uint16_t head = 0xC128) {
        a.org(head).mode(true, false).lda_dir(0x90).beq(head);
        a.load([&](uint32_t at, uint8_t b) { bus.mem[at] = b; });
        table = a.table();
        snd_xlat_install(&table);
        bus.attach(&s);
        s.PC = head;
        s.PS = 0x20;
        s.S = 0x1FF;
        s.cycles = 1000;
        s.timer_running = 1;
        s.timer_due[0] = 2000;
    }
    ~Mcu() { snd_xlat_install(nullptr); }
};
}  // namespace

TEST(EbM377, IdleSkipJumpsWholeTurnsBeforeTheNextEvent) {
    eb_fixture_setup(&kTe);
    uint64_t turn;
    {
        Mcu ref;
        // A target one cycle ahead runs exactly one instruction, so two calls make one turn of the
        // loop and measure its length.
        eb_m377_run_until(&ref.s, ref.s.cycles + 1);
        eb_m377_run_until(&ref.s, ref.s.cycles + 1);
        turn = ref.s.cycles - 1000;
        ASSERT_EQ(ref.s.PC, 0xC128);
    }
    Mcu m;
    const uint64_t skipped = eb_m377_idle_skip(&m.s, 1000000);
    // One turn measured from 1000, then whole turns up to two or three before the timer
    // event at 2000 (an 8-cycle turn lands at 1008 + (992 / 8 - 2) x 8 = 1984).
    const uint64_t f = 1000 + turn;
    EXPECT_EQ(m.s.cycles, f + ((2000 - f) / turn - 2) * turn) << turn;
    EXPECT_EQ(skipped, m.s.cycles - 1000);
    EXPECT_EQ(m.s.PC, 0xC128);
    EXPECT_GE(2000 - m.s.cycles, 2 * turn);
    EXPECT_LT(2000 - m.s.cycles, 3 * turn);
    // The target limits the skip the same way.
    Mcu t;
    // With the timer off only the target of 1500 limits the skip. For an 8-cycle turn that is 1008
    // + (492 / 8 - 2) x 8 = 1480, which leaves 20 cycles to be run normally.
    t.s.timer_running = 0;
    eb_m377_idle_skip(&t.s, 1500);
    EXPECT_EQ(t.s.cycles, f + ((1500 - f) / turn - 2) * turn);
}

// Each case spoils one condition of an otherwise skippable MCU, so the refusal has a single cause.
// At cycle 1905 the timer is 95 cycles away, just under the limit, and 0x37D is 893. A refusal
// returns 0 and must leave the cycle count alone.
TEST(EbM377, IdleSkipRefusals) {
    eb_fixture_setup(&kTe);
    struct Case {
        const char* what;
        void (*set)(M377State*);
    } cases[] = {
        {"M = 0", [](M377State* s) { s->PS = 0x00; }},
        {"pending", [](M377State* s) { s->pending = 1; }},
        {"within 96", [](M377State* s) { s->cycles = 1905; }},
        {"S above 892", [](M377State* s) { s->S = 0x37D; }},
        {"not in the loop", [](M377State* s) { s->PC = 0xC100; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mcu m;
        c.set(&m.s);
        const uint64_t at = m.s.cycles;
        EXPECT_EQ(eb_m377_idle_skip(&m.s, 1000000), 0u);
        EXPECT_EQ(m.s.cycles, at);
    }
    {
        Mcu m;
        m.s.S = 0x37C;  // S + 3 = 0x37F still fits
        EXPECT_GT(eb_m377_idle_skip(&m.s, 1000000), 0u);
    }
    // The MCU is a valid candidate again, so only the missing idle loop in the descriptor can
    // cause this refusal.
    eb_fixture_setup(&kTeNoSkip);
    Mcu m;
    EXPECT_EQ(eb_m377_idle_skip(&m.s, 1000000), 0u);  // no loop in the descriptor
}

// jm's, yv's and wk's driver loop at 0xC12B / 0xC12D: the same formula, from either of
// its two instructions, and the same refusals; bw's loop address is not theirs.
TEST(EbM377, IdleSkipAtTheSharedC12bLoop) {
    eb_fixture_setup(&kC12b);
    uint64_t turn;
    {
        Mcu ref(0xC12B);
        eb_m377_run_until(&ref.s, ref.s.cycles + 1);
        eb_m377_run_until(&ref.s, ref.s.cycles + 1);
        turn = ref.s.cycles - 1000;
        ASSERT_EQ(ref.s.PC, 0xC12B);
    }
    Mcu m(0xC12B);
    const uint64_t f = 1000 + turn;
    // The function returns the cycles it advanced, not the position reached, hence the 1000 taken
    // off the expected position.
    EXPECT_EQ(eb_m377_idle_skip(&m.s, 1000000), f + ((2000 - f) / turn - 2) * turn - 1000);
    EXPECT_EQ(m.s.PC, 0xC12B);
    {
        Mcu second(0xC12B);
        second.s.PC = 0xC12D;  // one instruction first (Z set: the branch back), then a turn
        // 0x22 is M with Z. Z must be set by hand because the load that would set it is not run
        // before the branch.
        second.s.PS = 0x22;
        EXPECT_GT(eb_m377_idle_skip(&second.s, 1000000), 0u);
        EXPECT_EQ(second.s.PC, 0xC12B);
        EXPECT_GE(2000 - second.s.cycles, 2 * turn);
        EXPECT_LT(2000 - second.s.cycles, 3 * turn);
    }
    // 0xC12C in the last case lies inside the two-byte load, so being between the loop's two
    // addresses is not enough.
    struct Case {
        const char* what;
        void (*set)(M377State*);
    } cases[] = {
        {"M = 0", [](M377State* s) { s->PS = 0x00; }},
        {"X = 1", [](M377State* s) { s->PS = 0x30; }},
        {"pending", [](M377State* s) { s->pending = 1; }},
        {"waiting", [](M377State* s) { s->wait = 1; }},
        {"bank 1", [](M377State* s) { s->PG = 1; }},
        {"within 96", [](M377State* s) { s->cycles = 1905; }},
        {"S above 892", [](M377State* s) { s->S = 0x37D; }},
        {"not in the loop", [](M377State* s) { s->PC = 0xC12C; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mcu r(0xC12B);
        c.set(&r.s);
        const uint64_t at = r.s.cycles;
        EXPECT_EQ(eb_m377_idle_skip(&r.s, 1000000), 0u);
        EXPECT_EQ(r.s.cycles, at);
    }
    // The same two instructions are in memory here, which shows that the skip goes by the
    // configured address and not only by what the code looks like.
    Mcu bw;  // bw's loop at 0xC128 under the shared config
    EXPECT_EQ(eb_m377_idle_skip(&bw.s, 1000000), 0u);
}

// No timer runs, so nothing lies between the waiting MCU and its target and it lands on 5000
// exactly. Once it executes again, whole instructions may carry it past 5100, so only a lower
// bound is checked.
TEST(EbM377, WaitingMcuReachesTheTargetAtOnce) {
    Mcu m;
    m.s.timer_running = 0;
    m.s.wait = 1;
    eb_m377_run_until(&m.s, 5000);
    EXPECT_EQ(m.s.cycles, 5000u);
    m.s.wait = 0;
    eb_m377_run(&m.s, 100);
    EXPECT_GE(m.s.cycles, 5100u);
}
