// The board's end of the pad rumble: the output server asks, the host's pads answer.
#include "boards/mips/mb_controls.h"

namespace {
MbRumbleFn g_rumble;
}  // namespace

void mb_pads_set_rumble(MbRumbleFn fn) { g_rumble = fn; }

void mb_pads_rumble(uint16_t low, uint16_t high, uint32_t ms) {
    if (g_rumble) g_rumble(low, high, ms);
}
