// Stand-in for the light gun's aim until it is built.
#include "boards/enhanced/eb_input.h"

bool eb_input_gun_aim(int* x, int* y) { return false; }
