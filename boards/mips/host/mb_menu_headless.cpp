// Headless body of the MIPS menu: no menu is up, nothing takes events or is drawn.
#include "boards/mips/host/mb_menu.h"

int mb_menu_init(SDL_Window*, const char*) { return 0; }
int mb_menu_overlay_input(const void*) { return 0; }
void mb_menu_draw(bool*) {}
