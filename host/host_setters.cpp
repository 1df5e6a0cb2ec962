// Host setters: clamp, store, apply, save.
#include "host/host_setters.h"

#include <cstdio>
#include <cstring>

#include "core/eeprom.h"
#include "core/rd_layer.h"
#include "core/game_descriptor.h"
#include "host/ffb.h"
#include "host/host.h"
#include "host/settings_file.h"
#include "net/net_api.h"
#include "sound/audio_out.h"

namespace {

HostWindowHooks g_hooks;

void save(const char* key, const char* value) { cfg_set_key(cfg_settings_path(), key, value); }
void save_int(const char* key, int v) {
    char t[16];
    snprintf(t, sizeof t, "%d", v);
    save(key, t);
}
void save_flag(const char* key, int on) { save(key, on ? "1" : "0"); }

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void apply_window_mode() {
    if (g_hooks.apply_window_mode) g_hooks.apply_window_mode();
}
void render_size() {
    if (g_hooks.recompute_render_size) g_hooks.recompute_render_size();
}

// Copies text cut to size-1 bytes without line breaks; false when it holds '#'.
bool take_text(const char* what, char* dst, size_t size, const char* src) {
    if (!src) src = "";
    if (strchr(src, '#')) {
        printf("[HOST] %s: '#' cannot be kept in the settings file\n", what);
        return false;
    }
    size_t n = 0;
    for (; *src && n + 1 < size; src++)
        if (*src != '\n' && *src != '\r') dst[n++] = *src;
    dst[n] = 0;
    return true;
}

}  // namespace

void host_setters_set_window_hooks(const HostWindowHooks* hooks) { g_hooks = hooks ? *hooks : HostWindowHooks{}; }

void host_set_window_mode(int mode) {
    host_settings.window_mode = clamp(mode, 0, 2);
    apply_window_mode();
    save_int("window_mode", host_settings.window_mode);
    save_flag("fullscreen", host_settings.window_mode != 0);
}

void host_set_window_scale(int scale) {
    host_settings.window_scale = clamp(scale, 1, 4);
    if (host_settings.window_mode == 0) apply_window_mode();
    save_int("window_scale", host_settings.window_scale);
}

void host_set_resolution(int width, int height) {
    host_settings.resolution_w = width;
    host_settings.resolution_h = height;
    if (height > 0 && 3LL * width > 4LL * height + 8 && !host_settings.widescreen) {
        host_settings.widescreen = 1;
        save("widescreen", "1");
    }
    if (host_settings.window_mode == 2) apply_window_mode();
    render_size();
    if (height <= 0) {
        save("resolution", "native");
    } else {
        char t[32];
        snprintf(t, sizeof t, "%dx%d", width, height);
        save("resolution", t);
    }
}

void host_set_widescreen(int on) {
    host_settings.widescreen = on ? 1 : 0;
    if (!host_settings.fullscreen) apply_window_mode();
    render_size();
    save_flag("widescreen", host_settings.widescreen);
}

void host_set_wide_aspect(int on) {
    host_settings.wide_aspect = on ? 1 : 0;
    render_size();
    save("wide_aspect", host_settings.wide_aspect ? "16:9" : "window");
}

void host_set_wide_hud(int on) {
    host_settings.wide_hud = on ? 1 : 0;
    save_flag("wide_hud", host_settings.wide_hud);
}

void host_set_aspect(int aspect) {
    static const char* const kNames[4] = {"stretch", "4:3", "8:7", "16:9"};
    host_settings.aspect = clamp(aspect, 0, 3);
    save("aspect", kNames[host_settings.aspect]);
}

void host_set_scaling(int scaling) {
    static const char* const kNames[3] = {"smooth", "sharp", "integer"};
    host_settings.scaling = clamp(scaling, 0, 2);
    save("scaling", kNames[host_settings.scaling]);
}

void host_set_frame_rate(int rate) {
    int v = geom_frame_rate_index(rate) >= 0 ? rate : 0;
    host_settings.frame_rate = v;
    save_int("frame_rate", v);
}

const char* host_draw_distance_label(int level) {
    static const char* const kLabels[4] = {"Original (5 track pieces)", "Far (+6)", "Farther (+12)",
                                           "Maximum (+24)"};
    return kLabels[clamp(level, 0, 3)];
}

void host_set_draw_distance(int level) {
    static const char* const kNames[4] = {"original", "far", "farther", "maximum"};
    int l = clamp(level, 0, 3);
    host_settings.draw_distance = l;
    rd_draw_extra = host_extra_track_pieces();
    printf("[HOST] draw distance: %s\n", host_draw_distance_label(l));
    save("draw_distance", kNames[l]);
}

void host_set_volume(int percent) {
    host_settings.volume = clamp(percent, 0, 100);
    audio_set_volume(host_settings.volume);
    save_int("volume", host_settings.volume);
}

void host_set_car(int index) {
    if (index < 0 || !game_desc || !game_desc->select_car || index >= game_desc->car_count) return;
    host_settings.car = index;
    game_desc->select_car(index);
    save_int("car", index);
}

void host_set_free_play(int on) {
    board_set_free_play(on ? 1 : 0);
    printf("[HOST] %s (saved to %s)\n", on ? "free play" : "coins required", cfg_settings_path());
    save_flag("free_play", on);
}

void host_set_ffb_strength(int percent) {
    host_settings.ffb_strength = clamp(percent, 0, 100);
    board_set_wheel_motor(host_settings.ffb_strength > 0);
    save_int("ffb_strength", host_settings.ffb_strength);
}

void host_set_ffb_invert(int on) {
    host_settings.ffb_invert = on ? 1 : 0;
    save_flag("ffb_invert", host_settings.ffb_invert);
}

void host_set_ffb_restart(int on) {
    host_settings.ffb_restart = on ? 1 : 0;
    ffb_set_restart(on != 0);
    save_flag("ffb_restart", on);
}

void host_set_ffb_log(int on) {
    host_settings.ffb_log = on ? 1 : 0;
    ffb_set_log(on != 0);
    printf("[FFB] log %s\n", on ? "ON" : "OFF");
    save_flag("ffb_log", on);
}

void host_set_stick_steering(int curve) {
    static const char* const kNames[4] = {"Linear", "Medium", "Smooth", "Very smooth"};
    host_settings.stick_steering = curve & 3;
    printf("[INPUT] stick steering = %s (saved)\n", kNames[host_settings.stick_steering]);
    save_int("stick_steering", host_settings.stick_steering);
}

bool host_set_net_server(const char* server) {
    if (!take_text("net_server", host_settings.net_server, sizeof host_settings.net_server, server)) return false;
    net_api_resolve_server(host_settings.net_server);
    save("net_server", host_settings.net_server);
    return true;
}

bool host_set_net_name(const char* name) {
    if (!take_text("net_name", host_settings.net_name, sizeof host_settings.net_name, name)) return false;
    net_api_set_player_name(host_settings.net_name);
    save("net_name", host_settings.net_name);
    return true;
}
