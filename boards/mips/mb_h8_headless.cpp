// Headless body of the H8 CPUs: no sub-CPU or I/O board runs yet.
#include "boards/mips/mb_h8.h"
#include "boards/mips/mb_bus.h"
#include "boards/mips/mb_inputs.h"

int mb_h8_start(const char*) { return 1; }
// Stands in for the sub-CPU's I/O link: the switch word, big-endian, in shared RAM's first
// word (where the test game reads it).
void mb_h8_run_to_now() {
    uint8_t* s = mb_shared_ram();
    s[0] = (uint8_t)(mb_inputs.switches >> 8);
    s[1] = (uint8_t)mb_inputs.switches;
}
void mb_h8_vblank_pin(int) {}
bool mb_subcpu_control_write(uint32_t, int, uint32_t) { return false; }
void mb_h8_print_state() {}
uint8_t mb_io_output_port() { return 0; }
void mb_reel_turn(int step) { mb_inputs.reel += step; }
uint64_t mb_h8_time() { return 0; }
