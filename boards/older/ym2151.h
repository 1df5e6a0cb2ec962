// The YM2151 FM chip (8 channels of 4 operators, LFO, noise, two timers) as a plain
// record. It has no clock of its own: every access carries its time in YM clocks
// (64 a sample), and each generate call makes one output sample.
#pragma once
#include <cstdint>

struct ObYmOperator {
    uint32_t phase;    // 20 bits: 10-bit sine index, 10 fraction bits
    uint16_t atten;    // 0-1023 in 3/32 dB, 0 loudest
    uint8_t state;     // 0 attack, 1 decay, 2 sustain, 3 release
    uint8_t key;       // from register 0x08
    uint8_t key_seen;  // key at the last sample
    int16_t out[2];    // last output and the one before (M1 feedback)
};

typedef void (*ObYmIrqFn)(void* user, int level);

struct ObYm2151 {
    int32_t clock;
    uint8_t regs[256];
    uint8_t address;
    ObYmOperator op[32];  // slots 0-7 M1, 8-15 M2, 16-23 C1, 24-31 C2
    int32_t eg_div;
    int32_t eg_counter;
    uint32_t lfo_counter;
    uint8_t lfo_phase;
    uint8_t lfo_noise;
    uint8_t lfo_noise_at_zero;
    int32_t amp_mod;
    int32_t phase_mod;
    uint8_t amd, pmd;
    uint32_t noise_lfsr;
    uint32_t noise_counter;
    uint32_t noise_history;
    uint8_t noise_out;
    int64_t timer_a_time, timer_b_time;  // -1 while stopped
    uint8_t status;
    uint8_t csm_pending;
    int64_t now;
    uint64_t busy_until;
    uint64_t irq_rises;
    uint64_t irq_first_rise;
    int32_t irq_line;
    ObYmIrqFn irq_handler;
    void* irq_user;
    // Phase steps of the last sample: recomputed after a pitch register write, and for
    // channels with PMS when phase_mod moves.
    uint32_t step[32];
    int32_t step_pm;
    uint8_t step_valid;
};

ObYm2151* ob_ym_create(int32_t clock);
void ob_ym_destroy(ObYm2151* y);
void ob_ym_init(ObYm2151* y, int32_t clock);
void ob_ym_reset(ObYm2151* y);
uint32_t ob_ym_rate(const ObYm2151* y);
void ob_ym_set_irq_handler(ObYm2151* y, ObYmIrqFn fn, void* user);
int32_t ob_ym_irq_state(const ObYm2151* y, uint64_t* rises, uint64_t* first_rise);
void ob_ym_update_timers(ObYm2151* y, uint64_t t);
void ob_ym_write(ObYm2151* y, uint64_t t, int port, uint8_t value);
uint8_t ob_ym_read_status(ObYm2151* y, uint64_t t);
void ob_ym_generate(ObYm2151* y, uint64_t t, int32_t out[2]);
uint32_t ob_ym_phase_inc(const ObYm2151* y, int slot);

// The shared tables, built at the first init and read-only after.
struct ObYmTables {
    uint16_t log_sine[256];
    uint16_t power[256];
    uint16_t phase_step[768];
};
const ObYmTables* ob_ym_tables();

// The sound board's thin FM interface.
inline void ob_fm_reset(ObYm2151* y) { ob_ym_reset(y); }
inline uint32_t ob_fm_rate(const ObYm2151* y) { return ob_ym_rate(y); }
inline void ob_fm_write(ObYm2151* y, uint64_t t, int port, uint8_t v) { ob_ym_write(y, t, port, v); }
inline uint8_t ob_fm_read(ObYm2151* y, uint64_t t) { return ob_ym_read_status(y, t); }
inline void ob_fm_generate(ObYm2151* y, uint64_t t, int32_t out[2]) { ob_ym_generate(y, t, out); }
