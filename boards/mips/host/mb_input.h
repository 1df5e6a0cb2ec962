// The MIPS controls as the host calls them: the control table, the per-frame input, the
// rest position, hot-plug, the gun's aim and the F6/F7 steps. Their owner lands later
// (mb_input_headless.cpp: no controls, the gun never on the picture).
#pragma once

enum MbControlSet { MB_CONTROLS_GUN = 0, MB_CONTROLS_REEL = 1 };

void mb_controls_load(int control_set);
// Reads the controls into the I/O board's inputs (a game frame in play).
void mb_input_frame();
// Controls to rest: centred, nothing held (menu open, paused).
void mb_input_menu_release();
// Every event no overlay took (an SDL_Event).
void mb_input_device_event(const void* event);
// The gun's aim as fractions of the game area; true when it is on the picture.
bool mb_gun_aim(float* x, float* y);
void mb_gun_flash_cycle(int direction);
int mb_gun_flash_get();  // 0..100
void mb_mouse_speed_cycle(int direction);
void mb_ffb_close();
