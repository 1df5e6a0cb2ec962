// The YM2151 driven directly: tables, pitch, timers and status, envelope and LFO rules,
// output quantisation.
#include <gtest/gtest.h>

#include <cmath>

#include "boards/older/ym2151.h"

namespace {

struct Ym {
    ObYm2151* y = ob_ym_create(3579545);
    uint64_t t = 0;
    ~Ym() { ob_ym_destroy(y); }
    void w(uint8_t reg, uint8_t v) {
        ob_ym_write(y, t, 0, reg);
        ob_ym_write(y, t, 1, v);
    }
    void gen(int n, int32_t* out = nullptr) {
        int32_t o[2];
        for (int i = 0; i < n; i++) {
            ob_ym_generate(y, t, o);
            t += 64;
        }
        if (out) out[0] = o[0], out[1] = o[1];
    }
};

TEST(Ym2151, TablesFromTheirFormulas) {
    Ym ym;
    const ObYmTables* t = ob_ym_tables();
    EXPECT_EQ(t->phase_step[0], 1299);
    EXPECT_EQ(t->phase_step[767], 2593);
    for (int j : {0, 1, 100, 200, 255}) {
        EXPECT_EQ(t->log_sine[j], (uint16_t)std::lround(-std::log2(std::sin((2 * j + 1) * M_PI / 1024)) * 256)) << j;
        EXPECT_EQ(t->power[j], (uint16_t)std::lround((std::exp2(j / 256.0) - 1) * 1024)) << j;
    }
    EXPECT_EQ(t->log_sine[0], 2137);
    EXPECT_EQ(t->log_sine[255], 0);
    EXPECT_EQ(t->power[0], 0);
    EXPECT_EQ(t->power[255], 1018);
}

TEST(Ym2151, PhaseStepOfKeyCodes) {
    Ym ym;
    ym.w(0x28, 0x4A);
    ym.w(0x40, 0x01);  // slot 0 MUL 1
    EXPECT_EQ(ob_ym_phase_inc(ym.y, 0), 8248u);
    ym.w(0x40, 0x00);  // MUL 0 halves
    EXPECT_EQ(ob_ym_phase_inc(ym.y, 0), 4124u);
    ym.w(0x40, 0x03);
    EXPECT_EQ(ob_ym_phase_inc(ym.y, 0), 3 * 8248u);
    // Note codes 3, 7, 11 fold onto 4, 8, 12; 15 is code 0 of the next octave.
    struct Case {
        uint8_t a, b;
    };
    for (Case c : {Case{0x43, 0x44}, Case{0x47, 0x48}, Case{0x4B, 0x4C}, Case{0x4F, 0x50}}) {
        ym.w(0x28, c.a);
        uint32_t pa = ob_ym_phase_inc(ym.y, 0);
        ym.w(0x28, c.b);
        EXPECT_EQ(pa, ob_ym_phase_inc(ym.y, 0)) << std::hex << (int)c.a;
    }
}

TEST(Ym2151, BusyFlagAfterADataWrite) {
    Ym ym;
    ob_ym_write(ym.y, 1000, 0, 0x20);
    EXPECT_EQ(ob_ym_read_status(ym.y, 1001) & 0x80, 0);  // the address write sets nothing
    ob_ym_write(ym.y, 1000, 1, 0xC0);
    EXPECT_EQ(ob_ym_read_status(ym.y, 1063) & 0x80, 0x80);
    EXPECT_EQ(ob_ym_read_status(ym.y, 1064) & 0x80, 0);
}

TEST(Ym2151, TimerAOverflowsAndCsm) {
    Ym ym;
    ym.w(0x10, 0xFF);
    ym.w(0x11, 0x03);  // TA 1023: every 64 clocks
    ym.w(0x14, 0x85);  // CSM, IRQ A enable, load A
    uint64_t rises = 0;
    EXPECT_EQ(ob_ym_read_status(ym.y, 64 * 10) & 1, 1);
    EXPECT_EQ(ob_ym_irq_state(ym.y, &rises, nullptr), 1);
    EXPECT_EQ(rises, 1u);
    // A read far ahead processes every overflow: the next is due one period after the last.
    EXPECT_EQ(ym.y->timer_a_time, 64 * 11);
    // CSM keys every operator on for exactly one sample after an overflow.
    ym.t = 64 * 11;
    int32_t o[2];
    ob_ym_generate(ym.y, ym.t, o);
    for (int s = 0; s < 32; s++) EXPECT_EQ(ym.y->op[s].key_seen, 1) << s;
    ym.w(0x14, 0x00);  // stop
    ob_ym_generate(ym.y, ym.t + 64, o);
    for (int s = 0; s < 32; s++) EXPECT_EQ(ym.y->op[s].key_seen, 0) << s;
}

TEST(Ym2151, TimerControlRestartAndFlagClear) {
    Ym ym;
    ym.w(0x10, 0xFF);
    ym.w(0x11, 0x00);  // TA 1020: 256 clocks
    ym.t = 100;
    ym.w(0x14, 0x05);
    EXPECT_EQ(ym.y->timer_a_time, 356);
    ym.t = 200;
    ym.w(0x14, 0x05);  // set again: no restart
    EXPECT_EQ(ym.y->timer_a_time, 356);
    ym.w(0x14, 0x04);  // clear ...
    ym.t = 300;
    ym.w(0x14, 0x05);  // ... and set: the period starts at the write
    EXPECT_EQ(ym.y->timer_a_time, 556);
    EXPECT_EQ(ob_ym_read_status(ym.y, 600) & 3, 1);
    EXPECT_EQ(ob_ym_irq_state(ym.y, nullptr, nullptr), 1);
    ym.t = 600;
    ym.w(0x14, 0x14);  // clear flag A, timer stopped
    EXPECT_EQ(ym.y->status & 3, 0);
    EXPECT_EQ(ob_ym_irq_state(ym.y, nullptr, nullptr), 0);
}

TEST(Ym2151, KeyOnEnvelopeRules) {
    Ym ym;
    ym.w(0x28, 0x4A);          // key code 18
    ym.w(0x80, 0xDF);          // slot 0: KS 3, AR 31 -> effective 62 + 18: instant
    ym.w(0x88, 0x1D);          // slot 8: KS 0, AR 29 -> 58 + 2: not instant
    ym.w(0x08, 0x28);          // key M1 and M2 of channel 0
    ym.gen(1);
    EXPECT_EQ(ym.y->op[0].atten, 0);
    EXPECT_EQ(ym.y->op[8].atten, 1023);
    EXPECT_EQ(ym.y->op[0].state, 0);
    // D1L 15 decays to 992, not 960, before sustain.
    ym.w(0xA0, 0x1F);  // D1R 31
    ym.w(0xE0, 0xF0);
    ym.gen(3 * 2000);
    EXPECT_EQ(ym.y->op[0].state, 2);
    EXPECT_EQ(ym.y->op[0].atten, 992);
}

TEST(Ym2151, EnvelopeFirstTicksOnTheThirdSample) {
    Ym ym;
    ym.gen(2);
    EXPECT_EQ(ym.y->eg_counter, 0);
    ym.gen(1);
    EXPECT_EQ(ym.y->eg_counter, 1);
}

TEST(Ym2151, LfoAdvanceAndFreeze) {
    Ym ym;
    ym.gen(1);
    EXPECT_EQ(ym.y->lfo_counter, 16u);  // LFRQ 0 still moves
    ym.w(0x01, 0x02);
    ym.gen(5);
    EXPECT_EQ(ym.y->lfo_counter, 0u);
    ym.w(0x01, 0x00);
    ym.w(0x18, 0xFF);
    ym.gen(1);
    EXPECT_EQ(ym.y->lfo_counter, 31u << 15);
}

TEST(Ym2151, NoiseLfoTakesThePreviousSamplesHistory) {
    Ym ym;
    ym.w(0x1B, 0x03);
    ym.w(0x18, 0xFF);
    int moves = 0;
    for (int i = 0; i < 500; i++) {
        const uint32_t hist = ym.y->noise_history, counter = ym.y->lfo_counter;
        ym.gen(1);
        if ((counter ^ ym.y->lfo_counter) <= 0x3FFFFF) continue;
        moves++;
        EXPECT_EQ(ym.y->lfo_noise, (uint8_t)~(hist & 0xFF)) << i;
        EXPECT_EQ(ym.y->lfo_phase, (uint8_t)(ym.y->lfo_counter >> 22));
    }
    EXPECT_GT(moves, 100);
}

TEST(Ym2151, OutputQuantisation) {
    Ym ym;
    int32_t o[2];
    ym.gen(10, o);
    EXPECT_EQ(o[0], 0);  // silent chip
    EXPECT_EQ(o[1], 0);
    // Four full operators summed on one channel, eight channels: beyond the clamp.
    for (int ch = 0; ch < 8; ch++) {
        ym.w(0x20 + ch, 0xC7);
        ym.w(0x28 + ch, 0x4A);
    }
    for (int s = 0; s < 32; s++) {
        ym.w(0x40 + s, 0x01);
        ym.w(0x80 + s, 0x1F);
    }
    for (int ch = 0; ch < 8; ch++) ym.w(0x08, (uint8_t)(0x78 | ch));
    int32_t peak = 0;
    for (int i = 0; i < 200; i++) {
        ym.gen(1, o);
        peak = std::max(peak, o[0]);
        int k = 0;
        while (k < 6 && ((o[0] >> k) < -512 || (o[0] >> k) > 511)) k++;
        EXPECT_EQ(o[0] % (1 << k), 0);
    }
    EXPECT_EQ(peak, 32704);  // 40,000 and more clamp to 32,767, then k = 6
}

}  // namespace
