// Until the DSP pair lands: its RAM and window hold what the 68Ks write, the DSPs never
// run and never fail.
#include "boards/older/dsp_pair.h"

namespace {
uint16_t g_ram[0x8000];
uint16_t g_window[0x400];
}  // namespace

bool ob_dsp_init(const char*) { return true; }
bool ob_dsp_run(int32_t) { return true; }
const char* ob_dsp_error() { return nullptr; }
void ob_dsp_reset(int) {}
void ob_dsp_slave_restart() {}

uint16_t ob_dsp_host_ram_read(uint32_t index) { return g_ram[index & 0x7FFF]; }
void ob_dsp_host_ram_write(uint32_t index, uint16_t value, uint16_t mask) {
    uint16_t& w = g_ram[index & 0x7FFF];
    w = (uint16_t)((value & mask) | (w & ~mask));
}
void ob_dsp_host_ctrl_write(uint16_t, uint16_t) {}
uint16_t ob_dsp_host_point_read() { return 0; }
void ob_dsp_host_point_write(uint16_t, uint16_t) {}
uint16_t ob_dsp_host_window_read(uint32_t index) { return g_window[index & 0x3FF]; }
void ob_dsp_host_window_write(uint32_t index, uint16_t value, uint16_t mask) {
    uint16_t& w = g_window[index & 0x3FF];
    w = (uint16_t)((value & mask) | (w & ~mask));
}
