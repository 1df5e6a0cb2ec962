// Frame diagnostics not built yet: every hook does nothing, so no sample is ever taken.
#include "core/frame_diag.h"

void core_diag_sound_sweep(uint32_t) {}
void core_perf_video_start() {}
void core_perf_sample(uint32_t) {}
void core_diag_scripted_inputs(uint32_t) {}
void core_perf_frame_start() {}
void core_diag_shots(uint32_t) {}
void core_diag_debug_launches(uint32_t) {}
void core_diag_ffb_log(uint32_t) {}
void core_diag_dumps(uint32_t) {}

void core_debug_launch(int) {}
bool core_perf_has_samples() { return false; }
void core_perf_report() {}
int core_perf_compare(const void* a, const void* b) {
    double x = *static_cast<const double*>(a), y = *static_cast<const double*>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}
void core_dump_ram() {}
