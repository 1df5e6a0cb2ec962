// The YM2151: integer arithmetic per sample, transcendental functions only in the
// table build.
#include "boards/older/ym2151.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Envelope increments for effective rates up to 47: the row is the rate's low two bits, the column
// three counter bits. The rows add 4, 5, 6 and 7 over eight steps, which gives the quarter steps
// between rates.
constexpr uint8_t kEgInc[4][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}};
// Extra doublings for rates 48 to 59, indexed the same way; row 1 doubles two ticks in eight, row
// 3 six.
constexpr uint8_t kEgShift[4][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 1, 0, 0, 0, 1}, {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1}};
constexpr uint8_t kDt1[4][32] = {
    {0},
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
    {1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
    {2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22}};
// In pitch units of 1/64 semitone, 768 to the octave, so 384 is half an octave.
constexpr int32_t kDt2[4] = {0, 384, 500, 608};
// Chooses the kStepOffset row for each of the 48 groups of 16 pitch units in an octave. The
// offsets fill in the steps inside a group, whose start comes from the exponential.
constexpr uint8_t kStepRow[48] = {0, 0, 0, 1, 1, 1, 2, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 7, 7,
                                  7, 8, 8, 9, 9, 9, 10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 13, 13, 14, 14, 14, 14, 14, 14};
constexpr uint8_t kStepOffset[15][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 14, 15, 16, 17},  {0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, 15, 16, 17, 18},
    {0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 13, 14, 15, 16, 18, 19}, {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 13, 14, 16, 17, 19, 20},
    {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18, 19, 20}, {0, 1, 3, 4, 6, 7, 9, 10, 12, 13, 15, 16, 18, 19, 21, 22},
    {0, 1, 3, 4, 6, 7, 9, 10, 12, 14, 15, 17, 18, 20, 21, 23}, {0, 1, 3, 4, 6, 8, 9, 11, 13, 14, 16, 17, 19, 21, 22, 24},
    {0, 1, 3, 4, 6, 8, 9, 11, 13, 15, 16, 18, 20, 21, 23, 24}, {0, 1, 3, 5, 7, 8, 10, 12, 14, 15, 17, 19, 21, 22, 24, 26},
    {0, 1, 3, 5, 7, 8, 10, 12, 14, 16, 18, 19, 21, 23, 25, 26}, {0, 1, 3, 5, 7, 9, 11, 12, 15, 16, 18, 20, 22, 24, 26, 27},
    {0, 1, 3, 5, 7, 9, 11, 12, 15, 17, 19, 20, 23, 24, 26, 28}, {0, 2, 4, 6, 7, 10, 11, 14, 16, 18, 20, 22, 23, 26, 27, 30},
    {0, 2, 4, 6, 7, 10, 11, 14, 16, 18, 20, 22, 25, 28, 29, 32}};

const ObYmTables& tables() {
    static const ObYmTables t = [] {
        ObYmTables r{};
        for (int j = 0; j < 256; j++) {
            // Quarter sine as attenuation in 1/256 octave, sampled at the middle of each step so
            // that the logarithm never sees zero: entry 0 is 2137, entry 255 is 0.
            r.log_sine[j] = (uint16_t)std::lround(-std::log2(std::sin((2 * j + 1) * M_PI / 1024)) * 256);
            // Fraction of a power of two without its leading 1024, which op_out puts back with an
            // OR.
            r.power[j] = (uint16_t)std::lround((std::exp2(j / 256.0) - 1) * 1024);
        }
        for (int i = 0; i < 48; i++)
            for (int j = 0; j < 16; j++)
                r.phase_step[16 * i + j] =
                    (uint16_t)((int)(std::exp2(i / 48.0) * 1299.32) + kStepOffset[kStepRow[i]][j]);
        return r;
    }();
    return t;
}
const ObYmTables* g_tables;  // set by the first init

// The order follows the operator register banks, so a bank's base plus the slot number addresses
// that operator's register.
constexpr int kSlotM1 = 0, kSlotM2 = 8, kSlotC1 = 16, kSlotC2 = 24;

// Expects a zeroed record and sets only what must not be zero: silent operators in release, both
// outputs on, timers stopped. The noise register needs a nonzero seed, since from zero it would
// shift in zeros forever.
void power_on(ObYm2151* y) {
    for (ObYmOperator& o : y->op) {
        o.atten = 1023;
        o.state = 3;
    }
    y->noise_out = 1;
    y->noise_lfsr = 0xFFFF;
    for (int r = 0x20; r < 0x28; r++) y->regs[r] = 0xC0;
    y->timer_a_time = y->timer_b_time = -1;
}

// Acts only on a rising edge, so the handler and the count see one call per rise. The caller must
// have set now to the time of the event, because the first rise is stamped with it.
void raise_irq(ObYm2151* y) {
    if (y->irq_line == 1) return;
    y->irq_line = 1;
    if (y->irq_rises++ == 0) y->irq_first_rise = (uint64_t)y->now;
    if (y->irq_handler) y->irq_handler(y->irq_user, 1);
}

// Both periods are in YM clocks. Timer A counts 64-clock samples with a 10-bit value: 1023 gives
// 64 clocks, 0 gives 65536. Timer B runs from 1024 clocks at 255 to 262144 at 0.
int32_t timer_a_period(const ObYm2151* y) { return (1024 - (y->regs[0x10] * 4 + (y->regs[0x11] & 3))) * 64; }
int32_t timer_b_period(const ObYm2151* y) { return (256 - y->regs[0x12]) * 1024; }

int keycode(const ObYm2151* y, int ch) { return (y->regs[0x28 + ch] >> 2) & 0x1F; }
// Key scaling adds more of the key code as ks rises: with key code 31, ks 0 adds 3 and ks 3 adds
// 31. The result can pass 63 (31 gives 62 + 31 = 93), so envelope_tick clamps it before using it
// as a table index.
int eff_rate(const ObYm2151* y, int slot, int r) {
    int ks = y->regs[0x80 + slot] >> 6;
    return 2 * r + (keycode(y, slot & 7) >> (3 - ks));
}

void envelope_tick(ObYm2151* y) {
    y->eg_counter = (y->eg_counter + 1) & 0xFFF;
    const int cnt = y->eg_counter;
    for (int slot = 0; slot < 32; slot++) {
        ObYmOperator& o = y->op[slot];
        int r = 0;
        if (o.state == 0) {
            if (o.atten != 0)
                r = y->regs[0x80 + slot] & 0x1F;
            else
                o.state = 1;
        }
        // Not an else branch: an operator that has just finished its attack takes its first decay
        // step in the same tick.
        if (o.state == 1) {
            int d1l = y->regs[0xE0 + slot] >> 4;
            // Level 15 stands for 31 * 32 rather than 15 * 32, so the decay runs on almost to
            // silence.
            int level = d1l == 15 ? 992 : d1l * 32;
            if (o.atten < level) {
                r = y->regs[0xA0 + slot] & 0x1F;
            } else {
                o.state = 2;
                r = y->regs[0xC0 + slot] & 0x1F;
            }
        } else if (o.state == 2) {
            r = y->regs[0xC0 + slot] & 0x1F;
        } else if (o.state == 3) {
            // The 4-bit release rate is stretched to the 5-bit scale of the others. It stays odd,
            // so it is nonzero and a released operator keeps fading even at setting 0.
            r = 2 * (y->regs[0xE0 + slot] & 0x0F) + 1;
        }
        if (r == 0) continue;
        int e = eff_rate(y, slot, r);
        int rr = e > 63 ? 63 : e;
        int v;
        if (e <= 47) {
            // Slower rates act only when the low shift bits of the counter are all zero. Rate 25
            // has shift 5 and row 1: one step every 32 ticks, and five steps in eight add 1.
            int shift = 11 - rr / 4;
            v = (cnt & ((1 << shift) - 1)) ? 0 : kEgInc[rr & 3][(cnt >> shift) & 7];
        } else if (e <= 59) {
            v = (1 << (rr / 4 - 12)) << kEgShift[rr & 3][cnt & 7];
        } else {
            // Attack at 62 and above has nothing to do here, because the key-on code in
            // ob_ym_generate sets the attenuation to 0 at those rates.
            v = (o.state == 0 && e >= 62) ? 0 : 8;
        }
        if (v == 0) continue;
        if (o.state == 0) {
            // The step is proportional to the remaining attenuation, which makes the attack
            // exponential: from 1023 with v = 8 it goes to 511. The shift rounds down, so even 1
            // with v = 1 moves on to 0 instead of sticking.
            int a = o.atten + ((v * (-(int)o.atten - 1)) >> 4);
            o.atten = (uint16_t)(a < 0 ? 0 : a);
        } else {
            int a = o.atten + v;
            o.atten = (uint16_t)(a > 1023 ? 1023 : a);
        }
    }
}

// Phase increment of one operator per sample, from key code, fraction, vibrato and both detunes.
// Key code 0x4A with no modulation or detune gives pitch 3584, octave 4, table entry 512 (2062)
// and a base step of 2062 * 16 / 4 = 8248.
uint32_t phase_step(const ObYm2151* y, int slot) {
    const int ch = slot & 7;
    const uint8_t kc = y->regs[0x28 + ch], kf = y->regs[0x30 + ch];
    const int pms = (y->regs[0x38 + ch] >> 4) & 7;
    const uint8_t dtml = y->regs[0x40 + slot];
    // Note codes leave out every fourth value, so the number of gaps below the note is subtracted:
    // code 10 becomes semitone 8.
    int32_t pitch = ((kc & 0x0F) + ((kc >> 4) & 7) * 12 - ((kc >> 2) & 3)) * 64 + (kf >> 2);
    int32_t pm = y->phase_mod;
    switch (pms) {
    case 0: pm = 0; break;
    case 1: pm >>= 5; break;
    case 2: pm >>= 4; break;
    case 3: pm >>= 3; break;
    case 4: pm >>= 2; break;
    case 5: pm >>= 1; break;
    case 6: pm *= 2; break;
    default: pm *= 4; break;
    }
    pitch += pm + kDt2[y->regs[0xC0 + slot] >> 6];
    // Keeps the pitch within eight octaves of 768 units, so that the table index and octave below
    // stay in range.
    if (pitch < 0) pitch = 0;
    if (pitch > 6143) pitch = 6143;
    const int octave = pitch / 768;
    int32_t base = ((int32_t)g_tables->phase_step[pitch - 768 * octave] << octave) >> 2;
    const int dt1 = (dtml >> 4) & 7;
    const int d = kDt1[dt1 & 3][(kc >> 2) & 0x1F];
    // Bit 2 of DT1 is the sign, the low two bits select the table row.
    base = dt1 & 4 ? base - d : base + d;
    const int mul = dtml & 0x0F;
    const uint32_t b = (uint32_t)base & 0x1FFFF;
    // A multiplier of 0 means one half, not silence.
    return mul == 0 ? b >> 1 : b * (uint32_t)mul;
}

int32_t total_atten(const ObYm2151* y, int slot) {
    const int ch = slot & 7;
    // One step of the level register is worth 8 envelope steps. Amplitude modulation applies only
    // to operators with their AMS enable bit set, and doubles with each AMS value.
    int32_t a = (y->regs[0x60 + slot] & 0x7F) * 8 + y->op[slot].atten;
    const int ams = y->regs[0x38 + ch] & 3;
    if (ams && (y->regs[0xA0 + slot] & 0x80)) a += y->amp_mod << (ams - 1);
    return a > 1023 ? 1023 : a;
}

// Multiplies sine and envelope by adding logarithms, then converts back through the power table.
// At the peak with a = 0 the sum is 0 and the result (1024 | 1018) * 4 = 8168; each 64 envelope
// steps add 256 to the sum and halve it.
int32_t op_out(uint32_t x, int32_t a) {
    const ObYmTables& t = *g_tables;
    x &= 0x3FF;
    uint32_t yv = x & 0xFF;
    // The second quarter mirrors the first; bit 9 of x gives the sign of the half wave.
    if (x & 0x100) yv = 255 - yv;
    const int32_t s = 4 * a + t.log_sine[yv];
    int32_t mag = s > 4095 ? 0 : ((1024 | t.power[255 - (s & 0xFF)]) * 4) >> (s >> 8);
    return x & 0x200 ? -mag : mag;
}

// One operator of channel ch: its output for a modulation input.
int32_t run_op(ObYm2151* y, int slot, int32_t mod) {
    // A full-scale modulator of 8168 shifts the phase by 4084 of 1024 per turn, nearly four turns.
    // op_out masks the sum, so negative modulation wraps correctly.
    return op_out((y->op[slot].phase >> 10) + (uint32_t)(mod >> 1), total_atten(y, slot));
}

// One sample of a channel. Call it exactly once per channel and sample, since it shifts the M1
// feedback history.
int32_t channel(ObYm2151* y, int ch) {
    const uint8_t r20 = y->regs[0x20 + ch];
    const int con = r20 & 7, fb = (r20 >> 3) & 7;
    ObYmOperator& m1o = y->op[kSlotM1 + ch];
    uint32_t x1 = m1o.phase >> 10;
    // The two previous outputs are added and scaled by the feedback level; at level 7 the sum is
    // divided by 8.
    if (fb) x1 += (uint32_t)((m1o.out[0] + m1o.out[1]) >> (10 - fb));
    const int32_t m1 = op_out(x1, total_atten(y, kSlotM1 + ch));
    m1o.out[1] = m1o.out[0];
    m1o.out[0] = (int16_t)m1;
    int32_t c1, m2;
    const int s_c1 = kSlotC1 + ch, s_m2 = kSlotM2 + ch, s_c2 = kSlotC2 + ch;
    // On channel 7 with noise enabled, C2 becomes a square of linear amplitude, at most 2046, and
    // its modulation input is ignored.
    auto c2_out = [&](int32_t mod) {
        if (ch == 7 && (y->regs[0x0F] & 0x80)) {
            int32_t n = 2 * (1023 - total_atten(y, s_c2));
            return y->noise_out ? n : -n;
        }
        return run_op(y, s_c2, mod);
    };
    // Each modulator is computed before the operator it feeds, so only the M1 feedback lags by a
    // sample. Settings 0-3 output C2 alone, 4 adds C1, 5 and 6 add C1 and M2, and 7 sums all four.
    switch (con) {
    case 0:
        c1 = run_op(y, s_c1, m1);
        m2 = run_op(y, s_m2, c1);
        return c2_out(m2);
    case 1:
        c1 = run_op(y, s_c1, 0);
        m2 = run_op(y, s_m2, m1 + c1);
        return c2_out(m2);
    case 2:
        c1 = run_op(y, s_c1, 0);
        m2 = run_op(y, s_m2, c1);
        return c2_out(m1 + m2);
    case 3:
        c1 = run_op(y, s_c1, m1);
        m2 = run_op(y, s_m2, 0);
        return c2_out(c1 + m2);
    case 4:
        c1 = run_op(y, s_c1, m1);
        m2 = run_op(y, s_m2, 0);
        return c1 + c2_out(m2);
    case 5:
        c1 = run_op(y, s_c1, m1);
        m2 = run_op(y, s_m2, m1);
        return c1 + m2 + c2_out(m1);
    case 6:
        c1 = run_op(y, s_c1, m1);
        m2 = run_op(y, s_m2, 0);
        return c1 + m2 + c2_out(0);
    default:
        c1 = run_op(y, s_c1, 0);
        m2 = run_op(y, s_m2, 0);
        return m1 + c1 + m2 + c2_out(0);
    }
}

// Rounds to a 10-bit signed mantissa with a shift of 0 to 6, as a floating-point DAC format does:
// 8168 needs k = 4 and becomes 510 * 16 = 8160. After the clamp, a shift of 6 is enough for every
// value.
int32_t quantise(int32_t sum) {
    if (sum > 32767) sum = 32767;
    if (sum < -32768) sum = -32768;
    int k = 0;
    while (k < 6 && ((sum >> k) < -512 || (sum >> k) > 511)) k++;
    return (sum >> k) * (1 << k);
}

void noise_shift(ObYm2151* y) {
    // The bit about to leave the register is kept first, as the LFO noise waveform is taken from
    // this history.
    y->noise_history = (y->noise_history << 1) | (y->noise_lfsr & 1);
    y->noise_lfsr = (y->noise_lfsr >> 1) | (((y->noise_lfsr ^ (y->noise_lfsr >> 3)) & 1) << 16);
}

}  // namespace

const ObYmTables* ob_ym_tables() { return &tables(); }

ObYm2151* ob_ym_create(int32_t clock) {
    ObYm2151* y = (ObYm2151*)calloc(1, sizeof(ObYm2151));
    if (y) ob_ym_init(y, clock);
    return y;
}

void ob_ym_destroy(ObYm2151* y) { free(y); }

void ob_ym_init(ObYm2151* y, int32_t clock) {
    if (!g_tables) g_tables = &tables();
    memset(y, 0, sizeof *y);
    y->clock = clock;
    power_on(y);
}

// ob_ym_init clears the whole record, so the clock and interrupt handler are carried across it.
void ob_ym_reset(ObYm2151* y) {
    const int32_t clock = y->clock;
    ObYmIrqFn fn = y->irq_handler;
    void* user = y->irq_user;
    ob_ym_init(y, clock);
    y->irq_handler = fn;
    y->irq_user = user;
}

uint32_t ob_ym_rate(const ObYm2151* y) { return (uint32_t)y->clock / 64; }

void ob_ym_set_irq_handler(ObYm2151* y, ObYmIrqFn fn, void* user) {
    y->irq_handler = fn;
    y->irq_user = user;
}

int32_t ob_ym_irq_state(const ObYm2151* y, uint64_t* rises, uint64_t* first_rise) {
    if (rises) *rises = y->irq_rises;
    if (first_rise) *first_rise = y->irq_first_rise;
    return y->irq_line;
}

void ob_ym_update_timers(ObYm2151* y, uint64_t t) {
    const int64_t tt = (int64_t)t;
    // Handles expiries in time order, A first on a tie, with now set to each expiry so that
    // interrupts carry the right time. Timers reload from the current registers and run on even
    // when their flag is disabled.
    for (;;) {
        const bool a_due = y->timer_a_time >= 0 && tt >= y->timer_a_time;
        const bool b_due = y->timer_b_time >= 0 && tt >= y->timer_b_time;
        if (!a_due && !b_due) break;
        const bool a = a_due && (!b_due || y->timer_a_time <= y->timer_b_time);
        y->now = a ? y->timer_a_time : y->timer_b_time;
        if (y->regs[0x14] & (a ? 0x04 : 0x08)) {
            y->status |= a ? 1 : 2;
            raise_irq(y);
        }
        if (a) {
            if (y->regs[0x14] & 0x80) y->csm_pending = 1;
            y->timer_a_time += timer_a_period(y);
        } else {
            y->timer_b_time += timer_b_period(y);
        }
    }
    y->now = tt;
}

void ob_ym_write(ObYm2151* y, uint64_t t, int port, uint8_t value) {
    // Expiries before t must run on the old register values, so this comes before the write.
    ob_ym_update_timers(y, t);
    if ((port & 1) == 0) {
        y->address = value;
        return;
    }
    const uint8_t a = y->address, old = y->regs[a];
    y->regs[a] = value;
    // These ranges hold the pitch inputs of phase_step; a write there drops the cached steps.
    if ((a >= 0x28 && a < 0x60) || (a >= 0xC0 && a < 0xE0)) y->step_valid = 0;
    switch (a) {
    case 0x01:
        if (value & 2) {
            y->lfo_phase = 0;
            y->lfo_counter = 0;
            y->lfo_noise = y->lfo_noise_at_zero;
        }
        break;
    // Only notes the key bits; ob_ym_generate acts on them at the next sample. The bit order is
    // M1, C1, M2, C2, unlike the slot order.
    case 0x08: {
        const int ch = value & 7;
        y->op[kSlotM1 + ch].key = (value >> 3) & 1;
        y->op[kSlotC1 + ch].key = (value >> 4) & 1;
        y->op[kSlotM2 + ch].key = (value >> 5) & 1;
        y->op[kSlotC2 + ch].key = (value >> 6) & 1;
        break;
    }
    case 0x14: {
        // A timer starts only when its run bit goes from 0 to 1; writing 1 again leaves the
        // current period undisturbed.
        if (!(value & 1))
            y->timer_a_time = -1;
        else if (!(old & 1))
            y->timer_a_time = y->now + timer_a_period(y);
        if (!(value & 2))
            y->timer_b_time = -1;
        else if (!(old & 2))
            y->timer_b_time = y->now + timer_b_period(y);
        if (value & 0x10) y->status &= (uint8_t)~1;
        if (value & 0x20) y->status &= (uint8_t)~2;
        // The line falls only once both flags are clear.
        const int level = (y->status & 3) != 0;
        if (level != y->irq_line) {
            if (level) {
                raise_irq(y);
            } else {
                y->irq_line = 0;
                if (y->irq_handler) y->irq_handler(y->irq_user, 0);
            }
        }
        break;
    }
    case 0x19:
        if (value & 0x80)
            y->pmd = value & 0x7F;
        else
            y->amd = value;
        break;
    default:
        break;
    }
    y->busy_until = t + 64;
}

uint8_t ob_ym_read_status(ObYm2151* y, uint64_t t) {
    ob_ym_update_timers(y, t);
    return (uint8_t)((t < y->busy_until ? 0x80 : 0) | (y->status & 3));
}

uint32_t ob_ym_phase_inc(const ObYm2151* y, int slot) { return phase_step(y, slot & 31); }

void ob_ym_generate(ObYm2151* y, uint64_t t, int32_t out[2]) {
    ob_ym_update_timers(y, t);
    // LFO
    if (!(y->regs[0x01] & 2)) {
        const uint8_t lfrq = y->regs[0x18];
        const uint32_t old = y->lfo_counter;
        // The rate register is a small float: 0xFF adds 31 << 15 per sample, so the phase, taken
        // from bit 22 up, moves about every fourth sample.
        y->lfo_counter += (uint32_t)(0x10 | (lfrq & 0x0F)) << (lfrq >> 4);
        if ((old ^ y->lfo_counter) > 0x3FFFFF) {
            y->lfo_phase = (uint8_t)(y->lfo_counter >> 22);
            y->lfo_noise = (uint8_t)~(y->noise_history & 0xFF);
            if (y->lfo_phase == 0) y->lfo_noise_at_zero = y->lfo_noise;
        }
    }
    {
        const int d = y->lfo_phase;
        int32_t am, pm;
        switch (y->regs[0x1B] & 3) {
        case 0: am = 255 - d; pm = (int8_t)d; break;
        case 1: am = d < 128 ? 255 : 0; pm = d < 128 ? 127 : -128; break;
        case 2:
            am = d < 128 ? 254 - 2 * d : 2 * d - 256;
            pm = d < 64 ? 2 * d + 1 : d < 128 ? 254 - 2 * d : d < 192 ? 255 - 2 * d : 2 * d - 512;
            break;
        default: am = y->lfo_noise; pm = (int8_t)y->lfo_noise; break;
        }
        y->amp_mod = (am * y->amd) >> 7;
        y->phase_mod = (pm * y->pmd) >> 7;
    }
    // Noise
    {
        // The noise clock runs two half steps per sample and latches a new output bit every n of
        // them, n being 1 to 32. The shift register moves on both half steps regardless.
        const uint32_t n = 32 - (y->regs[0x0F] & 0x1F);
        uint32_t c = y->noise_counter + 1;
        if (c >= n) {
            y->noise_out = y->noise_lfsr & 1;
            c = 1;
        } else {
            c = y->noise_counter + 2;
        }
        noise_shift(y);
        if (c >= n) {
            y->noise_counter = 0;
            y->noise_out = y->noise_lfsr & 1;
        } else {
            y->noise_counter = c;
        }
        noise_shift(y);
    }
    // Keys
    for (int slot = 0; slot < 32; slot++) {
        ObYmOperator& o = y->op[slot];
        // A CSM pulse from timer A acts as a key-on for all slots; it is cleared after this loop,
        // so slots not held by their key bit release at the next sample.
        const uint8_t on = o.key | y->csm_pending;
        if (on == o.key_seen) continue;
        if (on) {
            o.state = 0;
            o.phase = 0;
            const int ar = y->regs[0x80 + slot] & 0x1F;
            if (ar != 0 && eff_rate(y, slot, ar) > 61) o.atten = 0;
        } else {
            o.state = 3;
        }
        o.key_seen = on;
    }
    y->csm_pending = 0;
    // Envelope, every third sample
    if (++y->eg_div >= 3) {
        y->eg_div = 0;
        envelope_tick(y);
    }
    if (!y->step_valid || y->phase_mod != y->step_pm) {
        // With valid steps, only channels with vibrato depend on phase_mod and are recomputed.
        for (int slot = 0; slot < 32; slot++)
            if (!y->step_valid || (y->regs[0x38 + (slot & 7)] & 0x70)) y->step[slot] = phase_step(y, slot);
        y->step_valid = 1;
        y->step_pm = y->phase_mod;
    }
    for (int slot = 0; slot < 32; slot++) y->op[slot].phase = (y->op[slot].phase + y->step[slot]) & 0xFFFFF;
    int32_t sum0 = 0, sum1 = 0;
    for (int ch = 0; ch < 8; ch++) {
        // Runs even for a channel routed to neither output, so that its feedback history stays
        // current.
        const int32_t v = channel(y, ch);
        if (y->regs[0x20 + ch] & 0x40) sum0 += v;
        if (y->regs[0x20 + ch] & 0x80) sum1 += v;
    }
    out[0] = quantise(sum0);
    out[1] = quantise(sum1);
}
