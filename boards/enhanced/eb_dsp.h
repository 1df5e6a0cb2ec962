// The enhanced board's DSP board control: the master DSP's steps, its vertical-blank
// window flag, its timer and vblank interrupts and its status line.
#pragma once
#include <cstddef>
#include <cstdint>

// Loads the point ROMs and starts the DSP; false ends start-up.
bool eb_dsp_init(const char* rom_dir);
void eb_dsp_run(int32_t steps);
// The vblank-window flag that the DSP's polygon hand-off reads.
void eb_dsp_set_vblank_window(bool up);
void eb_dsp_irq_timer();
void eb_dsp_irq_vblank();
// One status line (at most size - 1 characters).
void eb_dsp_status(char* out, size_t size);
