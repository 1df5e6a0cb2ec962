// The shared host of the enhanced and older boards: process start (folder, log), the
// window or an off-screen picture, the host frame, screenshots and shutdown. A family's
// main fills the HostxConfig; this module includes no board header.
#pragma once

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
    bool (*gun_aim)(int* x, int* y);  // null: no light gun
    UixPage* (*extend_page)();
    void (*on_held_frame)();
};

// The program's folder becomes current and the log file takes stdout and stderr.
void hostx_process_start(const char* log_name);
// window: -1 saved settings, N > 0 scale N. False when no window could be opened.
bool hostx_start(const HostxConfig* config, int window, bool fullscreen);
bool hostx_open_offscreen();
bool hostx_has_window();
// One host frame; 0 when the user quit.
int hostx_frame();
int hostx_quit_code();
bool hostx_screenshot(const char* path);
void hostx_close();
