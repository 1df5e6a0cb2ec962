// The shared host of the enhanced and older boards: process start (folder, log), the
// window or an off-screen picture, the host frame with its pacing and hold, the picture
// with its overlays, screenshots and shutdown. A family's main fills the HostxConfig;
// this module includes no board header. Main thread only.
#pragma once
#include <cstdint>

struct UixPage;

struct HostxConfig {
    const char* title;
    const char* settings_path;
    const char* tag;
    const char* short_name;
    void (*load_controls)();
    UixPage* (*controls_page)();
    void (*on_event)(const void* event);  // an SDL_Event
    void (*poll_inputs)();
    void (*on_menu_open)();
    void (*audio_live)(bool live);
    double audio_gain;  // 0: keep the host's default
    bool (*gun_aim)(float* x, float* y);  // null: no light gun
    UixPage* (*extend_page)();
    void (*on_held_frame)();
    // The family's roles: GL context attributes before the window, the picture composer
    // (the game's frame at the target size) and the hidden context of window-less runs.
    void (*gl_attributes)();
    void (*compose)(int width, int height);
    bool (*open_hidden)(int width, int height);
};

// The program's folder becomes current and the log file takes stdout and stderr
// (unbuffered). A log that cannot be opened leaves both streams as they were.
void hostx_process_start(const char* log_name);
// window_scale > 0: this run's scale (at most 4); fullscreen: a windowed mode becomes
// desktop fullscreen for this run. False when SDL, the window or the GL context fails.
bool hostx_start(const HostxConfig* config, int window_scale, bool fullscreen);
// Window-less picture: ENG_SHOT_W (640..2560) sets the width, the family's opener
// (config->open_hidden) makes the hidden context at that width x 480.
bool hostx_open_offscreen(const HostxConfig* config);
bool hostx_has_window();
// One host frame; 0 when the program should end (window closed, Exit or Restart). Does
// not return while the game is paused or the menu is open.
int hostx_frame();
// Drains the event queue (hotkeys, menu, Start held); false on quit.
bool hostx_poll_events();
// Draws, presents and swaps one picture.
void hostx_draw_frame();
int hostx_quit_code();
// Composes a picture and writes it as a PPM file; true when it was written.
bool hostx_screenshot(const char* path);
// The mouse as fractions of the gun rectangle; false without a window or gun rectangle.
bool hostx_mouse_in_gun(float* x, float* y, bool* inside);
bool hostx_light_gun_game();
void hostx_apply_volume(int percent);
void hostx_close();

// The mapping behind hostx_mouse_in_gun, on plain numbers (every family's pointer aim).
struct HostxGunRect {
    int x, y, w, h;
};
struct HostxMouseView {
    int mouse_x, mouse_y;
    int window_w, window_h;
    int drawable_w, drawable_h;
    bool focus;
};
// The pointer as fractions of the gun rectangle; inside also needs the focus and the
// pointer off the window's outermost pixels (the screen edge is the reload).
void hostx_mouse_to_picture(const HostxMouseView* v, const HostxGunRect* gun, float* x, float* y, bool* inside);
// The gun rectangle of a picture rectangle: its centred 4:3 part in widescreen.
HostxGunRect hostx_gun_rect(int x, int y, int w, int h, bool widescreen);
