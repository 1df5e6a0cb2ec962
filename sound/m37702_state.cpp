// M37702 on-chip peripherals: registers, timers, A/D converter, interrupt controller.
#include "sound/m37702_state.h"

#include <cstdio>
#include <cstring>

#include "platform/env.h"
#include "sound/m37702_internal.h"

// Keeps the on-chip registers in step with the CPU by means of one shared clock, the cycles
// counter. Register writes arm absolute due times for timers and A/D conversions; m377_check_irqs
// later turns expired ones into pending bits and takes the winning interrupt. One line number
// indexes the pending bits, this vector table and the level registers from 0x70. m377_init has to
// come before m377_reset, which already reads the reset vector through the callbacks.
const uint16_t kM377LineVector[kM377Lines] = {
    0xFFD6, 0xFFDC, 0xFFDE, 0xFFD8, 0xFFDA, 0xFFEE, 0xFFEC, 0xFFEA,
    0xFFE8, 0xFFE6, 0xFFE4, 0xFFE2, 0xFFE0, 0xFFF4, 0xFFF2, 0xFFF0,
};

// Cycles per timer count by mode bits 6-7.
static const uint32_t kPrescale[4] = {2, 16, 64, 512};

// Timer-start jitter, read at the first start; re-read while negative.
static long g_jitter = -1;

// The hooks and analog inputs are zeroed too, so a board sets them after this call.
void m377_init(M377State* s, M377Read8Fn read8, M377Write8Fn write8, void* user) {
    memset(s, 0, sizeof *s);
    s->read8 = read8;
    s->write8 = write8;
    s->user = user;
}

void m377_reset(M377State* s) {
    s->S = 0x01FF;
    memset(s->sfr, 0, sizeof s->sfr);
    s->sfr[0x34] = 0x08;
    s->sfr[0x3C] = 0x08;
    s->sfr[0x35] = 0x02;
    s->sfr[0x3D] = 0x02;
    memset(s->analog_result, 0, sizeof s->analog_result);
    memset(s->timer_due, 0, sizeof s->timer_due);
    s->timer_running = 0;
    s->analog_due = 0;
    s->pending = 0;
    s->irq_count = 0;
    s->PS = 0x34;
    s->A = s->B = s->X = s->Y = s->DPR = 0;
    s->PG = s->DT = 0;
    s->wait = 0;
    s->halted = 0;
    // The clock restarts with the first vector byte's cycle already counted. Due times are
    // absolute cycles, so they are cleared along with it.
    s->cycles = 1;
    uint8_t lo = s->read8(s->user, 0xFFFE);
    s->cycles++;
    uint8_t hi = s->read8(s->user, 0xFFFF);
    s->PC = (uint16_t)(lo | hi << 8);
}

// Results are 16-bit, low byte at the even address: 0x23 gives the high byte of result 1.
uint8_t m377_sfr_read(M377State* s, uint32_t a) {
    if (a >= 0x20 && a < 0x30) {
        uint16_t v = s->analog_result[(a - 0x20) >> 1];
        return (a & 1) ? (uint8_t)(v >> 8) : (uint8_t)v;
    }
    if (s->sfr_read_hook && (a == 0x0A || a == 0x0B || a == 0x0E))
        return s->sfr_read_hook(s->user, (uint8_t)a, s->sfr[a]);
    return s->sfr[a];
}

uint8_t m377_read8(M377State* s, uint32_t addr) { return m377i_read(s, addr & 0xFFFFFF); }
void m377_write8(M377State* s, uint32_t addr, uint8_t value) { m377i_write(s, addr & 0xFFFFFF, value); }

static uint32_t timer_reload(const M377State* s, int i) {
    return (uint32_t)(s->sfr[0x46 + 2 * i] | s->sfr[0x47 + 2 * i] << 8);
}
static uint32_t timer_prescale(const M377State* s, int i) { return kPrescale[s->sfr[0x56 + i] >> 6]; }

static bool stray_pc_allowed(uint16_t pc) {
    return (pc >= 0xC030 && pc <= 0xC700) || (pc >= 0xCD90 && pc <= 0xCDC0) || pc == 0xD1D4 ||
           pc == 0xD24F;
}

// Runs before the store, so the old value can still be printed, and disarms itself after one
// report.
static void stray_report(M377State* s, uint8_t r, uint8_t v) {
    printf("[M377] STRAY peripheral write SFR[%02X]=%02X (was %02X) at pc=%04X A=%04X B=%04X X=%04X "
           "Y=%04X DPR=%04X DT=%02X ps=%04X\n  path:",
           r, v, s->sfr[r], s->PC, s->A, s->B, s->X, s->Y, s->DPR, s->DT, s->PS);
    for (int k = 0; k < 64; k++) printf(" %04X", s->pc_history[(s->pc_history_pos + k) & 63]);
    printf("\n");
    fflush(stdout);
    s->stray_armed = 0;
}

void m377_sfr_write(M377State* s, uint8_t r, uint8_t v) {
    r &= 0x7F;
    uint8_t old = s->sfr[r];
    if (s->stray_armed && (r == 0x40 || (r >= 0x50 && r <= 0x5F)) && !stray_pc_allowed(s->PC))
        stray_report(s, r, v);
    // With old 0x3A, writing 0x01 gives 0x0B, while writing 0x05 gives 0x3F.
    if (r == 0x35 || r == 0x3D) {
        // Bits 0 and 2 are written; 1 and 3 are status; 4-7 survive only with bit 2 set.
        s->sfr[r] = (uint8_t)((v & 0x05) | (old & ((v & 0x04) ? 0xFA : 0x0A)));
        return;
    }
    s->sfr[r] = v;
    if (s->sfr_write_hook && (r == 0x0A || r == 0x0B || r == 0x0E || r == 0x32)) {
        s->sfr_write_hook(s->user, r, v);
        return;
    }
    // Only a 0 to 1 change of bit 6 starts a conversion; writing it again while set keeps the
    // current due time. An analog_due of 0 means idle.
    if (r == 0x1E) {
        if (!(v & 0x40))
            s->analog_due = 0;
        else if (!(old & 0x40))
            s->analog_due = s->cycles + ((v & 0x80) ? 228 : 456);
        return;
    }
    if (r == 0x40) {
        for (int i = 0; i < 8; i++) {
            uint8_t bit = (uint8_t)(1u << i);
            if (!(v & bit)) {
                s->timer_running &= (uint8_t)~bit;
                continue;
            }
            // A timer already started keeps its phase when its bit is written as 1 again.
            if (old & bit) continue;
            uint8_t mode = s->sfr[0x56 + i];
            uint32_t reload = timer_reload(s, i);
            // Only mode 0 runs on the clock, and not with reload 0 at the fastest prescale. Reload
            // 99 at prescale 16 falls due 1600 cycles later, plus any jitter.
            if ((mode & 3) == 0 && (reload != 0 || (mode >> 6) != 0)) {
                if (g_jitter < 0) g_jitter = env_decimal("VANTOMIR_SNDTJITTER", 0);
                uint64_t jitter = g_jitter > 0 ? (uint64_t)g_jitter : 0;
                s->timer_running |= bit;
                s->timer_due[i] = s->cycles + (uint64_t)timer_prescale(s, i) * (reload + 1) + jitter;
            } else {
                s->timer_running &= (uint8_t)~bit;
            }
        }
    }
}

static void analog_step(M377State* s) {
    uint8_t c = s->sfr[0x1E];
    int n = c & 7;
    s->analog_result[n] = s->analog_in[n];
    uint32_t period = (c & 0x80) ? 228 : 456;
    bool repeat = (c & 0x08) != 0;
    bool end;
    // A sweep advances the channel in the control register but tests the one just converted: low
    // bits 1 in 0x1F end it after channel 3.
    if (c & 0x10) {
        s->sfr[0x1E] = (uint8_t)((c & ~7) | ((n + 1) & 7));
        end = !repeat && n == 2 * (s->sfr[0x1F] & 3) + 1;
    } else {
        end = !repeat;
    }
    if (end) {
        s->pending |= 1u;
        s->wait = 0;
        s->analog_due = 0;
        // Dropping the start bit lets the next write that sets it count as a new start.
        s->sfr[0x1E] &= (uint8_t)~0x40;
    } else {
        s->analog_due = s->cycles + period;
    }
}

static void take_irq(M377State* s, int line, int level) {
    s->irq_count++;
    s->pending &= ~(1u << line);
    s->cycles++;
    // Captured before PS changes, so the stack receives the interrupted state.
    uint8_t bytes[5] = {s->PG, (uint8_t)(s->PC >> 8), (uint8_t)s->PC, (uint8_t)(s->PS >> 8), (uint8_t)s->PS};
    for (int k = 0; k < 5; k++) {
        if (k) s->cycles++;
        // A stack pointer below 0x80 pushes into the on-chip registers, with their side effects.
        if (s->S < 0x80)
            m377_sfr_write(s, (uint8_t)s->S, bytes[k]);
        else
            s->write8(s->user, s->S, bytes[k]);
        s->S--;
    }
    s->PS = (uint16_t)((s->PS & ~M377_D) | M377_I);
    s->cycles++;
    s->PG = 0;
    uint16_t vec = kM377LineVector[line];
    uint8_t lo = s->read8(s->user, vec);
    s->cycles++;
    uint8_t hi = s->read8(s->user, (uint32_t)vec + 1);
    s->PC = (uint16_t)(lo | hi << 8);
    s->PS = (uint16_t)((s->PS & ~M377_IPL_MASK) | (level << 8));
}

void m377_check_irqs(M377State* s) {
    if (s->timer_running) {
        for (int i = 0; i < 8; i++) {
            if (!(s->timer_running & (1u << i)) || s->timer_due[i] > s->cycles) continue;
            uint64_t period = (uint64_t)(timer_reload(s, i) + 1) * timer_prescale(s, i);
            // Skips all missed periods but keeps the phase: due 1000, period 300, now 1700 gives
            // 1900 and a single request.
            s->timer_due[i] += ((s->cycles - s->timer_due[i]) / period + 1) * period;
            s->pending |= 1u << (5 + i);
            s->wait = 0;
        }
    }
    if (s->analog_due != 0 && s->analog_due <= s->cycles) analog_step(s);
    if (s->pending == 0 || (s->PS & M377_I)) return;
    int best = (s->PS >> 8) & 7;
    int line = -1;
    // Scanning downwards with a strict comparison gives ties to the higher line; level 0 can't
    // win.
    for (int l = kM377Lines - 1; l >= 0; l--) {
        if (!(s->pending & (1u << l))) continue;
        int level = s->sfr[0x70 + l] & 7;
        if (level > best) {
            best = level;
            line = l;
        }
    }
    if (line >= 0) take_irq(s, line, best);
}

uint64_t m377_next_event(const M377State* s) {
    uint64_t next = ~0ull;
    for (int i = 0; i < 8; i++)
        if ((s->timer_running & (1u << i)) && s->timer_due[i] < next) next = s->timer_due[i];
    if (s->analog_due != 0 && s->analog_due < next) next = s->analog_due;
    return next;
}

void m377_raise_irq(M377State* s, int code) {
    for (int l = 0; l < kM377Lines; l++) {
        if ((int)kM377LineVector[l] - 0xFFE0 == code) {
            s->pending |= 1u << l;
            break;
        }
    }
    s->wait = 0;
    m377_check_irqs(s);
}

void m377_timer_count(M377State* s, int i, int level) {
    if (i < 0 || i > 7) return;
    if (!(s->sfr[0x40] & (1u << i)) || (s->sfr[0x56 + i] & 3) != 1) return;
    bool up = (s->sfr[0x56 + i] & 0x10) ? level != 0 : (s->sfr[0x44] & (1u << i)) != 0;
    uint16_t v = (uint16_t)timer_reload(s, i);
    // Only timers 0 to 4 can count up. The count lives in the reload registers and wraps at 16
    // bits, 0 down to 0xFFFF.
    v = (uint16_t)((i <= 4 && up) ? v + 1 : v - 1);
    s->sfr[0x46 + 2 * i] = (uint8_t)v;
    s->sfr[0x47 + 2 * i] = (uint8_t)(v >> 8);
}
