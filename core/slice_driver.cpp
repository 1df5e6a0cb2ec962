// The slice tick: translated 68K code calls it whenever its instruction budget is spent.
// Each call is one slice of the other processors; every 16th also does the frame's work.
// The process ends in here, at window close or at the frame limit.
#include <cstdio>
#include "core/board_io.h"
#include "core/core_main.h"
#include "core/frame_diag.h"
#include "core/m68k_runtime.h"
#include "core/slice_driver.h"
#include "core/slice_timing.h"
#include "platform/env.h"

namespace {
struct DriverState {
    int32_t vblank_countdown;
    int32_t serial_phase;
    bool pace_read;
    bool pace_on;
    uint64_t pace_anchor;
};
DriverState g_drv;
const SliceServices* g_svc;

// Falls back to the real services on first use, so a replacement set must be installed through
// slice_set_services before the first tick if the real ones are not to be used.
const SliceServices& svc() {
    if (!g_svc) g_svc = slice_real_services();
    return *g_svc;
}

// While the countdown runs, the slice is split into a part with the vblank window on and a part
// with it off. The two parts add up to kDspSliceInstr, so the DSP gets the same total in every
// slice.
void run_master_dsp(const SliceServices& s) {
    if (g_drv.vblank_countdown > 0) {
        int32_t n = slice_vblank_window_steps(kDspSliceInstr, g_drv.vblank_countdown, kDspFrameSteps);
        s.dsp_set_vblank_window(true);
        s.dsp_run_master(n);
        s.dsp_set_vblank_window(false);
        s.dsp_run_master(kDspSliceInstr - n);
        g_drv.vblank_countdown--;
    } else {
        s.dsp_set_vblank_window(false);
        s.dsp_run_master(kDspSliceInstr);
    }
}

void window_closed(const SliceServices& s, uint32_t frame) {
    if (core_perf_has_samples()) core_perf_report();
    s.board_eeprom_save();
    s.audio_close();
    s.host_shutdown();
    printf("[%s] window closed at frame %u\n", core_tag(), frame);
    fflush(stdout);
    s.exit(0);
}

void frame_limit_stop(const SliceServices& s, const M68kCpu* cpu, uint32_t frame) {
    core_dump_ram();
    if (core_perf_has_samples()) core_perf_report();
    s.rec_record_stop();
    s.audio_close();
    printf("[%s] stop at frame %u, %u traps\n", core_tag(), frame, cpu->stats.trap_count);
    fflush(stdout);
    // Status 3 tells a calling script that the run hit at least one trap; 0 means none.
    s.exit(cpu->stats.trap_count > 0 ? 3 : 0);
}

// <prefix>_PACE: windowless runs held to 59.9 frames a second when asked for.
void windowless_pace(const SliceServices& s, uint32_t frame) {
    if (!g_drv.pace_read) {
        char name[64];
        env_name(name, sizeof name, core_switch_prefix(), "PACE");
        g_drv.pace_on = env_flag(name, ENV_STARTS_ONE);
        g_drv.pace_anchor = s.ticks_ms();
        g_drv.pace_read = true;
    }
    if (!g_drv.pace_on) return;
    // Computed from the frame number, not added up frame by frame, so rounding does not
    // accumulate: frame 599 is due about 10000 ms after the anchor.
    uint64_t offset = (uint64_t)(frame * 1000.0 / 59.9);
    int64_t target = (int64_t)(g_drv.pace_anchor + offset);
    int64_t now = (int64_t)s.ticks_ms();
    // More than 50 ms late, the anchor moves so that this frame counts as on time, and the lost
    // time is not made up by a burst of fast frames. If the subtraction wraps, adding the offset
    // next time wraps it back.
    if (now - target > 50)
        g_drv.pace_anchor = (uint64_t)now - offset;
    else if (target - now > 0)
        s.delay_ms((uint32_t)(target - now));
}

// Frame work, every 16th slice. Returns only when the game goes on.
void frame_work(const SliceServices& s, M68kCpu* cpu) {
    // Incremented first, so the first frame is number 1 and the modulo tests below do not fire at
    // the start.
    uint32_t frame = ++cpu->clock.frame;
    const bool windowed = run_opts.window != 0;

    core_diag_sound_sweep(frame);
    if (run_opts.perf) core_perf_video_start();
    if (run_opts.gl_ready) {
        s.render_scene_walk(s.dsp_slave_active());
        core_diag_video_extras();
    }
    if (run_opts.perf) core_perf_sample(frame);
    core_diag_scripted_inputs(frame);

    if (windowed) {
        if (frame % kEepromSaveFrames == 0) s.board_eeprom_save();
        // While paused, the loop keeps calling host_frame and polling the network, but the frame
        // number and the guest stand still. Closing the window is still noticed during a pause.
        for (;;) {
            if (!s.host_frame()) {
                window_closed(s, frame);
                return;
            }
            if (!s.host_is_paused()) break;
            s.net_poll_idle();
        }
    } else {
        windowless_pace(s, frame);
    }

    s.link_online_prompts();
    s.rec_frame(frame);
    if (run_opts.perf) core_perf_frame_start();
    core_diag_shots(frame);

    // The next two slices run the master DSP with the vblank window, since run_master_dsp takes
    // one off per slice.
    g_drv.vblank_countdown = 2;
    s.dsp_irq_vblank();
    const bool env = s.board_env_active();
    if (!env) s.board_vblank();

    s.net_poll();
    s.link_frame_tick();

    if (!env) {
        s.service_irqs();
        // Delivers further link data within the same frame, servicing interrupts after each
        // delivery. It stops when a source other than the link is pending, when nothing is left to
        // deliver, or at the fixed limit.
        for (int i = 0; i < kExtraLinkDeliveries; i++) {
            if ((s.irq_pending() & ~(1u << kIrqSourceLink)) != 0) break;
            if (!s.link_deliver_next()) break;
            s.service_irqs();
        }
    }

    core_diag_debug_launches(frame);
    core_diag_ffb_log(frame);
    core_diag_dumps(frame);

    if (frame % kStatusFrames == 0) {
        const M68kStats& st = cpu->stats;
        printf("[%s] frame %u  traps %u  unmapped %u  romwrites %u  irqs %u/%u/%u/%u/%u/%u/%u  en %02X "
               "pc_sr %04X\n",
               core_tag(), frame, st.trap_count, st.unmapped_accesses, st.rom_writes, st.irq_taken[1],
               st.irq_taken[2], st.irq_taken[3], st.irq_taken[4], st.irq_taken[5], st.irq_taken[6],
               st.irq_taken[7], s.irq_enable(), m68k_get_sr(&cpu->regs));
        char dsp[256];
        dsp[0] = 0;
        s.dsp_status_text(dsp, sizeof dsp);
        dsp[sizeof dsp - 1] = 0;
        printf("     %s\n", dsp);
    }

    if (frame >= run_opts.frame_limit) frame_limit_stop(s, cpu, frame);
}
}  // namespace

// Passing null brings back the real services at the next tick.
void slice_set_services(const SliceServices* services) { g_svc = services; }

// Also clears pace_read, so the pacing switch is read again and a new anchor is taken.
void slice_driver_reset() { g_drv = DriverState{}; }

uint32_t core_frame_count() { return m68k_cur ? m68k_cur->clock.frame : 0; }

void core_slice_tick() {
    const SliceServices& s = svc();
    s.probe_abort();
    M68kCpu* cpu = m68k_cur;
    cpu->clock.budget = cpu->clock.frame_budget / kSlicesPerFrame;
    // Inside an interrupt handler the guest gets a short budget and nothing else happens. The
    // slice count does not advance, so frame work, which services interrupts itself, never starts
    // from within a handler.
    if (cpu->shadow.open_irq_frames > 0) {
        cpu->clock.budget = kIrqSliceBudget;
        return;
    }

    run_master_dsp(s);
    s.snd_run_slice();
    s.audio_mix_slice();

    if (slice_timer_tick(&g_drv.serial_phase)) s.dsp_irq_serial();

    // The count is raised before the test, so the frame's work comes at the end of its last slice,
    // after the DSP, sound and serial steps.
    if (++cpu->clock.slice % kSlicesPerFrame != 0) return;
    frame_work(s, cpu);
}
