// The shared hosts' display settings: window mode, scale, render resolution, picture
// aspect and filter, widescreen, light-gun border, crosshair, picture-rate lock and
// master volume. Loaded from the settings store at host start, changed by the menu and
// hotkeys through the setters below, each of which saves its keys at once. Main thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/display_geometry.h"

struct SDL_Window;

enum { WINDOW_MODE_WINDOWED = 0, WINDOW_MODE_DESKTOP = 1, WINDOW_MODE_EXCLUSIVE = 2 };

struct DisplaySettings {
    int32_t widescreen;     // 0/1
    int32_t window_mode;    // WINDOW_MODE_*
    int32_t window_scale;   // 1..4, steps of 640 x 480 (854 wide in widescreen)
    int32_t resolution_width, resolution_height;  // 0 x 0 = native
    int32_t aspect;         // ASPECT_* (not widescreen)
    int32_t scaling;        // SCALING_*
    int32_t volume;         // 0..100
    int32_t wide_aspect;    // widescreen: 1 renders 16:9, 0 follows the window
    int32_t wide_hud;       // 0/1, also the renderer's wide-HUD switch
    int32_t gun_border;     // 0..6 percent of the shorter window side
    int32_t crosshair;      // 0/1
    int32_t frame_rate;     // 0 Auto, or one of the listed rates
};
const DisplaySettings* cfgx_display();

// Program-wide, set by a family's main before the host starts: the resolution a file
// leaves unset (or unreadable) is the window's native size instead of 640 x 480.
void cfgx_set_native_default(bool on);

// A family's choices, set before loading: wide_aspect false keeps the widescreen picture
// following the window (no 16:9 key); nofit_switch true lets ENG_DISP_NOFIT keep an
// oversized window at its scale.
void cfgx_set_display_options(bool wide_aspect, bool nofit_switch);

// Loads the store (cfgx_load) and every field, then this run's overrides, none saved:
// window_scale > 0 (at most 4), fullscreen (windowed becomes desktop fullscreen),
// ENG_WIDESCREEN, ENG_RESOLUTION ("WxH") and ENG_WIDE_HUD.
void cfgx_load_display(const char* settings_path, int window_scale, bool fullscreen);
// Runs without a window: the fields as the store holds them (nothing loaded: the defaults)
// and this run's environment overrides; no file is read or written.
void cfgx_load_run_display();
// Binds the window once at start-up: exclusive mode is entered, an oversized window
// shrunk, the cursor hidden in fullscreen, and the volume hook called.
void cfgx_attach_window(SDL_Window* window);
// Applies window_mode and, when windowed, the window size. Runs the installed applier
// (a family with its own window rules installs one), else the shared one.
void cfgx_apply_display_mode();
void cfgx_set_mode_applier(void (*apply)());  // null: the shared applier
void cfgx_set_volume_hook(void (*fn)(int percent));

// Render size for the bound window's drawable (640 x 480 without one); returns the width.
int cfgx_render_size(int* width, int* height);
// Where a render_width x render_height picture goes in the drawable.
PictureRect cfgx_picture_rect(int render_width, int render_height);
// The settings as the display arithmetic takes them.
DisplayShape cfgx_display_shape();
bool cfgx_sharp_scaling();  // sharp or integer: nearest filtering
int cfgx_window_width(int scale);

void cfgx_set_window_mode(int mode);
void cfgx_toggle_fullscreen();
void cfgx_set_window_scale(int scale);
void cfgx_set_resolution(int width, int height);
void cfgx_set_widescreen(int on);
void cfgx_set_wide_aspect(int on);
void cfgx_set_wide_hud(int on);
void cfgx_set_aspect(int index);
void cfgx_set_scaling(int index);
void cfgx_cycle_gun_border();
void cfgx_set_crosshair(int on);
void cfgx_set_frame_rate(int rate);
void cfgx_set_volume(int percent);

// Menu texts (index clamped into range).
const char* cfgx_window_mode_name(int index);
const char* cfgx_aspect_name(int index);
const char* cfgx_scaling_name(int index);
void cfgx_format_resolution(int width, int height, char* out, size_t size);
