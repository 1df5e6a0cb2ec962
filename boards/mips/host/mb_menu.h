// The MIPS in-game menu as the host calls it (the menu and its pages are their own
// owner's: until they land, mb_menu_headless.cpp has no menu).
#pragma once

struct SDL_Window;

// 1 when the menu is up.
int mb_menu_init(SDL_Window* window, const char* title);
void mb_menu_input_begin();
void mb_menu_input_end();
// 1 when an overlay took the event (an SDL_Event).
int mb_menu_handle_event(const void* event);
int mb_menu_is_open();
void mb_menu_open();
void mb_menu_draw();
int mb_menu_quit_requested();
void mb_menu_shutdown();
