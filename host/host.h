// What the game core calls of the host: start-up, the per-frame call, pause, shutdown,
// the one-shot modes, and the settings record the start-up reads.
#pragma once
#include <cstdint>
#include "host/display_geometry.h"

struct SDL_Surface;

// One field per settings-file key; starts from the defaults and lives for the process.
struct HostSettings {
    int32_t steer_speed;
    int32_t steer_return;
    int32_t pad_deadzone;
    int32_t stick_steering;
    int32_t free_play;     // -1 leaves the game's own coin setting
    int32_t car;           // -1 leaves the game's choice
    int32_t ffb_strength;  // 0..100
    int32_t ffb_invert;
    int32_t ffb_restart;
    int32_t ffb_log;
    int32_t volume;
    int32_t fullscreen;
    int32_t window_mode;
    int32_t resolution_w;
    int32_t resolution_h;
    int32_t frame_rate;
    int32_t wide_aspect;
    int32_t widescreen;
    int32_t wide_hud;
    int32_t draw_distance;
    int32_t aspect;
    int32_t window_scale;
    int32_t scaling;
    char net_server[128];
    char net_name[24];
};
extern HostSettings host_settings;

// Window scale from --window (0 keeps the setting). 1 on success, 0 when SDL, the window
// or the GL context failed.
int host_init(int window_scale);
// One game frame: events, menu, present, pacing. 0 when the user asked to quit.
int host_frame();
// 1 while the pause hotkey or the open menu holds the game.
int host_is_paused();
void host_shutdown();

// Display computations on the window and the settings.
void host_render_size(int* width, int* height);
void host_menu_render_size(int* width, int* height);
PictureRect host_picture_rect(int render_width, int render_height);
int host_fitting_scale();
void host_apply_window_mode();
unsigned host_resolution_preset_count();
void host_resolution_preset(unsigned index, int* width, int* height);
int host_window_width_for_scale(int n);
int host_window_height_for_scale(int n);
// A picture-rate choice (0 auto, 60 the game rate, 24..240 fixed); nothing while unchanged.
void host_apply_picture_rate(int choice);
// The back buffer as a top-down XRGB8888 surface (the caller saves and frees it).
SDL_Surface* host_read_screen_surface(int width, int height);
// Save callback of the action-binding table: one key into the settings file.
void cfg_binding_save_cb(const char* key, const char* value);
// Extra track pieces by draw_distance (0, 6, 12 or 24), read by the replacement layer.
int host_extra_track_pieces();
// --joytest: the process exit status.
int host_joytest();
// The cabinet's test switch, as the debug launches press and release it.
void host_set_test_switch(int on);

// --write-controls: the commented settings file; false when it cannot be created.
bool cfg_write_controls_template(const char* path);
