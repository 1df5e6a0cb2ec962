// The DSP pair as the 68Ks and the frame scheduler reach it: start-up, run control, the
// 68K's windows onto DSP RAM, the point-RAM port and the bank window.
#pragma once
#include <cstdint>

bool ob_dsp_init(const char* folder);  // false with ob_dsp_error set
bool ob_dsp_run(int32_t cycles);       // false on a DSP error (ob_dsp_error)
const char* ob_dsp_error();            // null when none
void ob_dsp_reset(int hold);           // 1 hold both, 0 release
void ob_dsp_slave_restart();

// 68K side; index = (address - window base) / 2.
uint16_t ob_dsp_host_ram_read(uint32_t index);
void ob_dsp_host_ram_write(uint32_t index, uint16_t value, uint16_t mask);
void ob_dsp_host_ctrl_write(uint16_t value, uint16_t mask);
uint16_t ob_dsp_host_point_read();
void ob_dsp_host_point_write(uint16_t value, uint16_t mask);
uint16_t ob_dsp_host_window_read(uint32_t index);
void ob_dsp_host_window_write(uint32_t index, uint16_t value, uint16_t mask);
