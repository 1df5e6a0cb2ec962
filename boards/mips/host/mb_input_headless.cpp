// Headless body of the MIPS controls: the inputs stay at rest and the gun off the picture.
#include "boards/mips/host/mb_input.h"

void mb_controls_load(int) {}
void mb_input_frame() {}
void mb_input_menu_release() {}
void mb_input_device_event(const void*) {}
bool mb_gun_aim(float*, float*) { return false; }
void mb_gun_flash_cycle(int) {}
int mb_gun_flash_get() { return 0; }
void mb_mouse_speed_cycle(int) {}
void mb_ffb_close() {}
