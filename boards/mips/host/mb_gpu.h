// The MIPS GPU renderer as the host calls it. Its owner lands later: mb_gpu_headless.cpp
// never starts, so the render thread's software picture is shown.
#pragma once
#include <cstddef>

struct MbFrameSnapshot;

// After the GL context exists; 1 when the GPU path is active.
int mb_gpu_init();
int mb_gpu_active();
// Draws the snapshot (none: nothing) and returns the output texture.
unsigned mb_gpu_draw_frame(const MbFrameSnapshot* snapshot);
// The output as W x H RGB rows from the top; W, or 0 when inactive or size is short.
int mb_gpu_read_rgb(unsigned char* buffer, size_t size);
int mb_gpu_scale();
int mb_gpu_wide_extra();
void mb_gpu_set_scale(int scale);  // 1..4
void mb_gpu_set_wide(int extra);   // 0..400 board pixels a side
