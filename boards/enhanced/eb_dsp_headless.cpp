// Stand-in for the DSP board control until it is built: it counts the steps it is given.
#include <cstdio>

#include "boards/enhanced/eb_dsp.h"

namespace {
uint64_t g_steps;
uint32_t g_timer_irqs, g_vblank_irqs;
}  // namespace

bool eb_dsp_init(const char* rom_dir) { return true; }
void eb_dsp_run(int32_t steps) { g_steps += steps > 0 ? (uint64_t)steps : 0; }
void eb_dsp_set_vblank_window(bool up) {}
void eb_dsp_irq_timer() { g_timer_irqs++; }
void eb_dsp_irq_vblank() { g_vblank_irqs++; }
void eb_dsp_status(char* out, size_t size) {
    snprintf(out, size, "dsp: no DSP program (steps %llu, timer irqs %u, vblank irqs %u)", (unsigned long long)g_steps,
             g_timer_irqs, g_vblank_irqs);
}
