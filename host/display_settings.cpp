/*
 * Keeps the live display settings in one record, g_d, which read_display fills from the settings
 * store and then adjusts with this run's overrides. Setters normalise a value, change g_d, reapply
 * the window mode where the change affects the window, and write the key back. Render size and
 * picture rectangle are computed on demand from g_d and the bound window's drawable through the
 * geom_ functions. Option and native-default calls belong before loading, and loading before
 * cfgx_attach_window, which acts on the loaded mode, scale and volume.
 */
#include "host/display_settings.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>

#include "host/host_window.h"
#include "host/settings_file.h"
#include "host/settings_store.h"
#include "platform/env.h"
#include "render/render.h"

namespace {

constexpr int kMaxScale = 4;
// parse_size tests this bound after each digit, so its running number stays at or below 163849
// before rejection and cannot overflow an int.
constexpr int kMaxDimension = 16384;  // larger render targets cannot be made
// A stored or requested rate outside this list becomes 0, Auto.
const int kFrameRates[] = {0, 24, 30, 50, 60, 75, 90, 120, 144, 165, 240};
// Indexed by ASPECT_*; the same table reads and writes the key, so its order must follow the enum.
const char* const kAspectKeys[4] = {"stretch", "4:3", "8:7", "16:9"};
const char* const kScalingKeys[3] = {"smooth", "sharp", "integer"};
const char* const kModeNames[3] = {"Windowed", "Fullscreen (desktop)", "Fullscreen (exclusive)"};
const char* const kAspectNames[4] = {"Stretch to window", "4:3", "8:7", "16:9"};
const char* const kScalingNames[3] = {"Smooth", "Sharp", "Integer"};

// Positional, in DisplaySettings field order, so a field added to the struct needs its place here
// too. wide_hud and crosshair are 0 here, while read_display falls back to 1 for them.
constexpr DisplaySettings kBeforeLoad = {0, 0, 2, 640, 480, ASPECT_4_3, SCALING_SMOOTH, 100, 0, 0, 0, 0, 0};

DisplaySettings g_d = kBeforeLoad;
SDL_Window* g_window;
void (*g_volume_hook)(int);
void (*g_applier)();
bool g_native_default;
bool g_wide_aspect_key = true;
bool g_nofit_switch;

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

bool listed_rate(int rate) {
    for (int r : kFrameRates)
        if (r == rate) return true;
    return false;
}

// The match is exact and case-sensitive; null or unknown text gives dflt.
int index_of(const char* text, const char* const* table, int n, int dflt) {
    if (!text) return dflt;
    for (int i = 0; i < n; i++)
        if (strcmp(text, table[i]) == 0) return i;
    return dflt;
}

// "WxH" with both numbers above 0; false for anything else.
bool parse_size(const char* text, int* w, int* h) {
    if (!text) return false;
    int v[2] = {0, 0};
    const char* p = text;
    for (int k = 0; k < 2; k++) {
        if (*p < '0' || *p > '9') return false;
        while (*p >= '0' && *p <= '9') {
            v[k] = v[k] * 10 + (*p++ - '0');
            if (v[k] > kMaxDimension) return false;
        }
        // The separator is consumed only after the first number and must be a lowercase x.
        if (k == 0 && *p++ != 'x') return false;
    }
    // Trailing characters and zeros fail here, before the outputs are written, so a caller's
    // values survive a bad text.
    if (*p || v[0] <= 0 || v[1] <= 0) return false;
    *w = v[0];
    *h = v[1];
    return true;
}

void default_resolution() {
    g_d.resolution_width = g_native_default ? 0 : 640;
    g_d.resolution_height = g_native_default ? 0 : 480;
}

// "native" becomes 0 x 0; a null or malformed text takes the default set by
// cfgx_set_native_default.
void read_resolution(const char* text) {
    if (text && strcmp(text, "native") == 0) {
        g_d.resolution_width = g_d.resolution_height = 0;
    } else if (!parse_size(text, &g_d.resolution_width, &g_d.resolution_height)) {
        default_resolution();
    }
}

void save_flag(const char* key, int on) { cfgx_set(key, on ? "1" : "0"); }

// Writes both keys because read_display falls back to fullscreen when window_mode is empty. Mode 2
// is stored as window_mode 2 and fullscreen 1.
void save_mode(int mode) {
    cfgx_set_int("window_mode", mode);
    cfgx_set_int("fullscreen", mode != WINDOW_MODE_WINDOWED);
}

bool no_fit() { return g_nofit_switch && env_flag("ENG_DISP_NOFIT", ENV_IS_SET); }

// window_mode goes in by address, so the call can change the live setting; fullscreen points to a
// local, and anything written there is dropped.
void shared_applier() {
    int32_t fullscreen = 0;
    WindowModeSettings m{&g_d.window_mode, &fullscreen, g_d.window_scale, g_d.resolution_width,
                         g_d.resolution_height, g_d.widescreen, kMaxScale, "[DISPLAY]", no_fit()};
    hostwin_apply_mode(g_window, &m);
}

bool windowed() { return g_d.window_mode == WINDOW_MODE_WINDOWED; }

// One bad dimension replaces both: 0 x 300 becomes 640 x 480.
void drawable(int* w, int* h) {
    hostwin_drawable_size(g_window, w, h);
    if (*w <= 0 || *h <= 0) *w = 640, *h = 480;
}

}  // namespace

const DisplaySettings* cfgx_display() { return &g_d; }
void cfgx_set_native_default(bool on) { g_native_default = on; }
void cfgx_set_display_options(bool wide_aspect, bool nofit_switch) {
    g_wide_aspect_key = wide_aspect;
    g_nofit_switch = nofit_switch;
}

namespace {

// Every field from the loaded store (its defaults where a key is missing), then this run's
// overrides.
void read_display(int window_scale, bool fullscreen) {
    // Starting afresh keeps overrides from an earlier load out of this one.
    g_d = kBeforeLoad;
    g_d.widescreen = cfgx_get_int("widescreen", 0) != 0;
    // A non-empty window_mode wins, with out-of-range numbers read as windowed. Otherwise a
    // nonzero fullscreen means mode 1, desktop.
    const char* mode = cfgx_get("window_mode");
    if (mode && mode[0]) {
        int m = cfgx_get_int("window_mode", 0);
        g_d.window_mode = m >= 0 && m <= 2 ? m : 0;
    } else {
        g_d.window_mode = cfgx_get_int("fullscreen", 0) != 0;
    }
    // A stored scale out of range falls back to 2 instead of being clamped: 7 gives 2 here, but 7
    // as the window_scale argument gives 4.
    int scale = cfgx_get_int("window_scale", 2);
    g_d.window_scale = scale >= 1 && scale <= kMaxScale ? scale : 2;
    read_resolution(cfgx_get("resolution"));
    g_d.aspect = index_of(cfgx_get("aspect"), kAspectKeys, 4, ASPECT_4_3);
    g_d.scaling = index_of(cfgx_get("scaling"), kScalingKeys, 3, SCALING_SMOOTH);
    g_d.wide_hud = cfgx_get_int("wide_hud", 1) != 0;
    const char* wide_aspect = cfgx_get("wide_aspect");
    g_d.wide_aspect = g_wide_aspect_key && wide_aspect && strcmp(wide_aspect, "16:9") == 0;
    int border = cfgx_get_int("gun_border", 0);
    g_d.gun_border = border >= 0 && border <= 6 ? border : 0;
    g_d.crosshair = cfgx_get_int("crosshair", 1) != 0;
    int rate = cfgx_get_int("frame_rate", 0);
    g_d.frame_rate = listed_rate(rate) ? rate : 0;
    g_d.volume = clamp(cfgx_get_int("volume", 100), 0, 100);

    // This run only.
    if (window_scale > 0) g_d.window_scale = window_scale < kMaxScale ? window_scale : kMaxScale;
    // Only windowed mode is raised, so a stored exclusive mode stays exclusive.
    if (fullscreen && g_d.window_mode == WINDOW_MODE_WINDOWED) g_d.window_mode = WINDOW_MODE_DESKTOP;
    if (const char* v = env_text("ENG_WIDESCREEN")) g_d.widescreen = cfg_number(v) != 0;
    int w, h;
    if (parse_size(env_text("ENG_RESOLUTION"), &w, &h)) {
        g_d.resolution_width = w;
        g_d.resolution_height = h;
    }
    if (const char* v = env_text("ENG_WIDE_HUD")) g_d.wide_hud = cfg_number(v) != 0;
    // Copied to the renderer's switch last, once the override has had its say.
    wide_hud = g_d.wide_hud;
}

}  // namespace

void cfgx_load_display(const char* settings_path, int window_scale, bool fullscreen) {
    cfgx_load(settings_path);
    read_display(window_scale, fullscreen);
}

void cfgx_load_run_display() { read_display(0, false); }

void cfgx_attach_window(SDL_Window* window) {
    g_window = window;
    if (window) {
        if (g_d.window_mode == WINDOW_MODE_EXCLUSIVE) {
            cfgx_apply_display_mode();
            // Exclusive mode may have been refused and lowered, so the window's real flags decide
            // about the cursor.
            if (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) hostwin_show_cursor(false);
        } else if (g_d.window_mode == WINDOW_MODE_DESKTOP) {
            hostwin_show_cursor(false);
        } else if (!no_fit() && g_d.window_scale > hostwin_fitting_scale(window, g_d.widescreen, kMaxScale)) {
            cfgx_apply_display_mode();
        }
    }
    // Runs for a null window too. Installing the hook does not call it, so it must be installed
    // before this point to receive the loaded volume here.
    if (g_volume_hook) g_volume_hook(g_d.volume);
}

void cfgx_apply_display_mode() {
    if (g_applier) g_applier();
    else shared_applier();
}

void cfgx_set_mode_applier(void (*apply)()) { g_applier = apply; }
void cfgx_set_volume_hook(void (*fn)(int)) { g_volume_hook = fn; }

// Only the resolution's height is passed on; the width is left out of the shape.
DisplayShape cfgx_display_shape() {
    return DisplayShape{g_d.widescreen, g_d.wide_aspect, g_d.aspect, g_d.scaling, g_d.resolution_height,
                        g_d.gun_border};
}

int cfgx_render_size(int* width, int* height) {
    int dw, dh;
    drawable(&dw, &dh);
    DisplayShape s = cfgx_display_shape();
    int w = 0, h = 0;
    geom_render_size(&s, dw, dh, &w, &h);
    if (width) *width = w;
    if (height) *height = h;
    return w;
}

PictureRect cfgx_picture_rect(int render_width, int render_height) {
    int dw, dh;
    drawable(&dw, &dh);
    DisplayShape s = cfgx_display_shape();
    return geom_picture_rect(&s, render_width, render_height, dw, dh);
}

bool cfgx_sharp_scaling() { return g_d.scaling == SCALING_SHARP || g_d.scaling == SCALING_INTEGER; }
int cfgx_window_width(int scale) { return geom_window_width_for_scale(scale, g_d.widescreen); }

// A refused exclusive mode is lowered in memory by the applier; the key keeps the choice.
void cfgx_set_window_mode(int mode) {
    mode = clamp(mode, 0, 2);
    g_d.window_mode = mode;
    cfgx_apply_display_mode();
    save_mode(mode);
}

// Exclusive mode also toggles to windowed, and the next toggle gives desktop fullscreen, not
// exclusive.
void cfgx_toggle_fullscreen() {
    cfgx_set_window_mode(g_d.window_mode == WINDOW_MODE_WINDOWED ? WINDOW_MODE_DESKTOP : WINDOW_MODE_WINDOWED);
}

void cfgx_set_window_scale(int scale) {
    g_d.window_scale = clamp(scale, 1, kMaxScale);
    // In fullscreen the scale is only stored; shared_applier passes it along at the next mode
    // change.
    if (windowed()) cfgx_apply_display_mode();
    cfgx_set_int("window_scale", g_d.window_scale);
}

void cfgx_set_resolution(int width, int height) {
    if (height <= 0) width = height = 0;
    g_d.resolution_width = width;
    g_d.resolution_height = height;
    // A size wider than 4:3, beyond a small slack, turns widescreen on: 854 x 480 gives 2562 >
    // 1928, while 640 x 480 gives 1920 and does not. Narrower sizes never turn it off. The long
    // long products keep large sizes from overflowing.
    if (height > 0 && 3LL * width > 4LL * height + 8 && !g_d.widescreen) {
        g_d.widescreen = 1;
        cfgx_set("widescreen", "1");
    }
    if (g_d.window_mode == WINDOW_MODE_EXCLUSIVE) cfgx_apply_display_mode();
    char text[32];
    if (height <= 0) snprintf(text, sizeof text, "native");
    else snprintf(text, sizeof text, "%dx%d", width, height);
    cfgx_set("resolution", text);
}

void cfgx_set_widescreen(int on) {
    g_d.widescreen = on != 0;
    // The 1x window is 854 wide in widescreen and 640 otherwise, so a windowed host must be
    // resized.
    if (windowed()) cfgx_apply_display_mode();
    save_flag("widescreen", g_d.widescreen);
}

void cfgx_set_wide_aspect(int on) {
    g_d.wide_aspect = on != 0;
    cfgx_set("wide_aspect", g_d.wide_aspect ? "16:9" : "window");
}

void cfgx_set_wide_hud(int on) {
    g_d.wide_hud = on != 0;
    wide_hud = g_d.wide_hud;
    save_flag("wide_hud", g_d.wide_hud);
}

void cfgx_set_aspect(int index) {
    g_d.aspect = clamp(index, 0, 3);
    cfgx_set("aspect", kAspectKeys[g_d.aspect]);
}

void cfgx_set_scaling(int index) {
    g_d.scaling = clamp(index, 0, 2);
    cfgx_set("scaling", kScalingKeys[g_d.scaling]);
}

void cfgx_cycle_gun_border() {
    // Steps 0 to 6 and wraps: 6 becomes 7 % 7 = 0.
    g_d.gun_border = (clamp(g_d.gun_border, 0, 6) + 1) % 7;
    cfgx_set_int("gun_border", g_d.gun_border);
}

void cfgx_set_crosshair(int on) {
    g_d.crosshair = on != 0;
    save_flag("crosshair", g_d.crosshair);
}

void cfgx_set_frame_rate(int rate) {
    g_d.frame_rate = listed_rate(rate) ? rate : 0;
    cfgx_set_int("frame_rate", g_d.frame_rate);
}

void cfgx_set_volume(int percent) {
    g_d.volume = clamp(percent, 0, 100);
    if (g_volume_hook) g_volume_hook(g_d.volume);
    cfgx_set_int("volume", g_d.volume);
}

const char* cfgx_window_mode_name(int index) { return kModeNames[clamp(index, 0, 2)]; }
const char* cfgx_aspect_name(int index) { return kAspectNames[clamp(index, 0, 3)]; }
const char* cfgx_scaling_name(int index) { return kScalingNames[clamp(index, 0, 2)]; }

void cfgx_format_resolution(int width, int height, char* out, size_t size) {
    // With no room for even the terminator, nothing is written.
    if (!out || size == 0) return;
    if (height <= 0) snprintf(out, size, "Native (window size)");
    else if (width == 640 && height == 480) snprintf(out, size, "640 x 480  (arcade)");
    else snprintf(out, size, "%d x %d", width, height);
}
