// The MIPS in-game menu as the host calls it. Opening, selecting, quitting and the letter
// input are the shared menu's (host/uix_menu.h); the menu's start, its event intake and
// its drawing are the MIPS menu's own, whose owner lands later (mb_menu_headless.cpp has
// no menu until then).
#pragma once

struct SDL_Window;

// 1 when the menu is up.
int mb_menu_init(SDL_Window* window, const char* title);
// 1 when the menu or an overlay took the event (an SDL_Event).
int mb_menu_overlay_input(const void* event);
// The menu, or while it is closed the overlays and the on-screen message; may set *quit.
void mb_menu_draw(bool* quit);
