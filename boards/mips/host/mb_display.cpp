/*
 * Thin layer that gives the shared display module this family's options and forwards the window,
 * size, aspect and volume calls to it.
 */
#include "boards/mips/host/mb_display.h"

#include "host/display_settings.h"

void mb_display_load_settings(const char* path, int scale, int fullscreen) {
    // Options and applier are set first, so the settings load already under them.
    cfgx_set_display_options(false, true);
    cfgx_set_mode_applier(nullptr);  // the shared rules serve this family
    cfgx_load_display(path, scale, fullscreen != 0);
}

void mb_display_attach_window(SDL_Window* window) { cfgx_attach_window(window); }
void mb_display_apply_mode() { cfgx_apply_display_mode(); }
void mb_display_render_size(int* width, int* height) { cfgx_render_size(width, height); }
const char* mb_aspect_name(int index) { return cfgx_aspect_name(index); }
void mb_display_set_volume_hook(void (*fn)(int)) { cfgx_set_volume_hook(fn); }
