// The H8 runtime and on-chip peripherals of both models, with hand-written programs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boards/mips/mb_h8_chip.h"
#include "tests/kit/h8_kit.h"

namespace {

struct Sent {
    int ch;
    uint8_t byte;
    int64_t at;
};
std::vector<Sent> g_sent;  // test aid: what the transmit callback saw
void on_tx(void*, int ch, uint8_t b, int64_t at) { g_sent.push_back({ch, b, at}); }

// Sleeps at 0x100; the handler at 0x200 returns from the interrupt.
void sleeper(MbH8Cpu* c) {
    while (c->budget > 0 && !c->asleep) switch (c->pc) {
            case 0x100: h8kit::sleep(c, 2, 0x102); break;
            case 0x102: h8kit::jump(c, 4, 0x100); break;
            case 0x200: h8kit::rte(c, 10); break;
            default: mb_h8_untranslated_stop(c); return;
        }
}

class H8Test : public ::testing::TestWithParam<MbH8Model> {
protected:
    h8kit::Board b;
    void SetUp() override {
        g_sent.clear();
        h8kit::init(&b, GetParam());
        b.cpu.pc = 0x100;
    }
    bool sub() const { return GetParam() == MB_H8_3002; }
    uint32_t R(uint8_t low) const { return sub() ? 0xFFFF00u + low : 0xFF00u + low; }
    int irq0() const { return sub() ? MB_H8_3002_IRQ0 : MB_H8_3334_IRQ0; }
    uint8_t iscr() const { return sub() ? MB_3002_ISCR : MB_3334_ISCR; }
    uint8_t ier() const { return sub() ? MB_3002_IER : MB_3334_IER; }
    uint8_t sci0() const { return sub() ? MB_SCI_BASE_3002[0] : MB_SCI_BASE_3334[0]; }
    void wr(uint8_t low, uint8_t v) { mb_h8_periph_write(&b.periph, R(low), v); }
    uint8_t rd(uint8_t low) { return mb_h8_periph_read(&b.periph, R(low)); }
};

// Entry cost, the stacked frame, the vector fetch and the wake-up, in both modes.
TEST_P(H8Test, InterruptEntryStacksFrameAndCosts) {
    b.cpu.er[7] = sub() ? 0xFFFF00 : 0xFF00;
    b.cpu.ccr = 0x05;
    b.cpu.pc = 0x0102;
    b.cpu.asleep = 1;
    h8kit::vector(&b, irq0() + 1, 0x200);
    wr(iscr(), 0x02);  // IRQ1 edge
    wr(ier(), 0x02);
    mb_h8_set_irq_pin(&b.periph, 1, 1);
    b.cpu.states = 1000;
    mb_h8_run(&b.cpu, &b.periph, 1001, sleeper);
    EXPECT_EQ(b.cpu.states, sub() ? 1014 : 1012);
    EXPECT_EQ(b.cpu.pc, 0x200u);
    EXPECT_EQ(b.cpu.asleep, 0);
    EXPECT_EQ(b.cpu.ccr, 0x85);
    EXPECT_EQ(b.cpu.irq_taken[irq0() + 1], 1u);
    if (sub()) {
        EXPECT_EQ(b.cpu.er[7], 0xFFFEFCu);
        EXPECT_EQ(b.mem[0xFFFEFC], 0x05);  // CCR, then PC 23-16
        EXPECT_EQ(b.mem[0xFFFEFD], 0x00);
        EXPECT_EQ(b.mem[0xFFFEFE], 0x01);
        EXPECT_EQ(b.mem[0xFFFEFF], 0x02);
    } else {
        EXPECT_EQ(b.cpu.er[7] & 0xFFFF, 0xFEFCu);
        EXPECT_EQ(b.mem[0xFEFE], 0x01);  // PC first, then CCR in both bytes
        EXPECT_EQ(b.mem[0xFEFF], 0x02);
        EXPECT_EQ(b.mem[0xFEFC], 0x05);
        EXPECT_EQ(b.mem[0xFEFD], 0x05);
    }
    // The edge request was taken: the handler returns and the CPU sleeps again.
    mb_h8_run(&b.cpu, &b.periph, 5000, sleeper);
    EXPECT_EQ(b.cpu.irq_taken[irq0() + 1], 1u);
    EXPECT_EQ(b.cpu.asleep, 1);
    EXPECT_EQ(b.cpu.states, 5000);
}

// Normal mode wraps the stack within 16 bits.
TEST(H8Stack, NormalModeWrapsStack) {
    h8kit::Board b;
    h8kit::init(&b, MB_H8_3334);
    b.cpu.er[7] = 0x12340002;
    b.cpu.pc = 0x0ABC;
    b.cpu.asleep = 1;
    h8kit::vector(&b, MB_H8_3334_IRQ0, 0x200);
    mb_h8_periph_write(&b.periph, 0xFF00 + MB_3334_IER, 1);
    mb_h8_set_irq_pin(&b.periph, 0, 1);  // level sense
    mb_h8_run(&b.cpu, &b.periph, 1, sleeper);
    EXPECT_EQ(b.cpu.er[7], 0x1234FFFEu);
    EXPECT_EQ(b.mem[0x0000], 0x0A);
    EXPECT_EQ(b.mem[0x0001], 0xBC);
}

// Edge sense keeps the request past the release; level sense follows the pin.
TEST_P(H8Test, EdgeAgainstLevelSense) {
    struct Case {
        uint8_t sense;
        std::vector<int> levels;
        bool pending;
    } cases[] = {
        {0x04, {1, 0}, true}, {0x04, {1}, true}, {0x00, {1, 0}, false}, {0x00, {1}, true}, {0x04, {}, false},
    };
    for (const Case& k : cases) {
        SetUp();
        wr(iscr(), k.sense);
        wr(ier(), 0x04);
        for (int l : k.levels) mb_h8_set_irq_pin(&b.periph, 2, l);
        bool p1;
        EXPECT_EQ(mb_h8_irq_pending(&b.periph, &p1), k.pending ? irq0() + 2 : -1) << (int)k.sense;
        if (k.pending) {
            mb_h8_irq_ack(&b.periph, irq0() + 2);
            bool level_held = !k.sense && !k.levels.empty() && k.levels.back();
            EXPECT_EQ(mb_h8_irq_pending(&b.periph, &p1), level_held ? irq0() + 2 : -1);
        }
    }
}

// 8N1 on the external clock with a zero bit period: ten bits of 147 states.
TEST_P(H8Test, SerialByteOnExternalClock) {
    b.periph.cb.sci_tx = on_tx;
    b.cpu.states = 100;
    uint8_t s = sci0();
    wr(s + MB_SCI_SMR, 0x00);
    wr(s + MB_SCI_SCR, MB_SCR_TE | MB_SCR_CKE1);
    wr(s + MB_SCI_TDR, 0x3C);
    wr(s + MB_SCI_SSR, (uint8_t)~MB_SSR_TDRE);
    EXPECT_EQ(rd(s + MB_SCI_SSR) & (MB_SSR_TDRE | MB_SSR_TEND), 0);
    int64_t start = 108;  // the next multiple of 9
    EXPECT_EQ(b.periph.sci[0].tx_end, start + 1470);
    EXPECT_EQ(mb_h8_periph_next_event(&b.periph), 1478);
    b.cpu.asleep = 1;
    mb_h8_run(&b.cpu, &b.periph, start + 1469, sleeper);
    EXPECT_EQ(rd(s + MB_SCI_SSR) & MB_SSR_TEND, 0);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].byte, 0x3C);
    EXPECT_EQ(g_sent[0].at, start + 1470 - 147 + 73);
    mb_h8_run(&b.cpu, &b.periph, start + 1470, sleeper);
    EXPECT_EQ(rd(s + MB_SCI_SSR) & (MB_SSR_TDRE | MB_SSR_TEND), MB_SSR_TDRE | MB_SSR_TEND);
}

// Internal clock: 32 x 4^cks x (BRR + 1) per bit, two stop bits and parity lengthen the frame.
TEST_P(H8Test, SerialFrameLengths) {
    struct Case {
        uint8_t smr, brr;
        int64_t frame;
    } cases[] = {{0x00, 0, 320}, {0x01, 1, 2560}, {0x28, 0, 384}, {0x40, 0, 288}, {0x80, 2, 96}};
    for (const Case& k : cases) {
        SetUp();
        uint8_t s = sci0();
        wr(s + MB_SCI_SMR, k.smr);
        wr(s + MB_SCI_BRR, k.brr);
        wr(s + MB_SCI_SCR, MB_SCR_TE);
        wr(s + MB_SCI_SSR, 0);
        EXPECT_EQ(b.periph.sci[0].tx_end, k.frame) << (int)k.smr;
    }
}

// The 257th byte is lost; the first 256 arrive in order at their times.
TEST_P(H8Test, ReceiveQueueHolds256) {
    uint8_t s = sci0();
    wr(s + MB_SCI_SCR, MB_SCR_RE);
    for (int i = 0; i < 257; i++) mb_h8_sci_rx_push(&b.periph, 0, (uint8_t)i, 10 + 10 * i);
    EXPECT_EQ(b.periph.sci[0].rxq.count, 256);
    EXPECT_EQ(mb_h8_periph_next_event(&b.periph), 10);
    for (int i = 0; i < 256; i++) {
        b.cpu.states = 10 + 10 * i;
        ASSERT_TRUE(rd(s + MB_SCI_SSR) & MB_SSR_RDRF) << i;
        ASSERT_EQ(rd(s + MB_SCI_RDR), (uint8_t)i);
        wr(s + MB_SCI_SSR, (uint8_t)~MB_SSR_RDRF);
    }
    b.cpu.states = 100000;
    EXPECT_FALSE(rd(s + MB_SCI_SSR) & MB_SSR_RDRF);
    EXPECT_EQ(rd(s + MB_SCI_SSR) & MB_SSR_ORER, 0);
}

// A clock-synchronous receive takes 8 bits, then the byte of the poll callback.
TEST_P(H8Test, SynchronousReceivePolls) {
    b.periph.cb.sci_rx_poll = [](void*, int ch) { return ch == 0 ? 0xA7 : -1; };
    uint8_t s = sci0();
    wr(s + MB_SCI_SMR, MB_SMR_SYNC);
    wr(s + MB_SCI_BRR, 0);
    wr(s + MB_SCI_SSR, 0);  // nothing to send: TE is off
    wr(s + MB_SCI_SCR, MB_SCR_RE);
    EXPECT_EQ(b.periph.sci[0].rx_end, 32);
    b.cpu.states = 31;
    EXPECT_FALSE(rd(s + MB_SCI_SSR) & MB_SSR_RDRF);
    b.cpu.states = 32;
    EXPECT_TRUE(rd(s + MB_SCI_SSR) & MB_SSR_RDRF);
    EXPECT_EQ(rd(s + MB_SCI_RDR), 0xA7);
    wr(s + MB_SCI_SCR, 0);  // clearing RE stops the next one
    EXPECT_EQ(b.periph.sci[0].rx_end, -1);
}

// A sleeping CPU with nothing due moves in chunks of at most 4096 up to the target.
TEST_P(H8Test, SleepingCpuReachesTarget) {
    b.cpu.asleep = 1;
    EXPECT_EQ(mb_h8_periph_next_event(&b.periph), 4096);
    mb_h8_run(&b.cpu, &b.periph, 10000, sleeper);
    EXPECT_EQ(b.cpu.states, 10000);
    EXPECT_EQ(b.periph.time, 10000);
    mb_h8_run(&b.cpu, &b.periph, 10000, sleeper);  // already there
    EXPECT_EQ(b.cpu.states, 10000);
}

// The awake program is given chunks no longer than the next event.
TEST_P(H8Test, ChunkEndsAtNextEvent) {
    static std::vector<int32_t> budgets;
    budgets.clear();
    auto prog = [](MbH8Cpu* c) {
        budgets.push_back(c->budget);
        while (c->budget > 0) h8kit::jump(c, 2, 0x100);
    };
    uint8_t s = sci0();
    wr(s + MB_SCI_SCR, MB_SCR_RE);
    mb_h8_sci_rx_push(&b.periph, 0, 1, 1000);
    mb_h8_run(&b.cpu, &b.periph, 6000, prog);
    ASSERT_GE(budgets.size(), 3u);
    EXPECT_EQ(budgets[0], 1000);
    EXPECT_EQ(budgets[1], 4096);
    EXPECT_EQ(b.cpu.states, 6000);
}

// Word writes at the watchdog: 0xA5 to the control/status register, 0x5A to the counter.
TEST_P(H8Test, WatchdogWordWrites) {
    struct Case {
        uint16_t word;
        uint8_t tcsr, tcnt;
    } cases[] = {{0xA57B, 0x7B, 0x00}, {0x5A42, 0x00, 0x42}, {0x1234, 0x00, 0x00}};
    for (const Case& k : cases) {
        SetUp();
        mb_h8_periph_write16(&b.periph, R(MB_WDT_TCSR), k.word);
        EXPECT_EQ(rd(MB_WDT_TCSR), k.tcsr) << std::hex << k.word;
        EXPECT_EQ(rd(MB_WDT_TCNT), k.tcnt) << std::hex << k.word;
    }
}

// Port reads merge the latch with the pins; direction registers read 0xFF; writes report.
TEST_P(H8Test, PortsMergeLatchAndPins) {
    static std::vector<int> written;
    written.clear();
    b.periph.cb.port_write = [](void*, int port, uint8_t d, uint8_t ddr) { written.push_back(port << 16 | d << 8 | ddr); };
    b.periph.cb.port_read = [](void*, int) { return (uint8_t)0x5A; };
    // Port 9 exists on both: 3002 direction 0xD0 data 0xD2 (two pin-less bits), 3334 0xC0/0xC1.
    uint8_t ddr = sub() ? 0xD0 : 0xC0, dr = sub() ? 0xD2 : 0xC1;
    wr(ddr, 0x0F);
    wr(dr, 0x33);
    EXPECT_EQ(rd(ddr), 0xFF);
    EXPECT_EQ(rd(dr), sub() ? 0xC0 | 0x03 | 0x10 : 0x03 | 0x50);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[1], 9 << 16 | 0x33 << 8 | 0x0F);
    // Without a read callback the pins read 1.
    b.periph.cb.port_read = nullptr;
    EXPECT_EQ(rd(dr), 0xF3);
    // The reset passes every port's output on, in port order.
    written.clear();
    mb_h8_periph_reset(&b.periph);
    ASSERT_EQ(written.size(), sub() ? 7u : 9u);
    EXPECT_EQ(written[0] >> 16, sub() ? 4 : 1);
}

// Status flags are cleared by writing 0 and never set by writing 1.
TEST_P(H8Test, FlagsClearOnlyByZero) {
    uint8_t s = sci0();
    EXPECT_EQ(rd(s + MB_SCI_SSR), MB_SSR_RESET);
    wr(s + MB_SCI_SSR, 0xFF);
    EXPECT_EQ(rd(s + MB_SCI_SSR), MB_SSR_RESET | 0x01);
    wr(s + MB_SCI_SSR, 0x00);
    EXPECT_EQ(rd(s + MB_SCI_SSR), MB_SSR_TEND);  // read-only bit kept
    wr(0x40, 0x99);  // unmodelled register keeps its byte
    EXPECT_EQ(rd(0x40), 0x99);
}

// A/D: 134 or 266 states, result bytes (v >> 2, v << 6), scan mode reads 0 to the channel.
TEST_P(H8Test, AdConversion) {
    auto ad = [](void*, int ch) { return (uint16_t)(0x3C1 + ch); };
    struct Case {
        uint8_t cs;
        int64_t end;
        int regs;
    } cases[] = {{MB_ADCSR_ADST | MB_ADCSR_CKS | 1, 134, 1}, {MB_ADCSR_ADST | 2, 266, 1},
                 {MB_ADCSR_ADST | MB_ADCSR_SCAN | MB_ADCSR_CKS | 3, 134, 4}};
    for (const Case& k : cases) {
        SetUp();
        b.periph.cb.ad_read = ad;
        wr(MB_AD_ADCSR, k.cs);
        b.cpu.states = k.end - 1;
        EXPECT_FALSE(rd(MB_AD_ADCSR) & MB_ADCSR_ADF);
        b.cpu.states = k.end;
        EXPECT_TRUE(rd(MB_AD_ADCSR) & MB_ADCSR_ADF);
        int ch = k.cs & 7;
        for (int c = (k.regs == 1 ? ch : 0); c <= ch; c++) {
            uint16_t v = (uint16_t)(0x3C1 + c);
            EXPECT_EQ(rd(MB_AD_ADDRA + 2 * c), (uint8_t)(v >> 2));
            EXPECT_EQ(rd(MB_AD_ADDRA + 2 * c + 1), (uint8_t)(v << 6));
        }
        EXPECT_EQ((bool)(rd(MB_AD_ADCSR) & MB_ADCSR_ADST), k.regs == 4);  // scan runs on
    }
    // The external trigger: a falling edge starts one when enabled.
    SetUp();
    wr(MB_AD_ADCR, MB_ADCR_TRGE);
    mb_h8_adtrg_pin(&b.periph, 1);
    mb_h8_adtrg_pin(&b.periph, 0);
    EXPECT_EQ(b.periph.ad_end, 266);
}

INSTANTIATE_TEST_SUITE_P(Models, H8Test, ::testing::Values(MB_H8_3002, MB_H8_3334),
                         [](const auto& i) { return std::string(i.param == MB_H8_3002 ? "Sub3002" : "Io3334"); });

// Timers: first match or overflow time, the flag, the counter after it, and the next event.
TEST(H8Timers, MatchAndOverflowTimes) {
    struct Case {
        const char* name;
        MbH8Model model;
        std::vector<std::pair<uint8_t, uint8_t>> writes;  // low address byte, value
        int64_t due;       // states of the first event
        uint8_t flag_reg, flag;
        uint16_t after;    // counter at the event
        uint8_t cnt_reg;
    } cases[] = {
        {"itu0 phi, clear on A", MB_H8_3002, {{0x64, 0x20}, {0x6A, 0}, {0x6B, 99}, {0x60, 1}}, 99, 0x67, 1, 99, 0x69},
        {"itu1 phi/8 overflow", MB_H8_3002, {{0x6E, 0x03}, {0x72, 0xFF}, {0x73, 0xF0}, {0x75, 0}, {0x74, 0}, {0x76, 0}, {0x77, 0}, {0x60, 2}}, 128, 0x71, 4, 0, 0x73},
        {"itu4 phi/4 match B", MB_H8_3002, {{0x92, 0x02}, {0x9A, 0}, {0x9B, 10}, {0x60, 0x10}}, 40, 0x95, 2, 10, 0x97},
        {"frt phi/2 compare A", MB_H8_3334, {{0x94, 0}, {0x95, 0x10}, {0x91, 1}, {0x96, 0}}, 32, 0x91, 8, 0x10, 0x93},
        {"tmr0 phi/8 rounded", MB_H8_3334, {{0xCA, 9}, {0xC8, 0x09}}, 68, 0xC9, 0x40, 9, 0xCC},
        {"tmr1 alt phi/2", MB_H8_3334, {{0xC3, 2}, {0xD2, 5}, {0xD0, 0x09}}, 9, 0xD1, 0x40, 5, 0xD4},
        {"tmr0 overflow", MB_H8_3334, {{0xCC, 0xFE}, {0xCA, 0}, {0xCB, 0}, {0xC8, 0x01}}, 12, 0xC9, 0x20, 0, 0xCC},
    };
    for (const Case& k : cases) {
        h8kit::Board b;
        h8kit::init(&b, k.model);
        uint32_t base = k.model == MB_H8_3002 ? 0xFFFF00 : 0xFF00;
        for (auto [a, v] : k.writes) mb_h8_periph_write(&b.periph, base + a, v);
        EXPECT_EQ(mb_h8_periph_next_event(&b.periph), k.due) << k.name;
        b.cpu.states = k.due - 1;
        EXPECT_EQ(mb_h8_periph_read(&b.periph, base + k.flag_reg) & k.flag, 0) << k.name;
        b.cpu.states = k.due;
        EXPECT_EQ(mb_h8_periph_read(&b.periph, base + k.flag_reg) & k.flag, k.flag) << k.name;
        EXPECT_EQ(mb_h8_periph_read(&b.periph, base + k.cnt_reg), (uint8_t)k.after) << k.name;
        // Writing 1 leaves the flag, writing 0 clears it.
        mb_h8_periph_write(&b.periph, base + k.flag_reg, 0xFF);
        EXPECT_EQ(mb_h8_periph_read(&b.periph, base + k.flag_reg) & k.flag, k.flag) << k.name;
        mb_h8_periph_write(&b.periph, base + k.flag_reg, (uint8_t)~k.flag);
        EXPECT_EQ(mb_h8_periph_read(&b.periph, base + k.flag_reg) & k.flag, 0) << k.name;
    }
}

// A timer interrupt every 100 states wakes a sleeping CPU: the tenth is taken at 999.
TEST(H8Timers, PeriodicInterruptWakesSleeper) {
    h8kit::Board b;
    h8kit::init(&b, MB_H8_3002);
    auto w = [&](uint8_t a, uint8_t v) { mb_h8_periph_write(&b.periph, 0xFFFF00u + a, v); };
    b.cpu.er[7] = 0x10000;
    b.cpu.pc = 0x100;
    h8kit::vector(&b, MB_H8_3002_IMIA0, 0x300);
    w(0x64, 0x20);  // clear on GRA, phi
    w(0x6A, 0);
    w(0x6B, 99);
    w(0x66, 1);  // IMIEA
    w(0x60, 1);
    auto prog = [](MbH8Cpu* c) {
        while (c->budget > 0 && !c->asleep) switch (c->pc) {
                case 0x100: h8kit::sleep(c, 2, 0x100); break;
                case 0x300: h8kit::store8(c, 0xFFFF67, 0xFE, 8, 0x304); break;  // clear IMFA
                case 0x304: h8kit::rte(c, 10); break;
                default: mb_h8_untranslated_stop(c); return;
            }
    };
    mb_h8_run(&b.cpu, &b.periph, 1000, prog);
    EXPECT_EQ(b.cpu.irq_taken[MB_H8_3002_IMIA0], 10u);
    EXPECT_EQ(b.cpu.states, 999 + 14);
    EXPECT_EQ(b.cpu.pc, 0x300u);
}

// H8/3002: a priority-1 source wins over a lower vector at 0; I and UI mask per SYSCR.UE.
TEST(H8Priority, PriorityAndMasking) {
    struct Case {
        uint8_t ccr;
        bool ue;
        int vector;
        bool prio1;
    } cases[] = {
        {0x00, false, 13, true}, {0x80, false, 13, true}, {0xC0, false, -1, false}, {0x40, false, 13, true},
        {0x00, true, 13, true}, {0x80, true, -1, false},
    };
    for (const Case& k : cases) {
        h8kit::Board b;
        h8kit::init(&b, MB_H8_3002);
        auto w = [&](uint8_t low, uint8_t v) { mb_h8_periph_write(&b.periph, 0xFFFF00u + low, v); };
        w(MB_3002_SYSCR, k.ue ? MB_3002_SYSCR_RESET : MB_3002_SYSCR_RESET & ~MB_3002_SYSCR_UE);
        w(MB_3002_IER, 0x03);
        w(MB_3002_IPRA, 0x40);  // IRQ1 at priority 1
        mb_h8_set_irq_pin(&b.periph, 0, 1);
        mb_h8_set_irq_pin(&b.periph, 1, 1);
        b.cpu.ccr = k.ccr;
        bool p1;
        EXPECT_EQ(mb_h8_irq_pending(&b.periph, &p1), k.vector) << (int)k.ccr << k.ue;
        if (k.vector >= 0) {
            EXPECT_EQ(p1, k.prio1);
        }
    }
    // Without priorities the lower vector wins and I masks it when UE is clear.
    h8kit::Board b;
    h8kit::init(&b, MB_H8_3002);
    mb_h8_periph_write(&b.periph, 0xFFFF00u + MB_3002_SYSCR, 0x03);
    mb_h8_periph_write(&b.periph, 0xFFFF00u + MB_3002_IER, 0x03);
    mb_h8_set_irq_pin(&b.periph, 0, 1);
    mb_h8_set_irq_pin(&b.periph, 1, 1);
    bool p1;
    EXPECT_EQ(mb_h8_irq_pending(&b.periph, &p1), 12);
    EXPECT_FALSE(p1);
    b.cpu.ccr = 0x80;
    EXPECT_EQ(mb_h8_irq_pending(&b.periph, &p1), -1);
    // The ISR flag of an edge pin is cleared by writing 0 only.
    mb_h8_periph_write(&b.periph, 0xFFFF00u + MB_3002_ISCR, 0x01);
    mb_h8_set_irq_pin(&b.periph, 0, 0);
    mb_h8_set_irq_pin(&b.periph, 0, 1);
    EXPECT_EQ(mb_h8_periph_read(&b.periph, 0xFFFF00u + MB_3002_ISR) & 1, 1);
    mb_h8_periph_write(&b.periph, 0xFFFF00u + MB_3002_ISR, 0xFE);
    EXPECT_EQ(mb_h8_periph_read(&b.periph, 0xFFFF00u + MB_3002_ISR) & 1, 0);
}

// Untranslated code: the CPU stays stopped with I and UI; 20 lines for the CPUs of a board.
TEST(H8Untranslated, StopsAndLimitsLines) {
    h8kit::Board sub, io;
    h8kit::init(&sub, MB_H8_3002);
    h8kit::init(&io, MB_H8_3334);
    int lines = 0;
    sub.cpu.stop_lines = io.cpu.stop_lines = &lines;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 15; i++) {
        for (h8kit::Board* b : {&sub, &io}) {
            b->cpu.pc = 0x4000 + i;
            b->cpu.asleep = 0;
            b->cpu.ccr = 0;
            mb_h8_run(&b->cpu, &b->periph, b->cpu.states + 100, sleeper);
            EXPECT_EQ(b->cpu.asleep, 1);
            EXPECT_EQ(b->cpu.ccr & 0xC0, 0xC0);
        }
    }
    std::string out = testing::internal::GetCapturedStderr();
    size_t n = 0;
    for (size_t at = 0; (at = out.find("UNTRANSLATED", at)) != std::string::npos; at++) n++;
    EXPECT_EQ(n, 20u);
    EXPECT_NE(out.find("[H8] sub-CPU: UNTRANSLATED code at 004000 -- the CPU stops here\n"), std::string::npos);
    EXPECT_NE(out.find("[H8] I/O board: UNTRANSLATED code at 004000 -- the CPU stops here\n"), std::string::npos);
    // Stopped: an asserted pin stays untaken.
    mb_h8_periph_write(&io.periph, 0xFFC7, 1);
    mb_h8_set_irq_pin(&io.periph, 0, 1);
    mb_h8_run(&io.cpu, &io.periph, io.cpu.states + 5000, sleeper);
    EXPECT_EQ(io.cpu.irq_taken[MB_H8_3334_IRQ0], 0u);
}

TEST(H8Untranslated, StateLine) {
    h8kit::Board b;
    h8kit::init(&b, MB_H8_3002);
    b.cpu.pc = 0x1234;
    b.cpu.ccr = 0x80;
    b.cpu.asleep = 1;
    b.cpu.states = 99;
    b.cpu.irq_taken[12] = 3;
    b.cpu.irq_taken[53] = 1;
    char buf[512];
    mb_h8_state_line(&b.cpu, buf, sizeof buf);
    EXPECT_STREQ(buf, "[H8] sub-CPU: PC 001234 CCR 80 (sleeping), 99 states; interrupts: 12:3 53:1");
}

}  // namespace

namespace {

// Two boards share nothing: interleaved runs end where a lone run ends.
TEST(H8Instances, TwoBoardsRunApart) {
    auto setup = [](h8kit::Board* b, uint8_t gra) {
        h8kit::init(b, MB_H8_3002);
        b->cpu.er[7] = 0x10000;
        b->cpu.pc = 0x100;
        h8kit::vector(b, MB_H8_3002_IMIA0, 0x200);
        auto w = [&](uint8_t a, uint8_t v) { mb_h8_periph_write(&b->periph, 0xFFFF00u + a, v); };
        w(0x64, 0x20);
        w(0x6A, 0);
        w(0x6B, gra);
        w(0x66, 1);
        w(0x60, 1);
    };
    auto prog = [](MbH8Cpu* c) {
        while (c->budget > 0 && !c->asleep) switch (c->pc) {
                case 0x100: h8kit::sleep(c, 2, 0x100); break;
                case 0x200: h8kit::store8(c, 0xFFFF67, 0xFE, 8, 0x204); break;
                case 0x204: h8kit::rte(c, 10); break;
                default: mb_h8_untranslated_stop(c); return;
            }
    };
    h8kit::Board a, b, lone;
    setup(&a, 49);
    setup(&b, 199);
    setup(&lone, 49);
    for (int64_t t = 1000; t <= 20000; t += 1000) {
        mb_h8_run(&a.cpu, &a.periph, t, prog);
        mb_h8_run(&b.cpu, &b.periph, t, prog);
    }
    mb_h8_run(&lone.cpu, &lone.periph, 20000, prog);
    EXPECT_EQ(a.cpu.irq_taken[MB_H8_3002_IMIA0], lone.cpu.irq_taken[MB_H8_3002_IMIA0]);
    EXPECT_EQ(a.cpu.irq_taken[MB_H8_3002_IMIA0], 400u);
    EXPECT_EQ(b.cpu.irq_taken[MB_H8_3002_IMIA0], 100u);
    EXPECT_EQ(a.periph.counter[0].value, lone.periph.counter[0].value);
}

}  // namespace
