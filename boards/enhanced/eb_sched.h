// The enhanced board's slice scheduler: translated 68K code calls eb_sched_slice when its
// budget is spent; each call is one slice of the DSP, the sound CPU and the link plus the
// DSP timer, and every 16th slice also does the frame's work. The process ends in here.
#pragma once
#include <cstddef>
#include <cstdint>

#include "boards/enhanced/eb_video.h"

// What the scheduler drives, as one table: the real board parts, or a test's counting fakes.
struct EbSchedServices {
    void (*dsp_run)(int32_t steps);
    void (*dsp_set_window)(bool up);
    void (*dsp_irq_timer)();
    void (*dsp_irq_vblank)();
    void (*dsp_status)(char* out, size_t size);
    void (*snd_status)(char* out, size_t size);
    void (*snd_slice)();
    void (*snd_set_inputs)(uint16_t buttons, int a0, int a1, int a2);
    bool (*link_active)();
    void (*link_slice)();
    void (*link_frame)(uint32_t frame);
    bool (*replay_active)();
    void (*replay_apply)(uint32_t frame);
    void (*eeprom_save)();
    void (*state_dump)();
    void (*out_publish)(uint32_t outputs);
    uint32_t (*snd_outputs)();
    void (*video_render)();
    bool (*host_has_window)();
    int (*host_frame)();
    bool (*screenshot)(const char* path);
    void (*service_irqs)();  // the 68K's interrupt service with the board's level
    void (*quit)();          // the window's way out: EEPROM save, dumps, outputs, input, host
    void (*stop)();          // the --frames way out after its dump and save: dumps, host
    void (*exit)(int status);  // ends the process; a test's fake may return
    // ENG_FTIME: the renderer's timing counters (null: none).
    void (*render_timing_on)();
    void (*render_counters)(EbRenderCounters* out);
};

const EbSchedServices* eb_sched_real_services();
// Null restores the real services.
void eb_sched_set_services(const EbSchedServices* services);
// Clears the scheduler's state (slice count, timer phase, window, lead, sweep, stage).
void eb_sched_reset();

// Called by translated code when the slice budget is below 1.
void eb_sched_slice();
// HostxConfig hooks.
void eb_host_poll_inputs();
void eb_host_load_controls();
// The 68K runtime's stop hook: closes the recording, saves the EEPROM and, with a window,
// shows the untranslated-code box.
void eb_fatal_stop_hook(const char* text);
void eb_untranslated_box(const char* text);
void eb_stage_script_start(const char* name);

// Fixed stubs of this board.
void eb_perf_report_stub();
int eb_env_descriptor_stub(const char* value);
int eb_board_vblank_override_stub();

// Slices since start.
uint32_t eb_sched_slice_count();
