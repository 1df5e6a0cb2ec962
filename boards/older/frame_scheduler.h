// The older board's frame scheduler: one call runs the board for one video frame of
// 205005 ticks (12.288 MHz), cut into slices; in each slice both 68Ks run their share of
// the instruction budget, then the DSP pair, the I/O MCU and the sound CPU catch up with
// the slice's end and the link is serviced. Vblank comes at slice S * 480 / 525.
#pragma once
#include <cstdint>

constexpr int32_t kObTicksPerFrame = 205005;
constexpr int32_t kObMaxSlices = 10000;

struct ObScheduler {
    int32_t slices;        // per frame, 1..10000 (ORV_SLICES, default 200)
    int32_t ipf;           // 68K instructions per frame per CPU (ORV_IPF, default 19000)
    int32_t carry[2];      // instructions owed (+) or overrun (-), within +-ipf/slices
    uint64_t executed[2];  // instructions run by each CPU since start
    uint64_t io_target;    // common target of the I/O MCU and sound CPU; 0: not set yet
    double io_frac;
    double dsp_frac;
    uint64_t dsp_cycles;   // handed to the DSP pair since start
    bool dsps_stopped;
};
extern ObScheduler ob_sched;

// What a slice runs. The board's own table drives the real devices; tests install
// fixture CPUs and devices.
struct ObSliceOps {
    int32_t (*m68k_run)(int cpu, int32_t budget);
    void (*m68k_set_frame)(int cpu, uint32_t frame);
    bool (*dsp_run)(int32_t cycles);
    const char* (*dsp_error)();
    uint64_t (*drixo_clock)();
    void (*drixo_run)(int32_t cycles);
    void (*drixo_vblank)();
    uint64_t (*snd_clock)();
    void (*snd_run)(int32_t cycles);
    void (*link_slice)(int slice);
    void (*link_frame_sync)(uint32_t frame);
    void (*link_frame_end)(uint32_t frame);
};
void ob_sched_set_ops(const ObSliceOps* ops);  // null: the board's devices
const ObSliceOps* ob_sched_board_ops();

// ORV_SLICES and ORV_IPF, bounded with one log line each when out of range, and the
// game's <prefix>_CLKLOG.
void ob_sched_read_env();
// Ticks of slice i of s: 205005 spread so that a frame always has all of them.
int32_t ob_sched_slice_ticks(int32_t i, int32_t s);
void ob_board_frame();
