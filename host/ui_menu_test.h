// The scripted menu test of the host frame (<PREFIX>_MENU_TEST = N, <PREFIX>_MENU_TEST_TAB):
// five steps ten host frames apart from frame N, each saved as "menu_test_<step>.bmp".
#pragma once

struct SDL_Window;

// After the frame's event loop: counts host frames and runs the step due, if any.
void ui_menu_test_step();
// After the frame's overlay: saves the back buffer when a step ran this frame (drawable
// size of the window; 640 x 480 without one).
void ui_menu_test_snapshot(SDL_Window* window);
// Test aid: forget the switches read and the counter.
void ui_menu_test_reset();
