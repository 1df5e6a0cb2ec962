// What the base host and the shared host do alike around a presented picture: pacing's
// swap, swap interval, delay, back-buffer copy and re-show on SDL and OpenGL, the menu's
// GL state, the timestamped screenshot name and the software-renderer warning.
#pragma once
#include <cstddef>

#include "host/pacing.h"

struct SDL_Window;

// PaceOps on the window that *window holds when they run (the window may be replaced).
PaceOps host_sdl_pace_ops(SDL_Window* const* window);
// The 16 reference pixels (RGBA) at the odd eighths of a w x h drawable.
void host_read_reference(unsigned char out[16][4], int w, int h);
// Viewport over the drawable, a unit orthographic projection, texturing, scissor and
// alpha test off: the state the GUI's drawing starts from.
void host_overlay_gl_state(SDL_Window* window);
// "<folder>/<short>_YYYYMMDD_HHMMSS_<n>.ppm" at the local time; false when cut short.
bool host_screenshot_name(char* out, size_t size, const char* folder, const char* short_name, int n);
// Prints the "[GL] WARNING" line of a software renderer.
void host_software_warning(const char* renderer);
