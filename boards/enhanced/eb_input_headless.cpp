// Stand-ins for the light gun's aim and the wheel kick until they are built.
#include "boards/enhanced/eb_input.h"

bool eb_input_gun_aim(int* x, int* y) { return false; }
void eb_input_kick_tick() {}
void eb_input_kick() {}
