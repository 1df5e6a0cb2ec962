// The enhanced board's slice scheduler and frame.
#include "boards/enhanced/eb_sched.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "boards/enhanced/eb_dsp.h"
#include "boards/enhanced/eb_eeprom.h"
#include "boards/enhanced/eb_input.h"
#include "boards/enhanced/eb_link.h"
#include "boards/enhanced/eb_main.h"
#include "boards/enhanced/eb_memory.h"
#include "boards/enhanced/eb_output.h"
#include "boards/enhanced/eb_recording.h"
#include "boards/enhanced/eb_sound.h"
#include "boards/enhanced/eb_video.h"
#include "core/m68k_runtime.h"
#include "core/slice_timing.h"
#include "host/hostx.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/message_box.h"

namespace {

constexpr uint32_t kSlicesPerFrame = 16;
// Replaces the usual share of the frame while an interrupt handler is running.
constexpr int32_t kIrqSliceBudget = 1000;
constexpr uint32_t kEepromSaveFrames = 120;
constexpr uint32_t kStatusFrames = 60;

// What the scheduler carries from slice to slice. The *_read flags mark settings already taken
// from the environment, so clearing the record makes them be read again.
struct SchedState {
    uint32_t slice_count;
    int32_t dsp_timer_acc;
    // Slices left in which the DSP still sees the vblank window; vblank() sets it to 2.
    int32_t dsp_window;
    // DSP steps already run ahead at vblank and not yet taken off the following slices.
    int32_t dsp_prerun;
    bool lead_read;
    int32_t dsp_lead;
    bool slow_read;
    int slow_period, slow_ms, slow_count;
    bool stage_running;
};
SchedState st;

// ENG_FTIME: frame, prep (picture) and host times, reported every 60 frames.
struct Ftime {
    bool read, on;
    double last_start;
    bool have_start;
    double frame_sum, prep_sum, host_sum;
    int count;
    // max_prep and max_host belong to the longest frame; they are not maxima of their own.
    double max_frame, max_prep, max_host;
    double last_prep, last_host;
    double prep_start, prep_end;
    EbRenderCounters at_report;
};
Ftime ft;

double now_s() { return (double)clock_now_ns() / 1e9; }

// Zeroed first, so a service table without counters reports zeros.
void counters(const EbSchedServices& s, EbRenderCounters* out) {
    *out = EbRenderCounters{};
    if (s.render_counters) s.render_counters(out);
}

// A frame is timed from one start to the next, so its length is known only when the following
// frame begins. The first call just sets the starting point.
void ftime_frame_start(const EbSchedServices& s) {
    if (!ft.read) {
        ft.read = true;
        ft.on = env_text("ENG_FTIME") != nullptr;
        if (ft.on) {
            if (s.render_timing_on) s.render_timing_on();
            counters(s, &ft.at_report);
        }
    }
    if (!ft.on) return;
    double t = now_s();
    if (ft.have_start) {
        double d = t - ft.last_start;
        ft.frame_sum += d;
        ft.count++;
        if (d > ft.max_frame) {
            ft.max_frame = d;
            // last_prep and last_host still describe the frame that has just ended, because this
            // runs before the new frame's picture is made.
            ft.max_prep = ft.last_prep;
            ft.max_host = ft.last_host;
        }
    }
    ft.last_start = t;
    ft.have_start = true;
}

void ftime_host_done(uint32_t f) {
    if (!ft.on) return;
    // Host time runs from the end of the picture to this call, so a screenshot taken in between
    // counts as host time.
    double host = now_s() - ft.prep_end, prep = ft.prep_end - ft.prep_start;
    ft.last_prep = prep;
    ft.last_host = host;
    ft.prep_sum += prep;
    ft.host_sum += host;
    if (host > 0.04) printf("[FTIME-SLOW] frame %u  host %.1f ms  (prep %.1f)\n", f, host * 1e3, prep * 1e3);
}

// The cpu figure is what remains of the average: 16.7 ms with 3.0 prep and 10.0 host leaves 3.7.
// Draws and binds are per frame, while resets are the total since the previous report.
void ftime_report(const EbSchedServices& s, uint32_t f) {
    if (!ft.on || f % 60 != 0 || ft.count == 0) return;
    EbRenderCounters now;
    counters(s, &now);
    const double n = ft.count;
    const double avg = ft.frame_sum / n, prep = ft.prep_sum / n, host = ft.host_sum / n;
    printf("[FTIME] frame %u  avg %.2f ms = cpu %.2f + prep %.2f + host %.2f   max %.2f (prep %.2f host %.2f) | bake "
           "%.2f clip %.2f gl %.2f draws %ld binds %ld resets %ld\n",
           f, avg * 1e3, (avg - prep - host) * 1e3, prep * 1e3, host * 1e3, ft.max_frame * 1e3, ft.max_prep * 1e3,
           ft.max_host * 1e3, (now.bake_s - ft.at_report.bake_s) / n * 1e3, (now.clip_s - ft.at_report.clip_s) / n * 1e3,
           (now.gl_s - ft.at_report.gl_s) / n * 1e3, (now.draws - ft.at_report.draws) / ft.count,
           (now.binds - ft.at_report.binds) / ft.count, now.resets - ft.at_report.resets);
    ft.frame_sum = ft.prep_sum = ft.host_sum = 0;
    ft.count = 0;
    ft.max_frame = ft.max_prep = ft.max_host = 0;
    ft.at_report = now;
}
const EbSchedServices* g_svc;

// Falls back to the real services on first use, and again after eb_sched_set_services was given
// null.
const EbSchedServices& svc() {
    if (!g_svc) g_svc = eb_sched_real_services();
    return *g_svc;
}

const char* tag() { return eb_desc && eb_desc->tag ? eb_desc->tag : "EB"; }

// Runs one slice's share of DSP steps, split at the end of the vblank window, and takes off the
// steps that vblank() ran early. With per 1000, w 300 and a prerun of 500, the window part runs 0
// steps and the rest 700 - 200 = 500, so with the early 500 the total is still 1000.
void dsp_slice(const EbSchedServices& s) {
    const int32_t per = (int32_t)(eb_opts.dsp_steps / (long)kSlicesPerFrame);
    if (st.dsp_window <= 0) {
        s.dsp_set_window(false);
        s.dsp_run(per);
        return;
    }
    const int32_t w = slice_vblank_window_steps(per, st.dsp_window, (int32_t)eb_opts.dsp_steps);
    s.dsp_set_window(true);
    int32_t m = st.dsp_prerun < w ? st.dsp_prerun : w;
    st.dsp_prerun -= m;
    s.dsp_run(w - m);
    s.dsp_set_window(false);
    int32_t m2 = st.dsp_prerun < per - w ? st.dsp_prerun : per - w;
    st.dsp_prerun -= m2;
    s.dsp_run(per - w - m2);
    st.dsp_window--;
}

// Exactly one source of inputs per frame.
void frame_inputs(const EbSchedServices& s, uint32_t f) {
    // A replay comes before all other sources, so nothing else can alter the recorded inputs.
    if (s.replay_active()) {
        s.replay_apply(f);
        return;
    }
    if (eb_opts.stage_name && eb_desc->stage_script) {
        uint16_t b = 0;
        int a0 = 0x200, a1 = 0, a2 = 0;
        st.stage_running =
            eb_desc->stage_script(eb_opts.stage_name, (int)((long)f - eb_opts.stage_start), &b, &a0, &a1, &a2);
        if (st.stage_running) {
            s.snd_set_inputs(b, a0, a1, a2);
            return;
        }
        // A finished stage script is dropped, and the same frame goes on to the sources below.
        eb_opts.stage_name = nullptr;
    }
    const bool scripted = eb_opts.autoplay || eb_opts.press_count > 0 || eb_opts.pedal_frame >= 0;
    if (eb_opts.window != 0 && !scripted) return;  // the host frame reads them
    // Script time is either a signed long read from guest memory or the frame number less an
    // offset, so presses can follow the game's own counter.
    long t = eb_opts.clock_address ? (long)(int32_t)eb_mem_read((uint32_t)eb_opts.clock_address, 4)
                                   : (long)f - eb_opts.input_offset;
    uint16_t b = 0;
    for (int i = 0; i < eb_opts.press_count; i++) {
        const EbPress& p = eb_opts.presses[i];
        // The end is exclusive: start 100 with length 5 holds the buttons for times 100 to 104.
        // Overlapping presses are combined.
        if (p.start <= t && t < p.start + p.length) b |= p.mask;
    }
    int a0 = 0x200, a1 = 0, a2 = 0;
    if (eb_opts.pedal_frame >= 0 && t >= eb_opts.pedal_frame) a1 = eb_desc->pedal_value;
    // Runs after the presses and the pedal and receives their values by pointer, so it can keep or
    // replace them.
    if (eb_opts.autoplay && eb_desc->autoplay) eb_desc->autoplay((int)t, &b, &a0, &a1, &a2);
    s.snd_set_inputs(b, a0, a1, a2);
}

// Delays chosen frames as ENG_SLOWFRAME asks, in the form period:ms:count. 60:50:2 sleeps 50 ms in
// frames 60, 61, 120, 121 and so on; a missing count means 1, and a period or time of 0 turns it
// off.
void slow_frame(uint32_t f) {
    if (!st.slow_read) {
        st.slow_read = true;
        st.slow_count = 1;
        if (const char* v = env_text("ENG_SLOWFRAME")) sscanf(v, "%d:%d:%d", &st.slow_period, &st.slow_ms, &st.slow_count);
        if (st.slow_count < 1) st.slow_count = 1;
    }
    if (st.slow_period > 0 && st.slow_ms > 0 && f % (uint32_t)st.slow_period < (uint32_t)st.slow_count)
        usleep((useconds_t)st.slow_ms * 1000u);
}

// Signals the DSP first, then the 68K, and then lets the DSP run ahead if a lead is set. dsp_slice
// takes these extra steps back during the window slices that follow.
void vblank(const EbSchedServices& s) {
    s.dsp_irq_vblank();
    st.dsp_window = 2;
    if (!eb_board_vblank_override_stub()) {
        eb_irqc_raise_vblank();
        s.service_irqs();
    }
    if (!st.lead_read) {
        st.lead_read = true;
        const char* v = env_text("KVRA_DSP_LEAD");
        // The environment value wins over the game's own lead, and 0 there switches the lead off.
        st.dsp_lead = v ? (int32_t)atol(v) : eb_desc->dsp_lead;
    }
    if (st.dsp_lead > 0) {
        s.dsp_set_window(true);
        s.dsp_run(st.dsp_lead);
        st.dsp_prerun = st.dsp_lead;
    }
}

void status_lines(const EbSchedServices& s, const M68kCpu* cpu, uint32_t f) {
    char text[200];
    // Cleared before each call, so a service that writes nothing gives an empty line instead of
    // old text.
    text[0] = 0;
    s.dsp_status(text, sizeof text);
    printf("[%s] %s\n", tag(), text);
    text[0] = 0;
    s.snd_status(text, sizeof text);
    printf("[%s] %s\n", tag(), text);
    const M68kStats& m = cpu->stats;
    printf("[%s] frame %u  traps %u  unmapped %u  romwrites %u  irqs %u/%u/%u/%u/%u/%u/%u  en %X sr %04X\n", tag(), f,
           m.trap_count, eb_mem_unmapped_count(), eb_mem_rom_write_count(), m.irq_taken[1], m.irq_taken[2],
           m.irq_taken[3], m.irq_taken[4], m.irq_taken[5], m.irq_taken[6], m.irq_taken[7], eb_irqc_enable_mask(),
           m68k_get_sr(&cpu->regs));
    fflush(stdout);
}

// One board frame, run at the end of every sixteenth counted slice. Inputs are set before the
// picture is drawn, and the vblank interrupt is raised only after the picture has gone to the
// host.
void frame_work(const EbSchedServices& s, M68kCpu* cpu) {
    ftime_frame_start(s);
    // Counted up first, so the first frame is number 1 and all the work below sees the same
    // number.
    const uint32_t f = ++cpu->clock.frame;
    if (s.link_active()) s.link_frame(f);
    if (eb_desc->frame_hook) eb_desc->frame_hook(f);
    frame_inputs(s, f);
    if (f % kEepromSaveFrames == 0) s.eeprom_save();
    if (eb_opts.dump_every != 0 && f % (uint32_t)eb_opts.dump_every == 0) s.state_dump();
    if (eb_opts.sndsweep.enabled) {
        static const SoundSweepLayout kLayout{eb_board_mem()->sound_ram, kEbSoundRamBytes, 0, 0x100};
        sound_sweep_frame(&eb_opts.sndsweep, &kLayout, f);
    }
    s.out_publish(s.snd_outputs());
    slow_frame(f);
    if (eb_opts.video_on) {
        if (ft.on) ft.prep_start = now_s();
        s.video_render();
        if (ft.on) ft.prep_end = now_s();
        // shots_every must not be 0 when a screenshot folder is set, as it is the divisor here.
        if (eb_opts.shots_dir && f % (uint32_t)eb_opts.shots_every == 0) {
            char path[1100];
            snprintf(path, sizeof path, "%s/%s_f%u.ppm", eb_opts.shots_dir, eb_desc->short_name, f);
            s.screenshot(path);
        }
        if (s.host_has_window() && !s.host_frame()) {
            s.quit();
            printf("[%s] quit at frame %u\n", tag(), f);
            fflush(stdout);
            s.exit(0);
            // Needed for a service table whose exit returns; without it the frame would go on
            // after the quit.
            return;
        }
        ftime_host_done(f);
    }
    ftime_report(s, f);
    vblank(s);
    if (f % kStatusFrames == 0) status_lines(s, cpu, f);
    // At the stop frame the state is dumped and the EEPROM saved before the host closes. The exit
    // status is 3 if any trap was counted, else 0.
    if (f >= eb_opts.frames) {
        s.state_dump();
        s.eeprom_save();
        s.stop();
        printf("[%s] stop at frame %u, %u traps\n", tag(), f, cpu->stats.trap_count);
        fflush(stdout);
        s.exit(cpu->stats.trap_count > 0 ? 3 : 0);
    }
}

// ---- The real services ----
void real_service_irqs() { m68k_service_irqs(eb_irqc_level); }
// Saves the EEPROM itself because the quit path in frame_work does not; the stop path saves before
// it calls real_stop.
void real_quit() {
    hostx_quit_code();  // Exit and Restart both end the program
    eb_eeprom_save();
    eb_snd_close_dumps();
    eb_out_close();
    eb_input_shutdown();
    hostx_close();
}
void real_stop() {
    eb_snd_close_dumps();
    hostx_close();
    eb_perf_report_stub();
}
void real_exit(int status) {
    fflush(stdout);
    fflush(stderr);
    exit(status);
}

// Filled by position, so the entries must keep the field order of EbSchedServices. Swapping two
// with the same signature would still compile.
const EbSchedServices kReal = {
    eb_dsp_run,        eb_dsp_set_vblank_window, eb_dsp_irq_timer, eb_dsp_irq_vblank, eb_dsp_status,
    eb_snd_status,     eb_snd_slice,             eb_snd_set_inputs, eb_link_active,   eb_link_slice,
    eb_link_frame,     eb_rec_replay_active,     eb_rec_replay_apply, eb_eeprom_save, eb_state_dump,
    eb_out_publish,    eb_snd_outputs,           eb_video_render,  hostx_has_window,  hostx_frame,
    hostx_screenshot,  real_service_irqs,        real_quit,        real_stop,         real_exit,
    eb_video_timing_on, eb_video_counters,
};

}  // namespace

const EbSchedServices* eb_sched_real_services() { return &kReal; }
void eb_sched_set_services(const EbSchedServices* services) { g_svc = services; }
// Clears scheduler and timing state, which makes the environment settings be read again, and
// rewinds the sound sweep. The chosen service table stays in place.
void eb_sched_reset() {
    st = SchedState{};
    ft = Ftime{};
    eb_opts.sndsweep.current = -1;
    eb_opts.sndsweep.rng = 0;
}
uint32_t eb_sched_slice_count() { return st.slice_count; }

// Gives the 68K its next budget and advances the rest of the board by one slice: DSP, sound, link,
// DSP timer, then the frame work when it is due.
void eb_sched_slice() {
    const EbSchedServices& s = svc();
    M68kCpu* cpu = m68k_cur;
    if (eb_desc->prune_shadow) m68k_shadow_drop_above_sp();
    cpu->clock.budget = eb_opts.ppf / (int)kSlicesPerFrame;
    // An interrupt handler runs without board time passing.
    if (cpu->shadow.open_irq_frames > 0 && cpu->regs.b[M68K_FLAG_IPL] != 0) {
        cpu->clock.budget = kIrqSliceBudget;
        return;
    }
    dsp_slice(s);
    s.snd_slice();
    if (s.link_active()) s.link_slice();
    if (slice_timer_tick(&st.dsp_timer_acc)) s.dsp_irq_timer();
    // Slices 16, 32, 48 and so on complete a frame; the others stop here.
    if (++st.slice_count % kSlicesPerFrame != 0) return;
    frame_work(s, cpu);
}

// Leaves the devices unread while a script or replay supplies the inputs, but the wheel kick is
// still advanced on each call.
void eb_host_poll_inputs() {
    const bool script = (eb_opts.stage_name && st.stage_running) || eb_opts.autoplay || eb_opts.press_count > 0 ||
                        svc().replay_active();
    if (!script) eb_input_poll();
    eb_input_kick_tick();
}

void eb_host_load_controls() { eb_input_load(eb_desc->controls); }

void eb_untranslated_box(const char* text) {
    const char* rec = eb_rec_shown_path();
    char msg[2048];
    // snprintf cuts a message that is too long for the buffer, so a long text can lose the closing
    // lines.
    snprintf(msg, sizeof msg,
             "%s stopped: the game reached code that has not been translated yet.\n\n%s\n\nPlease report it with "
             "%s%s%s -- that file replays this session up to the crash.",
             eb_desc->title, text, eb_desc->log_name, rec ? " and " : "", rec ? rec : "");
    message_box(MSGBOX_ERROR, eb_desc->title, msg);
}

// Recording and EEPROM are written out before the box appears, so neither depends on the user
// closing it. Runs without a window get no box.
void eb_fatal_stop_hook(const char* text) {
    eb_rec_close();
    eb_eeprom_save();
    if (eb_opts.window != 0) eb_untranslated_box(text);
}

// Keeps the pointer, not a copy, so name must stay valid while the script runs. Script time counts
// from the current frame: started at frame 600, the script is given 5 at frame 605.
void eb_stage_script_start(const char* name) {
    if (!eb_desc->stage_script) return;
    eb_opts.stage_name = name;
    eb_opts.stage_start = m68k_cur ? (long)m68k_cur->clock.frame : 0;
}

void eb_perf_report_stub() {}
int eb_env_descriptor_stub(const char* value) { return 0; }
// Zero makes vblank() raise the interrupt controller's vblank source; any other value would leave
// that out.
int eb_board_vblank_override_stub() { return 0; }
