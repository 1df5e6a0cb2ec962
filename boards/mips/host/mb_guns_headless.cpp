// Headless body of the gun table, as far as the second copy's start reads it: no devices,
// none chosen.
#include "boards/mips/host/mb_guns.h"

const char* mb_gun_device_id(int) { return nullptr; }
int mb_gun_selected_index() { return -1; }
int mb_gun_other_device() { return -1; }
