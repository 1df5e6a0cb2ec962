// Headless body of the raw-input gun list: no devices, none chosen.
#include "boards/mips/host/mb_guns.h"

int mb_gun_device_count() { return 0; }
const char* mb_gun_device_id(int) { return nullptr; }
int mb_gun_selected_index() { return -1; }
