// Frame diagnostics at their fixed points of the frame: sound sweep, perf samples,
// scripted inputs, shots, debug launches, force-feedback log and RAM dumps. With no
// option or switch asking for one, each does nothing.
#pragma once
#include <cstdint>

void core_diag_sound_sweep(uint32_t frame);
// Step 11 with GL ready: <prefix>_GL_DRAWALL draws every frame of a windowless run.
void core_diag_video_extras();
void core_perf_video_start();
void core_perf_sample(uint32_t frame);
void core_diag_scripted_inputs(uint32_t frame);
void core_perf_frame_start();
void core_diag_shots(uint32_t frame);
void core_diag_debug_launches(uint32_t frame);
void core_diag_ffb_log(uint32_t frame);
void core_diag_dumps(uint32_t frame);

void core_debug_launch(int n);
bool core_perf_has_samples();
void core_perf_report();
int core_perf_compare(const void* a, const void* b);
void core_dump_ram();

// Test aid: every table, series and launch state back to the start of a run.
void frame_diag_reset();
