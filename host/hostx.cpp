#include "host/hostx.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/display_settings.h"
#include "host/ffb.h"
#include "host/host_present.h"
#include "host/host_window.h"
#include "host/hostx_state.h"
#include "host/ui_backend.h"
#include "host/uix_menu.h"
#include "host/uix_pages.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/program_dir.h"
#include "render/gl_context.h"
#include "render/render.h"
#include "sound/audio_mix.h"

HostxState g_hostx = [] {
    HostxState h{};
    h.offscreen_w = 640;
    h.script_frame = -2;
    return h;
}();
const PaceOps g_hostx_pace = host_sdl_pace_ops(&g_hostx.window);

namespace {

constexpr char kPadHint[] = "Menu: R3 (right stick click) or hold Start";
constexpr int kPadHintFrames = 480;
constexpr int kStartHoldFrames = 60;

const char* tag() { return g_hostx.config && g_hostx.config->tag ? g_hostx.config->tag : "EB"; }

bool ftime_on() {
    static const bool on = env_flag("ENG_FTIME", ENV_IS_SET);
    return on;
}

bool software_renderer(const char* r) { return gl_is_software_renderer(r) || (r && strstr(r, "Software Rasterizer")); }

void menu_opened() {
    if (g_hostx.config->on_menu_open) g_hostx.config->on_menu_open();
}

void open_menu() {
    uix_set_open(true);
    menu_opened();
}

void key_down(const SDL_KeyboardEvent& k) {
    HostxState& h = g_hostx;
    SDL_Scancode sc = k.keysym.scancode;
    bool alt = (k.keysym.mod & KMOD_ALT) != 0;
    if (sc == SDL_SCANCODE_ESCAPE) {
        open_menu();
    } else if (sc == SDL_SCANCODE_P) {
        h.paused = !h.paused;
        if (h.paused) menu_opened();
        printf("[HOST] %s\n", h.paused ? "paused" : "running");
    } else if (sc == SDL_SCANCODE_F12) {
        h.clock.screenshot_pending = 1;
    } else if (sc == SDL_SCANCODE_F8 && h.light_gun) {
        cfgx_cycle_gun_border();
        printf("[HOST] light-gun border %d%%\n", cfgx_display()->gun_border);
    } else if (sc == SDL_SCANCODE_F11 || ((sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) && alt)) {
        cfgx_toggle_fullscreen();
    }
}

// The menu opens on the 60th consecutive frame with a pad's Start held, once per hold.
void start_hold() {
    HostxState& h = g_hostx;
    if (uix_is_open()) return;
    bool held = false;
    for (int i = 0; i < SDL_NumJoysticks() && !held; i++) {
        if (!SDL_IsGameController(i)) continue;
        SDL_GameController* pad = SDL_GameControllerFromInstanceID(SDL_JoystickGetDeviceInstanceID(i));
        held = pad && SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_START);
    }
    if (!held) {
        h.start_frames = 0;
        h.start_latch = false;
        return;
    }
    if (h.start_latch) return;
    if (++h.start_frames > kStartHoldFrames - 1) {
        h.start_latch = true;
        open_menu();
        printf("[HOST] menu open (Start held)\n");
    }
}

void menu_script() {
    HostxState& h = g_hostx;
    if (h.script_frame == -2) {
        h.script_frame = -1;
        h.script_page = 1;
        h.script_item = 0;
        const char* at = hostx_tag_switch("MENU_AT");
        int f = 0, p = 1, i = 0;
        if (at && sscanf(at, "%d:%d:%d", &f, &p, &i) >= 1) {
            h.script_frame = f;
            h.script_page = p;
            h.script_item = i;
        }
        h.script_keys = hostx_tag_switch("MENU_KEYS");
    }
    if (h.script_frame < 0) return;
    if (++h.script_calls != h.script_frame) return;
    if (h.script_page >= 0) {
        uix_select(h.script_page, h.script_item);
        open_menu();
        for (const char* k = h.script_keys; k && *k; k++) uix_press_letter(*k);
    }
    if (const char* key = hostx_tag_switch("MENU_PRESS")) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.repeat = 0;
        e.key.keysym.scancode = SDL_GetScancodeFromName(key);
        e.key.keysym.sym = SDL_GetKeyFromScancode(e.key.keysym.scancode);
        SDL_PushEvent(&e);
    }
}

void cursor() {
    HostxState& h = g_hostx;
    bool menu = uix_is_open();
    bool shown = h.light_gun ? (menu || h.paused) : (cfgx_display()->window_mode == WINDOW_MODE_WINDOWED || menu);
    hostwin_show_cursor(shown);
}

// While paused or in the menu the game stands still; false when the program should end.
bool hold() {
    HostxState& h = g_hostx;
    if (!h.paused && !uix_is_open()) return true;
    while (h.paused || uix_is_open()) {
        pace_stats_hold(&h.pace);
        if (h.config->on_held_frame) h.config->on_held_frame();
        if (!hostx_poll_events()) return false;
        if (uix_is_open()) {
            h.pace_attached = false;
            hostx_draw_frame();
            if (!h.clock.vsync_active) SDL_Delay(12);
        } else if (h.paused) {
            SDL_Delay(10);
        }
    }
    pace_restart_timeline(&h.clock);
    return true;
}

}  // namespace

const char* hostx_tag_switch(const char* suffix) {
    char name[64];
    env_name(name, sizeof name, tag(), suffix);
    return env_text(name);
}

void hostx_process_start(const char* log_name) {
    program_dir_enter();
    if (log_name && log_redirect(log_name)) {
        setvbuf(stdout, nullptr, _IONBF, 0);
        setvbuf(stderr, nullptr, _IONBF, 0);
    }
    // Per-monitor DPI awareness is a Windows matter; SDL reports drawable pixels here.
}

bool hostx_start(const HostxConfig* config, int window_scale, bool fullscreen) {
    HostxState& h = g_hostx;
    h.config = config;
    h.script_frame = -2;
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ffb_init();
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
        printf("[HOST] SDL: %s\n", SDL_GetError());
        return false;
    }
    if (config->gl_attributes) config->gl_attributes();
    cfgx_load_display(config->settings_path, window_scale, fullscreen);
    h.light_gun = config->gun_aim != nullptr;
    if (h.light_gun) SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    uix_set_light_gun(h.light_gun);
    const DisplaySettings* d = cfgx_display();
    h.window = hostwin_create_sized(config->title, cfgx_window_width(d->window_scale), 480 * d->window_scale,
                                    d->window_mode != WINDOW_MODE_WINDOWED);
    if (!h.window) {
        printf("[HOST] window: %s\n", SDL_GetError());
        return false;
    }
    const char* missing = nullptr;
    h.context = gl_create_context(&h.window, &missing);
    if (!h.context) {
        printf("[HOST] OpenGL context: %s\n", SDL_GetError());
        return false;
    }
    SDL_GL_MakeCurrent(h.window, (SDL_GLContext)h.context);

    const char* vs = hostx_tag_switch("VSYNC");
    int hz = hostwin_display_hz(h.window);
    if (env_text("ENG_DISPLAY_HZ")) hz = (int)env_decimal("ENG_DISPLAY_HZ", 0);
    pace_init(&h.clock, &g_hostx_pace, hz, vs ? (atoi(vs) != 0 ? 1 : 0) : -1);
    h.pace = PaceStats{};
    h.clock.fps_log = env_flag("ENG_FPSLOG", ENV_IS_SET) ? 1 : 0;
    h.clock.vsync_check = env_flag("ENG_VSYNC_CHECK", ENV_IS_SET) ? -1 : 0;
    if (env_text("ENG_FPS")) {
        h.clock.rate_locked = 1;
        pace_apply_rate(&h.clock, &g_hostx_pace, (int)env_decimal("ENG_FPS", 0));
    }
    const char* renderer = gl_renderer_text();
    char text[64];
    printf("[HOST] OpenGL: %s; display %d Hz, %s\n", renderer, h.clock.display_hz,
           pace_pictures_text(&h.clock, text, sizeof text));
    if (software_renderer(renderer)) host_software_warning(renderer);
    SDL_SetWindowMinimumSize(h.window, 320, 240);

    if (config->load_controls) config->load_controls();
    if (config->controls_page) uix_add_page(config->controls_page());
    if (config->extend_page) uix_add_page(config->extend_page());
    h.menu_up = uix_init(h.window, config->title) != 0;
    if (!h.menu_up) {
        printf("%s", kUixInitFailed);
    } else {
        for (int i = 0; i < SDL_NumJoysticks(); i++)
            if (SDL_IsGameController(i)) {
                ui_osd_message(kPadHint, kPadHintFrames);
                break;
            }
    }
    atlas_budget_defaults();
    cfgx_set_volume_hook(hostx_apply_volume);
    audio_out_set_gain(config->audio_gain);
    bool audio = audio_out_open() != 0;
    cfgx_attach_window(h.window);
    if (audio && config->audio_live) config->audio_live(true);
    pace_restart_timeline(&h.clock);
    return true;
}

bool hostx_open_offscreen(const HostxConfig* config) {
    HostxState& h = g_hostx;
    h.config = config;
    if (const char* w = env_text("ENG_SHOT_W")) {
        long v = strtol(w, nullptr, 10);
        if (v >= 640 && v <= 2560) h.offscreen_w = (int)v;
    }
    if (!h.config || !h.config->open_hidden) return false;
    h.offscreen = h.config->open_hidden(h.offscreen_w, 480);
    return h.offscreen;
}

bool hostx_has_window() { return g_hostx.window != nullptr; }
int hostx_quit_code() { return g_hostx.quit_code; }
bool hostx_light_gun_game() { return g_hostx.light_gun; }
void hostx_apply_volume(int percent) { audio_out_set_volume(percent); }

bool hostx_poll_events() {
    HostxState& h = g_hostx;
    uix_input_begin();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) {
            ui_input_end();
            return false;
        }
        if (h.config->on_event) h.config->on_event(&e);
        if (uix_handle_event(&e)) continue;
        if (e.type == SDL_KEYDOWN && !e.key.repeat) {
            key_down(e.key);
        } else if (e.type == SDL_CONTROLLERBUTTONDOWN && e.cbutton.button == SDL_CONTROLLER_BUTTON_RIGHTSTICK) {
            open_menu();
            printf("[HOST] menu open (R3)\n");
        } else if (e.type == SDL_CONTROLLERDEVICEADDED) {
            ui_osd_message(kPadHint, kPadHintFrames);
        }
    }
    start_hold();
    ui_input_end();
    if (uix_quit_requested()) {
        h.quit_code = uix_quit_code();
        return false;
    }
    return true;
}

int hostx_frame() {
    HostxState& h = g_hostx;
    if (!h.window) return 1;
    menu_script();
    const bool ft = ftime_on();
    uint64_t t0 = ft ? clock_now_ns() : 0;
    if (!hostx_poll_events()) return 0;
    cursor();
    if (!h.paused && !uix_is_open() && h.config->poll_inputs) h.config->poll_inputs();
    uint64_t t1 = ft ? clock_now_ns() : 0;
    if (!h.clock.rate_locked) pace_apply_rate(&h.clock, &g_hostx_pace, cfgx_display()->frame_rate);
    h.drawn = false;
    if (pace_picture_due(&h.clock)) {
        h.pace_attached = true;
        hostx_draw_frame();
        h.pace_attached = false;
    }
    uint64_t t2 = ft ? clock_now_ns() : 0;
    pace_after_picture(&h.clock, &g_hostx_pace, h.drawn);
    uint64_t now = clock_now_ns();
    pace_fps_stats(&h.clock, now);
    if (ft) {
        double ev = (double)(t1 - t0) / 1e6, pr = (double)(t2 - t1) / 1e6, pa = (double)(now - t2) / 1e6;
        if (ev + pr + pa > 40.0) printf("[FTIME-HOST] events %.1f  present %.1f  pace %.1f ms\n", ev, pr, pa);
    }
    pace_stats_frame(&h.pace, now, tag());
    return hold() ? 1 : 0;
}

void hostx_close() {
    HostxState& h = g_hostx;
    audio_out_close();
    ui_shutdown();
    if (h.context) SDL_GL_DeleteContext((SDL_GLContext)h.context);
    if (h.window) SDL_DestroyWindow(h.window);
    h.context = nullptr;
    h.window = nullptr;
}
