// The MIPS in-game menu: the shared menu (host/uix_menu.h) with this family's options
// (Escape and Backspace close, the bar's Left/Right open item 0, its key hints, the 30-high
// message line, fonts of 20, 28 and 40 pixels) and its own Display and Audio pages
// (mb_pages.h). Opening, selecting, quitting and the test letters are the shared menu's.
#pragma once

struct SDL_Window;
struct ImFont;

// The options for the shared menu; call before any page is added by a later owner.
void mb_menu_configure();
// 1 when the menu is up.
int mb_menu_init(SDL_Window* window, const char* title);
// 1 when the menu or an overlay took the event (an SDL_Event).
int mb_menu_overlay_input(const void* event);
// The menu, or while it is closed the overlays and the on-screen message; may set *quit.
void mb_menu_draw(bool* quit);
// The largest of the 20, 28 and 40 pixel fonts not above px (the 20-pixel one when none fits).
ImFont* mb_menu_font_for(float px);
