// The older board's sound board: the 6809 sound CPU with its banked ROM, work RAM, the
// YM2151 and Tesmo chips and the dual-port RAM, mixed into a 48 kHz stereo ring that the
// main loop drains. Times are sound cycles of a 2,048,000 Hz clock. Main thread only.
#pragma once
#include <cstdint>
#include <cstdio>

#include "boards/older/cpu/ob_m6809_contract.h"
#include "boards/older/tesmo.h"
#include "boards/older/ym2151.h"

// The event-time grid the sound CPU and the Drixo MCU share: events they schedule fall
// on a grid of 2,048,000 / 60,000 cycles anchored at the latest event either reached.
// The board owns one and hands it to both.
struct ObEventGrid {
    uint64_t latest;
};
void ob_clock_note(ObEventGrid* g, uint64_t t);
uint64_t ob_clock_round(const ObEventGrid* g, uint64_t t);

constexpr uint32_t kObSndRingFrames = 65536;
constexpr int32_t kObSndFmClock = 3579545;
constexpr int32_t kObSndClock = 2048000;

typedef void (*ObSndTraceFn)(uint16_t pc, uint64_t clock, void* user);
typedef void (*ObSndDpramWriteFn)(uint32_t offset, uint8_t value, void* user);
typedef uint8_t (*ObSndReadHookFn)(uint16_t addr, uint8_t value, void* user);
// kind 0 write, 1 status read, 2 sample generated.
typedef void (*ObSndFmHookFn)(uint64_t ym_time, int kind, int port, uint8_t value, void* user);

struct ObSoundBoard {
    ObM6809State cpu;
    ObTesmo pcm;
    ObYm2151* fm;
    const uint8_t* sound_rom;
    const uint8_t* voice_rom[4];
    uint8_t* dpram;
    uint8_t ram[8192];
    int32_t bank;
    int32_t held;
    uint64_t clock;
    int64_t timer_event;  // -1: none
    double next_pcm_time, next_fm_time, next_out_time;
    double pcm_prev_time, pcm_cur_time;
    double fm_prev_time, fm_cur_time;
    int32_t pcm_a_prev, pcm_a_cur, pcm_b_prev, pcm_b_cur;
    int32_t fm_0_prev, fm_0_cur, fm_1_prev, fm_1_cur;
    int16_t ring[kObSndRingFrames][2];
    uint32_t ring_read, ring_write;
    ObSndTraceFn trace_hook;
    void* trace_user;
    ObSndDpramWriteFn dpram_write_hook;
    void* dpram_write_user;
    ObSndReadHookFn read_hook;
    void* read_user;
    int32_t reset_request;
    ObSndFmHookFn fm_hook;
    void* fm_user;
};
extern ObSoundBoard ob_snd;

// ---- Board side ----
// rom: the 128 KB sound program (8 banks of 16 KB); voices: the four 512 KB voice ROMs;
// dpram: the 2 KB dual-port RAM; grid: the board's event-time grid. Returns 0.
int ob_snd_init(const uint8_t* rom, const uint8_t* const voices[4], uint8_t* dpram, ObEventGrid* grid);
void ob_snd_reset(int hold);      // 1 hold the CPU in reset, 0 release it
void ob_snd_run(int32_t cycles);  // sound cycles on the 2.048 MHz grid
uint64_t ob_snd_clock();
// Up to count stereo frames (interleaved int16 pairs), oldest first; appended to the WAV
// capture when one is open.
int32_t ob_snd_pull(int16_t* frames, int32_t count);
const char* ob_snd_mode_name();

// ---- Callbacks given to the CPU and the chips ----
uint8_t ob_snd_cpu_read(void* user, uint16_t addr);
void ob_snd_cpu_write(void* user, uint16_t addr, uint8_t value);
void ob_snd_cpu_hook(void* user, ObM6809State* s);
int32_t ob_snd_pcm_rom_read(void* user, uint32_t address);
void ob_snd_pcm_irq(void* user, int level);
void ob_snd_pcm_timer(void* user, int32_t code);

// ---- Debug interface ----
uint32_t ob_snd_ring_fill();
void ob_snd_set_trace_hook(ObSndTraceFn fn, void* user);
void ob_snd_set_dpram_write_hook(ObSndDpramWriteFn fn, void* user);
int32_t ob_snd_bad_postbyte();
void ob_snd_clear_bad_postbyte();
int32_t ob_snd_bank();
int32_t ob_snd_stopped(uint16_t* pc);
void ob_snd_set_read_hook(ObSndReadHookFn fn, void* user);
void ob_snd_force_call(uint16_t addr);
void ob_snd_request_reset();
void ob_snd_set_fm_hook(ObSndFmHookFn fn, void* user);

// The fast-forward's skip after a probed pass of L cycles ending at clock: whole passes
// that leave at least two before limit; 0 when L is 0 or fewer than three passes fit.
uint64_t ob_snd_ff_skip(uint64_t clock, uint64_t pass, uint64_t limit);

// ---- Diagnostics ----
// Writes the coverage file, closes the YM log and finishes the WAV capture; safe to run
// more than once.
void ob_snd_atexit();
// Coverage buffer layout: 8 banks of 65,536 bytes, then the fixed window from 0x80000.
constexpr uint32_t kObSndCovBytes = 9 * 65536;
// Marks in cov every line of an earlier coverage file ("%x %d" or "%x").
void ob_snd_cov_merge(FILE* f, uint8_t* cov);
// The coverage file text for cov; the caller frees it. Null when out of memory.
char* ob_snd_cov_text(const uint8_t* cov, size_t* len);
