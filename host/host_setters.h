// The host setters: each clamps its input, stores it, makes it visible at once and saves
// its key(s) to the settings file right away, in the order listed by each setter.
#pragma once

// What the window owner supplies: applying the window mode (which may lower window_mode,
// e.g. when exclusive fullscreen is refused) and recomputing the render size. Absent
// hooks are skipped.
struct HostWindowHooks {
    void (*apply_window_mode)();
    void (*recompute_render_size)();
};
void host_setters_set_window_hooks(const HostWindowHooks* hooks);  // null: none

void host_set_window_mode(int mode);
void host_set_window_scale(int scale);
void host_set_resolution(int width, int height);
void host_set_widescreen(int on);
void host_set_wide_aspect(int on);
void host_set_wide_hud(int on);
void host_set_aspect(int aspect);
void host_set_scaling(int scaling);
void host_set_frame_rate(int rate);
void host_set_draw_distance(int level);
void host_set_volume(int percent);
void host_set_car(int index);
void host_set_free_play(int on);
void host_set_ffb_strength(int percent);
void host_set_ffb_invert(int on);
void host_set_ffb_restart(int on);
void host_set_ffb_log(int on);
void host_set_stick_steering(int curve);
// Texts with '#' are refused (the file would read them back cut): false, one log line.
bool host_set_net_server(const char* server);
bool host_set_net_name(const char* name);

const char* host_draw_distance_label(int level);
