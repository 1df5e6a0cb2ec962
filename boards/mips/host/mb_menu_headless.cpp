// Headless body of the MIPS menu: no menu is up, so nothing opens and nothing is drawn.
#include "boards/mips/host/mb_menu.h"

int mb_menu_init(SDL_Window*, const char*) { return 0; }
void mb_menu_input_begin() {}
void mb_menu_input_end() {}
int mb_menu_handle_event(const void*) { return 0; }
int mb_menu_is_open() { return 0; }
void mb_menu_open() {}
void mb_menu_draw() {}
int mb_menu_quit_requested() { return 0; }
void mb_menu_shutdown() {}
