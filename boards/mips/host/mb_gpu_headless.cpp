// Headless body of the MIPS GPU renderer: it never starts.
#include "boards/mips/host/mb_gpu.h"

int mb_gpu_init() { return 0; }
int mb_gpu_active() { return 0; }
unsigned mb_gpu_draw_frame(const MbFrameSnapshot*) { return 0; }
int mb_gpu_read_rgb(unsigned char*, size_t) { return 0; }
int mb_gpu_scale() { return 1; }
int mb_gpu_wide_extra() { return 0; }
void mb_gpu_set_scale(int) {}
void mb_gpu_set_wide(int) {}
