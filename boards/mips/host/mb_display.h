// The MIPS programs' display settings: the shared display module with this family's
// options (no 16:9 widescreen key, ENG_DISP_NOFIT) and its window-mode applier. The
// menu pages and hotkeys change them through the shared cfgx_set_* setters. Main thread.
#pragma once

struct SDL_Window;

// Loads the settings file: scale > 0 replaces window_scale for this run (at most 4), a
// fullscreen request turns windowed into desktop fullscreen.
void mb_display_load_settings(const char* path, int scale, int fullscreen);
void mb_display_attach_window(SDL_Window* window);
// Window mode and size from the settings (the shared setters call it).
void mb_display_apply_mode();
// The size the GPU renderer draws at for the window's drawable.
void mb_display_render_size(int* width, int* height);
const char* mb_aspect_name(int index);
// Called with the volume at attach time and by the volume setter (null: none).
void mb_display_set_volume_hook(void (*fn)(int percent));
