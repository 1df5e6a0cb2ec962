// The SDL window of the hosts: creation, display rate and usable bounds, the window-mode
// applier (window, desktop fullscreen, exclusive fullscreen), the mouse cursor and the
// back-buffer reader. Settings come in as a record so every family's host can use it.
#pragma once
#include <cstdint>

struct SDL_Window;
struct SDL_Surface;

struct WindowModeSettings {
    int32_t* window_mode;  // -1 unset, 0 window, 1 desktop fullscreen, 2 exclusive
    int32_t* fullscreen;   // kept in step with window_mode
    int32_t window_scale;  // 1..4
    int32_t resolution_w, resolution_h;  // exclusive mode; 0 x 0 = the desktop mode
    int32_t widescreen;
    int32_t max_scale;  // 4
    const char* log_tag;  // "[HOST]", "[DISPLAY]"
    bool no_fit = false;  // a window larger than its display keeps its size
};

// Centred window of the scale's size, OPENGL | RESIZABLE | ALLOW_HIGHDPI, plus desktop
// fullscreen when asked. Null with SDL's error on failure.
SDL_Window* hostwin_create(const char* title, int scale, int widescreen, bool fullscreen);
// The same with the width and height given (hosts whose width rule differs).
SDL_Window* hostwin_create_sized(const char* title, int width, int height, bool fullscreen);
// Refresh rate of the window's display, 0 when it cannot be read.
int hostwin_display_hz(SDL_Window* window);
// Largest scale whose window fits the usable bounds of the window's display; max_scale
// when the bounds cannot be read.
int hostwin_fitting_scale(SDL_Window* window, int widescreen, int max_scale);
// Brings the window into the state the settings ask for (see the header comment). A
// refused exclusive mode lowers *window_mode to 1 in memory; whether that is saved is the
// caller's choice (the base saves it, the shared hosts keep it for the run).
void hostwin_apply_mode(SDL_Window* window, const WindowModeSettings* s);
// Entering exclusive fullscreen (SDL by default); tests install one that refuses. Returns
// 0 on success as SDL does; null restores SDL's.
typedef int (*HostwinExclusiveFn)(SDL_Window* window);
void hostwin_set_exclusive_fn(HostwinExclusiveFn fn);
// Drawable size; 0 x 0 without a window (callers choose their own default).
void hostwin_drawable_size(SDL_Window* window, int* w, int* h);
// Shows or hides the mouse cursor, only when that changes its present state.
void hostwin_show_cursor(bool shown);
bool hostwin_is_desktop_fullscreen(SDL_Window* window);
// The current back buffer (bottom-left origin, BGRA) as a top-down XRGB8888 surface;
// null when memory is short. The caller frees it.
SDL_Surface* hostwin_read_screen_surface(int w, int h);
