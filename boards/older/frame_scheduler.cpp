// The frame scheduler: slices, budgets with carries, device catch-up and vblank.
#include "boards/older/frame_scheduler.h"

#include <cstdio>
#include <cstdlib>

#include "boards/older/drixo_mcu.h"
#include "boards/older/dsp_pair.h"
#include "boards/older/link_glue.h"
#include "boards/older/older_board.h"
#include "boards/older/sound_board.h"
#include "boards/older/twin_m68k.h"
#include "platform/env.h"

ObScheduler ob_sched = {200, 19000, {0, 0}, {0, 0}, 0, 0.0, 0.0, 0, false};

namespace {

const ObSliceOps kBoardOps = {
    ob_m68k_run,   ob_m68k_set_frame, ob_dsp_run,    ob_dsp_error,       ob_drixo_clock,    ob_drixo_run,
    ob_drixo_vblank, ob_snd_clock,    ob_snd_run,    ob_link_slice,      ob_link_frame_sync, ob_link_frame_end,
};
const ObSliceOps* g_ops = &kBoardOps;

bool g_clklog;  // <prefix>_CLKLOG, read with the other switches at start-up

// Runs CPU c for b instructions plus what it is owed and keeps the difference for the next slice.
// With b 95 and no carry, a CPU that executes 98 leaves a carry of -3, so its next budget is 92.
void run_cpu(int c, int32_t b) {
    const int only = ob_board.only_cpu;
    if ((only == 0 || only == 1) && only != c) return;  // carry frozen
    // A held slave loses its carry, so it comes back with a plain budget rather than a debt or
    // credit from before the hold.
    if (c == 1 && only == -1 && ob_board.slave_held) {
        ob_sched.carry[1] = 0;
        return;
    }
    int32_t budget = b + ob_sched.carry[c];
    int32_t n = g_ops->m68k_run(c, budget);
    ob_sched.executed[c] += (uint64_t)(n > 0 ? n : 0);
    int64_t carry = (int64_t)budget - n;
    // The carry stays within one slice's share, which keeps the next budget between 0 and 2 * b. A
    // CPU that executes nothing can't pile up a long burst.
    if (carry > b) carry = b;
    if (carry < -b) carry = -b;
    ob_sched.carry[c] = (int32_t)carry;
}

}  // namespace

void ob_sched_set_ops(const ObSliceOps* ops) { g_ops = ops ? ops : &kBoardOps; }
const ObSliceOps* ob_sched_board_ops() { return &kBoardOps; }

void ob_sched_read_env() {
    const char* s = getenv("ORV_SLICES");
    int slices = s ? atoi(s) : 200;
    // The count is a divisor in ob_board_frame, so it must be at least 1. The default 200 is in
    // range, so s is not null when the message prints it.
    if (slices < 1 || slices > kObMaxSlices) {
        int bounded = slices < 1 ? 1 : kObMaxSlices;
        fprintf(stderr, "[ORV] ORV_SLICES %s is outside 1..%d: %d slices\n", s, kObMaxSlices, bounded);
        slices = bounded;
    }
    const char* p = getenv("ORV_IPF");
    int ipf = p ? atoi(p) : 19000;
    if (ipf < 0) {
        fprintf(stderr, "[ORV] ORV_IPF %s is below 0: 0 instructions a frame\n", p);
        ipf = 0;
    }
    ob_sched.slices = slices;
    ob_sched.ipf = ipf;
    char name[48];
    g_clklog = env_flag(env_name(name, sizeof name, ob_board_prefix(), "CLKLOG"), ENV_IS_SET);
}

int32_t ob_sched_slice_ticks(int32_t i, int32_t s) {
    // Each slice is the difference of two rounded-down running totals, so the rounding cancels
    // over a frame. With 200 slices most have 1025 ticks; slice 39 goes from 39975 to 41001 and
    // has 1026.
    return (int32_t)((int64_t)kObTicksPerFrame * (i + 1) / s - (int64_t)kObTicksPerFrame * i / s);
}

void ob_board_frame() {
    // run_cpu reads g_ops itself, so the table must not be swapped during a frame: CPUs and
    // devices would then come from different tables.
    const ObSliceOps* ops = g_ops;
    const uint32_t f = ob_board.frame;
    ops->m68k_set_frame(0, f);
    ops->m68k_set_frame(1, f);
    ops->link_frame_sync(f);

    const int32_t S = ob_sched.slices;
    // The remainder is dropped: 19000 / 200 gives 95, and so does 19100 / 200.
    const int32_t b = ob_sched.ipf / S;
    // For 200 slices this is 182. It is below S for every S from 1 up.
    const int32_t V = (int32_t)((int64_t)S * 480 / 525);
    for (int32_t i = 0; i < ob_sched.slices; i++) {
        const int32_t ticks = ob_sched_slice_ticks(i, ob_sched.slices);
        run_cpu(0, b);
        run_cpu(1, b);

        // Ticks become DSP cycles and the fraction moves on to the next slice: 1025 ticks give
        // 834.147, so 834 run and 0.147 is kept.
        double x = ticks * 10.0 / 12.288 + ob_sched.dsp_frac;
        int32_t d = (int32_t)x;
        ob_sched.dsp_frac = x - d;
        if (!ob_sched.dsps_stopped) {
            ob_sched.dsp_cycles += (uint64_t)d;
            if (!ops->dsp_run(d)) {
                // The first failure latches: later slices skip the DSPs while the rest of the
                // board keeps running.
                ob_sched.dsps_stopped = true;
                const char* e = ops->dsp_error();
                fprintf(stderr, "[ORV] the DSPs stopped (frame %u): %s\n", f, e ? e : "?");
            }
        }

        double y = ticks / 6.0 + ob_sched.io_frac;
        int32_t k = (int32_t)y;
        ob_sched.io_frac = y - k;
        // Starts from the further of the two clocks, so the target is not behind a device that has
        // already run.
        if (ob_sched.io_target == 0) {
            uint64_t dc = ops->drixo_clock(), sc = ops->snd_clock();
            ob_sched.io_target = dc > sc ? dc : sc;
        }
        ob_sched.io_target += (uint64_t)k;
        uint64_t dc = ops->drixo_clock();
        // Running up to an absolute target absorbs overruns: a device that stops at 173 for a
        // target of 170 gets 168 cycles when the target moves to 341.
        if (dc < ob_sched.io_target) ops->drixo_run((int32_t)(ob_sched.io_target - dc));
        uint64_t sc = ops->snd_clock();
        if (sc < ob_sched.io_target) ops->snd_run((int32_t)(ob_sched.io_target - sc));

        ops->link_slice(i);
        // Signalled only after both CPUs and the devices have run slice V.
        if (i == V) {
            ob_irq_vblank(0);
            ob_irq_vblank(1);
            ops->drixo_vblank();
        }
    }
    if (g_clklog && f % 600 == 0)
        fprintf(stderr, "[CLK] f%u io %llu snd %llu\n", f, (unsigned long long)ops->drixo_clock(),
                (unsigned long long)ops->snd_clock());
    ops->link_frame_end(f);
    ob_board.frame = f + 1;
}
