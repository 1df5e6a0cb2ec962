// M37702 peripherals: reset, timers, A/D converter, interrupt choice and entry, UART
// control merge, register hooks, event counters and the stray-write report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/kit/m377_kit.h"

using namespace m377kit;

namespace {

// SetUp runs before each test and attaches the bus before the reset, because the reset takes PC
// from the vector at 0xFFFE. The bytes 0x34, 0x12 are low byte first, so PC starts at 0x1234.
struct Periph : ::testing::Test {
    FlatBus bus;
    M377State s;
    void SetUp() override {
        bus.attach(&s);
        bus.poke(0xFFFE, {0x34, 0x12});
        m377_reset(&s);
    }
    // Loads a timer without starting it; a test starts timer i by writing bit i to register 0x40.
    // Each timer has a 16-bit register pair from 0x46 and a mode byte from 0x56, so timer 3 uses
    // 0x4C, 0x4D and 0x59.
    void set_timer(int i, uint16_t reload, uint8_t mode) {
        m377_sfr_write(&s, (uint8_t)(0x46 + 2 * i), (uint8_t)reload);
        m377_sfr_write(&s, (uint8_t)(0x47 + 2 * i), (uint8_t)(reload >> 8));
        m377_sfr_write(&s, (uint8_t)(0x56 + i), mode);
    }
};

TEST_F(Periph, ResetState) {
    // Dirty both the fields that reset must clear and the two it must keep, so neither group
    // passes just by holding its initial value.
    s.A = 5; s.DT = 3; s.analog_in[2] = 0x155; s.stray_armed = 1; s.halted = 1; s.pending = 7;
    s.sfr[0x40] = 0xFF;
    m377_reset(&s);
    EXPECT_EQ(s.PC, 0x1234);
    EXPECT_EQ(s.S, 0x01FF);
    EXPECT_EQ(s.PS, 0x0034);
    // SetUp has already reset once, so 2 here rather than 4 shows that reset sets the cycle count
    // and does not add to it.
    EXPECT_EQ(s.cycles, 2u);
    EXPECT_EQ(s.sfr[0x34], 0x08);
    EXPECT_EQ(s.sfr[0x35], 0x02);
    EXPECT_EQ(s.sfr[0x3C], 0x08);
    EXPECT_EQ(s.sfr[0x3D], 0x02);
    EXPECT_EQ(s.sfr[0x40], 0x00);
    EXPECT_EQ(s.A, 0);
    EXPECT_EQ(s.DT, 0);
    EXPECT_EQ(s.halted, 0);
    EXPECT_EQ(s.pending, 0u);
    // Kept across reset.
    EXPECT_EQ(s.analog_in[2], 0x155);
    EXPECT_EQ(s.stray_armed, 1);
}

TEST_F(Periph, TimerPeriodsAndMissedPeriods) {
    set_timer(0, 99, 0x40);  // prescaler field 1: 16 cycles a count
    s.cycles = 1000;
    m377_sfr_write(&s, 0x40, 0x01);
    // A period is (reload + 1) counts: 100 * 16 = 1600 cycles, so a start at 1000 is due at 2600.
    EXPECT_EQ(s.timer_due[0], 2600u);
    EXPECT_EQ(m377_next_event(&s), 2600u);
    // Starting again while running does not move the due time.
    s.cycles = 1500;
    m377_sfr_write(&s, 0x40, 0x01);
    EXPECT_EQ(s.timer_due[0], 2600u);
    s.PS |= M377_I;
    s.wait = 1;
    // At 5000 the due times 2600 and 4200 have both passed. They merge into one pending bit, and
    // the next due time stays on the original grid at 5800 instead of becoming 5000 + 1600 = 6600.
    s.cycles = 5000;
    m377_check_irqs(&s);
    EXPECT_EQ(s.pending, 1u << 5);
    EXPECT_EQ(s.timer_due[0], 5800u);
    EXPECT_EQ(s.wait, 0);
    EXPECT_EQ(s.irq_count, 0u);  // I set: nothing taken
    // Stopping clears running and the event.
    m377_sfr_write(&s, 0x40, 0x00);
    EXPECT_EQ(s.timer_running, 0);
    // All ones means that no event is scheduled.
    EXPECT_EQ(m377_next_event(&s), ~0ull);
}

TEST_F(Periph, TimerStartConditions) {
    // The expected period is (reload + 1) * prescaler, for example (3 + 1) * 64 = 256. The first
    // row would give a period of 2 cycles and must not start; the third gives 4 and does.
    const struct {
        const char* name;
        uint16_t reload;
        uint8_t mode;
        bool runs;
        uint64_t period;
    } cases[] = {
        {"reload 0, prescaler 2", 0, 0x00, false, 0},
        {"reload 0, prescaler 16", 0, 0x40, true, 16},
        {"reload 1, prescaler 2", 1, 0x00, true, 4},
        {"prescaler 64", 3, 0x80, true, 256},
        {"prescaler 512", 0, 0xC0, true, 512},
        {"event counter mode", 5, 0x01, false, 0},
        {"one-shot mode", 5, 0x02, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset drops the running bit left by the previous case. Without it the next start would
        // count as a restart and keep the old due time.
        m377_reset(&s);
        set_timer(3, c.reload, c.mode);
        s.cycles = 100;
        m377_sfr_write(&s, 0x40, 0x08);
        EXPECT_EQ((s.timer_running & 0x08) != 0, c.runs);
        if (c.runs) {
            EXPECT_EQ(s.timer_due[3], 100 + c.period);
        }
    }
}

TEST_F(Periph, JitterIsAddedToTheFirstPeriod) {
    // The jitter is cached at the first timer start of the process: run in a fresh one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child process sets the variable before its first timer start and reports through its
    // exit code. The first due time is 100 + 16 + 7 = 123; the second is 123 + 16 = 139, so the
    // jitter is not added again.
    EXPECT_EXIT(
        {
            setenv("VANTOMIR_SNDTJITTER", "7", 1);
            set_timer(0, 0, 0x40);
            s.cycles = 100;
            m377_sfr_write(&s, 0x40, 0x01);
            uint64_t first = s.timer_due[0];
            s.cycles = first;
            m377_check_irqs(&s);
            exit(first == 123 && s.timer_due[0] == 139 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Periph, InterruptChoice) {
    const struct {
        const char* name;
        uint32_t pending;
        // Indexed by line number; entries left out of a row are zero, which means level 0.
        uint8_t levels[16];
        int ipl;
        int line;  // -1 none
    } cases[] = {
        {"equal levels: higher line", (1u << 13) | (1u << 12), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 3}, 0, 13},
        {"higher level wins", (1u << 5) | (1u << 14), {0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 2}, 0, 5},
        {"level 0 never taken", 1u << 7, {0}, 0, -1},
        {"not above IPL", 1u << 7, {0, 0, 0, 0, 0, 0, 0, 4}, 4, -1},
        {"above IPL", 1u << 7, {0, 0, 0, 0, 0, 0, 0, 5}, 4, 7},
        {"A/D line", 1u, {1}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m377_reset(&s);
        for (int l = 0; l < 16; l++) s.sfr[0x70 + l] = c.levels[l];
        s.PS = (uint16_t)(0x0020 | c.ipl << 8);
        s.pending = c.pending;
        m377_check_irqs(&s);
        if (c.line < 0) {
            EXPECT_EQ(s.irq_count, 0u);
            // A request that is refused stays pending, so it can still be taken once the IPL
            // drops.
            EXPECT_EQ(s.pending, c.pending);
        } else {
            EXPECT_EQ(s.irq_count, 1u);
            EXPECT_EQ(s.pending, c.pending & ~(1u << c.line));
            EXPECT_EQ(s.PC, bus.word(kM377LineVector[c.line]));
            // The IPL takes the level of the accepted line. Since a level must be above the IPL,
            // another request at the same level then has to wait.
            EXPECT_EQ((s.PS >> 8) & 7, c.levels[c.line]);
        }
    }
}

TEST_F(Periph, InterruptEntryPushesIntoRegistersBelow0x80) {
    bus.poke(0xFFE0, {0x00, 0xD0});  // timer B2 vector
    s.sfr[0x7C] = 3;                 // line 12 at level 3
    // Entry pushes five bytes: PG, PC high, PC low, PS high, PS low. Starting at 0x80, only the
    // first reaches bus memory and the other four land in registers 0x7F down to 0x7C.
    s.S = 0x0080;
    s.PG = 0x20;
    s.PC = 0x1234;
    s.PS = 0x0128 | M377_C;  // IPL 1, M, D, C
    s.pending = 1u << 12;
    s.cycles = 100;
    m377_check_irqs(&s);
    EXPECT_EQ(s.cycles, 107u);
    EXPECT_EQ(bus.mem[0x80], 0x20);  // PG through the board
    EXPECT_EQ(s.sfr[0x7F], 0x12);
    EXPECT_EQ(s.sfr[0x7E], 0x34);
    EXPECT_EQ(s.sfr[0x7D], 0x01);
    EXPECT_EQ(s.sfr[0x7C], 0x29);  // PS low byte overwrites the line's own level register
    EXPECT_EQ(s.S, 0x007B);
    EXPECT_EQ(s.PG, 0);
    EXPECT_EQ(s.PC, 0xD000);
    // The level has to be read before the push: register 0x7C ends as 0x29, whose low three bits
    // are 1, yet the new IPL is 3. The low byte goes from 0x29 to 0x25 as D (0x08) is cleared and
    // I (0x04) is set.
    EXPECT_EQ(s.PS, 0x0325);  // D cleared, I set, IPL 3
    EXPECT_EQ(s.irq_count, 1u);
}

TEST_F(Periph, RaiseCodesMapToLines) {
    const struct {
        int code, line;
    } cases[] = {{-10, 0}, {-4, 1}, {-2, 2}, {-8, 3}, {-6, 4}, {14, 5}, {12, 6}, {10, 7},
                 {8, 8},   {6, 9},  {4, 10}, {2, 11}, {0, 12}, {20, 13}, {18, 14}, {16, 15}};
    for (const auto& c : cases) {
        s.pending = 0;
        s.PS |= M377_I;
        s.wait = 1;
        m377_raise_irq(&s, c.code);
        EXPECT_EQ(s.pending, 1u << c.line) << c.code;
        EXPECT_EQ(s.wait, 0);
        EXPECT_EQ((int)kM377LineVector[c.line] - 0xFFE0, c.code);
    }
    s.pending = 0;
    s.wait = 1;
    // Code 3 matches no line, so nothing becomes pending, but the call still ends the wait.
    m377_raise_irq(&s, 3);
    EXPECT_EQ(s.pending, 0u);
    EXPECT_EQ(s.wait, 0);
}

TEST_F(Periph, AnalogSweepOneShot) {
    for (int i = 0; i < 8; i++) s.analog_in[i] = (uint16_t)(0x100 + i);
    s.PS |= M377_I;
    m377_sfr_write(&s, 0x1F, 0x01);  // sweep ends after channel 3
    s.cycles = 1000;
    m377_sfr_write(&s, 0x1E, 0x50);  // start, sweep, channel 0, one-shot
    EXPECT_EQ(s.analog_due, 1456u);
    // Writing start again while it runs changes nothing.
    m377_sfr_write(&s, 0x1E, 0x50);
    EXPECT_EQ(s.analog_due, 1456u);
    uint64_t times[4];
    for (int ch = 0; ch < 4; ch++) {
        // Save the due time before the check, because finishing a conversion moves analog_due on
        // to the next channel. Setting the clock to exactly that time completes one channel per
        // pass.
        times[ch] = s.analog_due;
        s.cycles = s.analog_due;
        m377_check_irqs(&s);
        EXPECT_EQ(s.analog_result[ch], 0x100 + ch);
    }
    EXPECT_EQ(times[1] - times[0], 456u);
    EXPECT_EQ(times[3] - times[2], 456u);
    EXPECT_EQ(s.pending, 1u);
    EXPECT_EQ(s.analog_due, 0u);
    EXPECT_EQ(s.sfr[0x1E] & 0x40, 0);
    // The low three bits hold the channel and are left one past the last one converted, here 3 + 1
    // = 4. Channel 4 itself was not converted: its input is 0x104 but its result is still 0.
    EXPECT_EQ(s.sfr[0x1E] & 7, 4);
    EXPECT_EQ(s.analog_result[4], 0);
    // The CPU reads results at 0x20-0x2F, low byte first.
    EXPECT_EQ(m377_read8(&s, 0x26), 0x03);
    EXPECT_EQ(m377_read8(&s, 0x27), 0x01);
}

TEST_F(Periph, AnalogSingleAndRepeatModes) {
    s.PS |= M377_I;
    s.analog_in[5] = 0x3FF;
    // Single channel, short conversion, one-shot: one result then the interrupt request.
    s.cycles = 10;
    // 0xC5 is 0x80 for the short conversion, 0x40 for start and channel 5. It takes 228 cycles,
    // half of the usual 456, so it is due at 10 + 228 = 238.
    m377_sfr_write(&s, 0x1E, 0xC5);
    EXPECT_EQ(s.analog_due, 238u);
    s.cycles = 238;
    m377_check_irqs(&s);
    EXPECT_EQ(s.analog_result[5], 0x3FF);
    EXPECT_EQ(s.pending, 1u);
    // Repeat: converts again and never requests.
    s.pending = 0;
    // 0x4D is start, 0x08 for repeat and channel 5. This start takes effect because the one-shot
    // conversion before it has finished; a start written during a conversion is ignored.
    m377_sfr_write(&s, 0x1E, 0x4D);
    s.cycles = s.analog_due;
    m377_check_irqs(&s);
    EXPECT_EQ(s.analog_due, s.cycles + 456);
    EXPECT_EQ(s.pending, 0u);
    // Clearing the start bit stops it.
    m377_sfr_write(&s, 0x1E, 0x0D);
    EXPECT_EQ(s.analog_due, 0u);
}

TEST_F(Periph, UartControlMerge) {
    // In these rows bits 0 and 2 come from the written value and bits 1 and 3 keep their old
    // state. The high four bits survive only if bit 2 is written as 1: 0xFA with 0x04 gives 0xFE,
    // but with 0x01 gives 0x0B.
    const struct {
        uint8_t old, v, expect;
    } cases[] = {
        {0x02, 0x05, 0x07}, {0xFA, 0x04, 0xFE}, {0xFA, 0x01, 0x0B},
        {0xFF, 0x00, 0x0A}, {0x00, 0xFF, 0x05}, {0xF0, 0xF4, 0xF4},
    };
    for (uint8_t reg : {0x35, 0x3D}) {
        for (const auto& c : cases) {
            // Store the old value directly, since going through m377_sfr_write would merge it too.
            s.sfr[reg] = c.old;
            m377_sfr_write(&s, reg, c.v);
            EXPECT_EQ(s.sfr[reg], c.expect) << std::hex << (int)reg << " " << (int)c.old << " " << (int)c.v;
        }
    }
}

// Logs reads in the same list as writes, marked with 0xFF00 to tell them apart. The returned value
// differs from the stored one, so a test can see that the hook's answer reaches the CPU. The
// pointer u must be the FlatBus, as it is cast unchecked.
uint8_t hook_read(void* u, uint8_t reg, uint8_t stored) {
    static_cast<FlatBus*>(u)->writes.push_back({0xFF00u | reg, stored});
    return (uint8_t)(0xA0 | reg);
}
void hook_write(void* u, uint8_t reg, uint8_t v) { static_cast<FlatBus*>(u)->writes.push_back({reg, v}); }

TEST_F(Periph, RegisterHooks) {
    s.sfr_read_hook = hook_read;
    s.sfr_write_hook = hook_write;
    m377_write8(&s, 0x0A, 0x11);
    m377_write8(&s, 0x32, 0x22);
    m377_write8(&s, 0x0C, 0x33);  // not hooked
    EXPECT_EQ(s.sfr[0x0A], 0x11);
    EXPECT_EQ(s.sfr[0x32], 0x22);
    ASSERT_EQ(bus.writes.size(), 2u);
    EXPECT_EQ(bus.writes[1], (std::pair<uint32_t, uint8_t>{0x32, 0x22}));
    EXPECT_EQ(m377_read8(&s, 0x0E), 0xAE);
    EXPECT_EQ(m377_read8(&s, 0x0C), 0x33);
    // Only the read of 0x0E added an entry; 0x0C bypasses the read hook as well and returns its
    // stored byte.
    EXPECT_EQ(bus.writes.size(), 3u);
}

TEST_F(Periph, EventCounters) {
    // With mode bit 0x10 set the input level gives the direction; otherwise the timer's bit in
    // register 0x44 does, such as 0x04 for timer 2.
    const struct {
        int timer;
        uint8_t mode, updown;
        int level;
        uint16_t start, expect;
    } cases[] = {
        {2, 0x01, 0x04, 0, 0x0010, 0x0011},  // up from register 0x44
        {2, 0x01, 0x00, 1, 0x0010, 0x000F},  // down
        {3, 0x11, 0x00, 1, 0xFFFF, 0x0000},  // up from the input, wraps
        {3, 0x11, 0xFF, 0, 0x0000, 0xFFFF},  // input low: down
        {6, 0x01, 0xFF, 1, 0x0005, 0x0004},  // timers B always count down
        {2, 0x00, 0x04, 0, 0x0010, 0x0010},  // timer mode: no count
    };
    for (const auto& c : cases) {
        m377_reset(&s);
        m377_sfr_write(&s, 0x44, c.updown);
        set_timer(c.timer, c.start, c.mode);
        m377_sfr_write(&s, 0x40, (uint8_t)(1u << c.timer));
        m377_timer_count(&s, c.timer, c.level);
        // The count is kept in the register pair that set_timer loaded, so timer 2 is read back
        // from 0x4A and 0x4B.
        EXPECT_EQ(s.sfr[0x46 + 2 * c.timer] | s.sfr[0x47 + 2 * c.timer] << 8, c.expect) << c.timer;
    }
    m377_timer_count(&s, 8, 1);  // out of range: nothing
}

TEST_F(Periph, StrayWriteReportOnceOutsideTheAllowedRanges) {
    s.stray_armed = 1;
    for (int i = 0; i < 64; i++) s.pc_history[i] = (uint16_t)(0x1000 + i);
    // The history is a ring of 64 entries and the report starts at this position. From 62 it
    // prints 103E and 103F, then wraps to 1000 and 1001.
    s.pc_history_pos = 62;
    s.PC = 0xC100;  // allowed range: no report
    testing::internal::CaptureStdout();
    m377_sfr_write(&s, 0x40, 0x00);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(s.stray_armed, 1);
    s.PC = 0xE000;
    s.A = 0x1111;
    // The report must be built before the store, because it shows the old value 0x99 beside the
    // new 07.
    s.sfr[0x52] = 0x99;
    testing::internal::CaptureStdout();
    m377_sfr_write(&s, 0x52, 0x07);
    m377_sfr_write(&s, 0x53, 0x07);
    std::string out = testing::internal::GetCapturedStdout();
    // A find result of 0 means the output begins with this text; whatever follows the fourth path
    // entry is not compared.
    EXPECT_EQ(out.find("[M377] STRAY peripheral write SFR[52]=07 (was 99) at pc=E000 A=1111 B=0000 X=0000 "
                       "Y=0000 DPR=0000 DT=00 ps=0034\n  path: 103E 103F 1000 1001"),
              0u)
        << out;
    // The first STRAY starts at offset 7, so searching from 10 finds only a second report.
    EXPECT_EQ(out.find("STRAY", 10), std::string::npos);  // once per arming
    // Reporting does not block the write: the new value is still stored.
    EXPECT_EQ(s.sfr[0x52], 0x07);
    EXPECT_EQ(s.stray_armed, 0);
}

}  // namespace
