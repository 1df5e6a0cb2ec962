// Headless body of the H8 CPUs: no sub-CPU or I/O board runs yet.
#include "boards/mips/mb_h8.h"

int mb_h8_start(const char*) { return 1; }
void mb_h8_run_to_now() {}
void mb_h8_vblank_pin(int) {}
bool mb_subcpu_control_write(uint32_t, int, uint32_t) { return false; }
void mb_h8_print_state() {}
