// Until the sound board lands: its clock takes every cycle it is given, nothing plays.
#include "boards/older/sound_board.h"

namespace {
uint64_t g_clock;
}

int ob_snd_init(const uint8_t*, const uint8_t* const[4], uint8_t*) { return 0; }
void ob_snd_reset(int) {}
void ob_snd_run(int32_t cycles) {
    if (cycles > 0) g_clock += (uint64_t)cycles;
}
uint64_t ob_snd_clock() { return g_clock; }
