// Stand-in for the host input until it is built: there is no window to read.
#include "boards/enhanced/eb_input.h"

void eb_input_load(const InputxControls* controls) {}
void eb_input_poll() {}
void eb_input_event(const void* event) {}
void eb_input_release() {}
bool eb_input_gun_aim(int* x, int* y) { return false; }
void eb_input_kick_tick() {}
void eb_input_shutdown() {}
bool eb_input_rumble_enabled() { return false; }
void eb_input_pad_rumble(uint16_t low, uint16_t high, uint32_t ms) {}
void eb_input_kick() {}
