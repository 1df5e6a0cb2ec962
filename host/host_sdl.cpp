// The base-board host on SDL and OpenGL: start-up, the per-frame events, hotkeys, drawing,
// pacing and statistics, the test modes, and shutdown.
#include <SDL2/SDL.h>
#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include "core/core_main.h"
#include "core/game_descriptor.h"
#include "core/rd_layer.h"
#include "host/bindings.h"
#include "host/controllers.h"
#include "host/ffb.h"
#include "host/display_geometry.h"
#include "host/host.h"
#include "host/host_setters.h"
#include "host/host_window.h"
#include "host/pacing.h"
#include "host/recording.h"
#include "host/settings_file.h"
#include "host/ui_backend.h"
#include "host/ui_menu.h"
#include "host/ui_menu_test.h"
#include "host/ui_online.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/message_box.h"
#include "render/gl_context.h"
#include "render/gl_functions.h"
#include "render/render.h"
#include "sound/audio_out.h"

namespace {

// Upper limit of the window scale; host_init clamps to 1..4, and the window-mode and fitting
// computations receive the same limit.
constexpr int kMaxScale = 4;

// One scripted key press: the host_frame count at which it goes down, its scancode, and its name
// for the log line.
struct KeyTestItem {
    long frame;
    SDL_Scancode code;
    char name[32];
};

// Everything the host keeps between frames. host_init clears it with memset, so the members have
// to stay plain data without constructors.
struct HostState {
    SDL_Window* window;
    SDL_GLContext context;
    int render_w, render_h;
    int paused;
    int screenshots;
    // <prefix>_KEYS_TEST
    bool keys_read;
    // Entries past the 64th are dropped by read_key_test.
    KeyTestItem keys[64];
    int key_count;
    // Counts key_test_step calls from 1; the entries' frame numbers are compared with it.
    long key_frame;
    // <prefix>_DISPLAY_TEST
    long display_start;
    // Counts display_test_step calls while that test is on, so it can be set against
    // display_start.
    long display_count;
    // Test aids of the frame-driver runs: close at a host_frame call, pause a call range.
    uint32_t frames;
    // Zero switches close_at and pause_from off; the pause range includes both of its ends.
    uint32_t close_at, pause_from, pause_to;
    char short_name[32];
    PictureClock clock;
    PaceStats pace;
};
HostState g_host;

// ---- Pacing on SDL ----
void sdl_swap(void*) { SDL_GL_SwapWindow(g_host.window); }
// SDL returns 0 when the driver accepts the interval, which becomes true here.
bool sdl_swap_interval(void*, int n) { return SDL_GL_SetSwapInterval(n) == 0; }
void sdl_delay(void*, uint32_t ms) { SDL_Delay(ms); }

unsigned next_pow2(int v) {
    unsigned p = 1;
    while (p < (unsigned)v) p <<= 1;
    return p;
}

// Samples a 4x4 grid at the odd eighths of each axis; at 640x480 the first point is (80, 60) and
// the last (560, 420).
void read_reference(uint8_t out[16][4], int w, int h) {
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++)
            gl_funcs.glReadPixels((2 * i + 1) * w / 8, (2 * j + 1) * h / 8, 1, 1, 0x1908 /*RGBA*/, 0x1401, out[j * 4 + i]);
}

// Keeps a copy of the finished back buffer for gl_reshow. The texture grows to powers of two and
// is reallocated only when that rounded size changes, so repeated captures at one size cost just
// the copy.
void gl_capture(void*, PictureClock* pc, int w, int h) {
    const GlFunctions& g = gl_funcs;
    int prev = 0;
    g.glGetIntegerv(0x8069 /*TEXTURE_BINDING_2D*/, &prev);
    int tw = (int)next_pow2(w), th = (int)next_pow2(h);
    if (!pc->reshow_texture) g.glGenTextures(1, &pc->reshow_texture);
    g.glBindTexture(0x0DE1, pc->reshow_texture);
    if (tw != pc->reshow_tex_w || th != pc->reshow_tex_h) {
        g.glTexParameteri(0x0DE1, 0x2801, 0x2600);  // nearest
        g.glTexParameteri(0x0DE1, 0x2800, 0x2600);
        g.glTexImage2D(0x0DE1, 0, 0x1907 /*RGB*/, tw, th, 0, 0x1907, 0x1401, nullptr);
        pc->reshow_tex_w = tw;
        pc->reshow_tex_h = th;
    }
    g.glCopyTexSubImage2D(0x0DE1, 0, 0, 0, 0, 0, w, h);
    g.glBindTexture(0x0DE1, (unsigned)prev);
    pc->captured_w = w;
    pc->captured_h = h;
    // vsync_check is 0 when off and -1 when armed by host_init; the first capture turns it into 1,
    // and later captures refresh the reference pixels.
    if (pc->vsync_check != 0) {
        read_reference(pc->reference_pixels, w, h);
        pc->vsync_check = 1;
    }
}

// Draws the last captured picture over the whole drawable without running the renderer again.
// Attributes and both matrices are saved and restored around it, because the next game frame
// relies on its own GL state.
int gl_reshow(void*, PictureClock* pc) {
    const GlFunctions& g = gl_funcs;
    int dw = 0, dh = 0;
    hostwin_drawable_size(g_host.window, &dw, &dh);
    g.glPushAttrib(0x000FFFFF /*ALL_ATTRIB_BITS*/);
    // Any of these left on by the renderer could hide, tint or clip the quad.
    const unsigned off[] = {0x0B71 /*DEPTH_TEST*/, 0x0BE2 /*BLEND*/, 0x0BC0 /*ALPHA_TEST*/, 0x0C11 /*SCISSOR*/,
                            0x0B60 /*FOG*/,        0x0B50 /*LIGHTING*/, 0x0B44 /*CULL_FACE*/};
    for (unsigned cap : off) g.glDisable(cap);
    g.glColorMask(1, 1, 1, 1);
    g.glViewport(0, 0, dw, dh);
    g.glMatrixMode(0x1701);
    g.glPushMatrix();
    g.glLoadIdentity();
    g.glOrtho(0, dw, 0, dh, -1, 1);
    g.glMatrixMode(0x1700);
    g.glPushMatrix();
    g.glLoadIdentity();
    g.glEnable(0x0DE1);
    g.glBindTexture(0x0DE1, pc->reshow_texture);
    g.glTexEnvi(0x2300, 0x2200, 0x1E01 /*REPLACE*/);
    g.glColor4f(1, 1, 1, 1);
    // Texture coordinates stop at the captured part; the rest of the power-of-two texture holds no
    // picture.
    float u = (float)pc->captured_w / (float)pc->reshow_tex_w, v = (float)pc->captured_h / (float)pc->reshow_tex_h;
    g.glBegin(0x0007 /*QUADS*/);
    g.glTexCoord2f(0, 0);
    g.glVertex2f(0, 0);
    g.glTexCoord2f(u, 0);
    g.glVertex2f((float)dw, 0);
    g.glTexCoord2f(u, v);
    g.glVertex2f((float)dw, (float)dh);
    g.glTexCoord2f(0, v);
    g.glVertex2f(0, (float)dh);
    g.glEnd();
    g.glPopMatrix();
    g.glMatrixMode(0x1701);
    g.glPopMatrix();
    g.glMatrixMode(0x1700);
    // Restores the matrix mode and the texture binding too, both of which belong to the saved
    // attribute groups.
    g.glPopAttrib();
    if (pc->vsync_check != 1) return PACE_RESHOW_UNCHECKED;
    uint8_t now[16][4];
    // Reads at the captured size, so the points match the stored ones only while the drawable has
    // kept that size.
    read_reference(now, pc->captured_w, pc->captured_h);
    for (int i = 0; i < 16; i++)
        if (memcmp(now[i], pc->reference_pixels[i], 3) != 0) return PACE_RESHOW_DIFFERS;
    return PACE_RESHOW_SAME;
}

// The context pointer is null because these callbacks take the window from g_host at the time they
// run, and so follow a replaced window.
const PaceOps kSdlPace = {sdl_swap, sdl_swap_interval, sdl_delay, gl_capture, gl_reshow, nullptr};

// ---- Helpers ----
// The descriptor's controls file, else "<program>_controls.cfg".
const char* controls_path() {
    // Static, so the returned pointer stays valid after the call; each fallback call rewrites the
    // same text.
    static char fallback[48];
    if (game_desc && game_desc->controls_file) return game_desc->controls_file;
    snprintf(fallback, sizeof fallback, "%s_controls.cfg", core_program_name());
    return fallback;
}

void make_short_name() { snprintf(g_host.short_name, sizeof g_host.short_name, "%s", core_program_name()); }

// Built afresh for each computation, so a setting changed in the menu takes effect at the next
// call.
DisplayShape shape() {
    const HostSettings& s = host_settings;
    return DisplayShape{s.widescreen, s.wide_aspect, s.aspect, s.scaling, s.resolution_h, 0};
}

// window_mode and fullscreen go in by address, which lets the window code write them back; the
// remaining values are copies.
WindowModeSettings mode_settings() {
    HostSettings& s = host_settings;
    return WindowModeSettings{&s.window_mode, &s.fullscreen, s.window_scale, s.resolution_w, s.resolution_h,
                              s.widescreen, kMaxScale, "[HOST]"};
}

// Parses entries of the form frame:key joined by plus signs, such as "120:Return+180:Escape". The
// flag is set before the lookup, so an absent switch is looked up once and not on every frame.
void read_key_test() {
    g_host.keys_read = true;
    const char* v = core_switch_text("KEYS_TEST");
    if (!v) return;
    // strtok_r writes terminators into its input, so the switch text is copied first; text beyond
    // 1023 characters is cut.
    char text[1024];
    snprintf(text, sizeof text, "%s", v);
    for (char* save = nullptr, *item = strtok_r(text, "+", &save); item; item = strtok_r(nullptr, "+", &save)) {
        char* colon = strchr(item, ':');
        // An entry without a colon, or one that finds the table full, is skipped and parsing goes
        // on with the next.
        if (!colon || g_host.key_count >= (int)(sizeof g_host.keys / sizeof g_host.keys[0])) continue;
        *colon = '\0';
        SDL_Scancode code = SDL_GetScancodeFromName(colon + 1);
        // Names SDL does not know are dropped before a table slot is taken.
        if (code == SDL_SCANCODE_UNKNOWN) continue;
        KeyTestItem& k = g_host.keys[g_host.key_count++];
        k.frame = strtol(item, nullptr, 10);
        k.code = code;
        snprintf(k.name, sizeof k.name, "%s", colon + 1);
    }
}

// Queues a made-up key event, so a scripted key takes the same path through handle_events as a
// real one. The modifiers are always empty, so Alt+Enter cannot be produced this way.
void push_key(const KeyTestItem& k, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = 0;
    e.key.windowID = SDL_GetWindowID(g_host.window);
    e.key.keysym.scancode = k.code;
    e.key.keysym.sym = SDL_GetKeyFromScancode(k.code);
    e.key.keysym.mod = KMOD_NONE;
    SDL_PushEvent(&e);
}

void key_test_step() {
    if (!g_host.keys_read) read_key_test();
    // Incremented before the comparison, so the first host_frame call is frame 1. An entry for
    // frame 120 goes down at 120 and comes up at 123.
    long f = ++g_host.key_frame;
    for (int i = 0; i < g_host.key_count; i++) {
        const KeyTestItem& k = g_host.keys[i];
        if (k.frame == f) {
            push_key(k, true);
            printf("[HOST] key test f%ld: %s\n", k.frame, k.name);
        } else if (f == k.frame + 3) {
            push_key(k, false);
        }
    }
}

// The result is not looked at: mkdir also fails when the directory already exists, which is the
// normal case after the first screenshot.
void make_dir(const char* d) { mkdir(d, 0755); }

// Bindings are compared by scancode, the physical key position, so the keyboard layout does not
// matter. At most four keys per action are read, whatever key_count says.
bool action_key(int action, SDL_Scancode code) {
    const ControlBinding& b = controls_config()->actions[action];
    for (int i = 0; i < b.key_count && i < 4; i++)
        if (b.keys[i] == (int32_t)code) return true;
    return false;
}

// Matches presses only; releases and axis motion fall to the default and return false.
bool action_matches(int action, const SDL_Event& e) {
    const ControlBinding& b = controls_config()->actions[action];
    switch (e.type) {
    case SDL_KEYDOWN:
        return action_key(action, e.key.keysym.scancode);
    case SDL_CONTROLLERBUTTONDOWN:
        // A negative pad_button means no button is bound, and it must not be compared with the
        // event's unsigned button number.
        return b.pad_button >= 0 && e.cbutton.button == b.pad_button;
    case SDL_JOYBUTTONDOWN:
        // The event carries an instance id, which SDL turns back into the open joystick.
        return input_joy_button_matches(action, SDL_JoystickFromInstanceID(e.jbutton.which), e.jbutton.button);
    default:
        return false;
    }
}

// Reached only by events that neither the chat nor an open menu has taken. Key repeats are dropped
// first, otherwise holding a toggle key would flip it over and over.
void hotkeys(const SDL_Event& e) {
    if (e.type == SDL_KEYDOWN && e.key.repeat) return;
    if (e.type != SDL_KEYDOWN && e.type != SDL_CONTROLLERBUTTONDOWN && e.type != SDL_JOYBUTTONDOWN) return;
    // `quit` opens the in-game menu and ends the checking; so do the pad's Start and
    // right-stick click when they are not the `quit` button.
    bool pad_menu = e.type == SDL_CONTROLLERBUTTONDOWN &&
                    (e.cbutton.button == SDL_CONTROLLER_BUTTON_START || e.cbutton.button == SDL_CONTROLLER_BUTTON_RIGHTSTICK);
    if (action_matches(ACT_QUIT, e) || pad_menu) {
        ui_menu_set_open(true);
        printf("[HOST] menu open\n");
        return;
    }
    // The tests from here on are independent, so one key bound to several actions triggers each of
    // them.
    if (action_matches(ACT_TEST, e)) {
        host_set_test_switch(!host_test_switch());
    }
    // Only leaves a request; host_frame writes the file once the next picture has been drawn.
    if (action_matches(ACT_SCREENSHOT, e)) g_host.clock.screenshot_pending = 1;
    if (action_matches(ACT_RECORD, e)) rec_toggle_timestamped();
    if (action_matches(ACT_PAUSE, e)) {
        g_host.paused = !g_host.paused;
        printf("[HOST] %s\n", g_host.paused ? "paused" : "running");
    }
}

void toggle_fullscreen() {
    HostSettings& s = host_settings;
    // Every non-zero mode, 2 included, goes back to a plain window; only 0 goes to 1.
    s.window_mode = s.window_mode == 0 ? 1 : 0;
    host_apply_window_mode();
    const char* v = s.window_mode ? "1" : "0";
    // Both keys get the same value, so the saved file cannot hold two conflicting answers at the
    // next start.
    cfg_set_key(controls_path(), "fullscreen", v);
    cfg_set_key(controls_path(), "window_mode", v);
}

// False when the window was closed.
bool handle_events() {
    // Each event passes down a chain: device handling, fullscreen keys, chat, menu, hotkeys. A
    // stage that takes the event ends its journey with continue, so the order of the stages
    // decides who wins a shared key.
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) return false;
        // Comes before any stage that can take the event, so controllers plugged in while the menu
        // is open are still noticed.
        controls_event(&e);  // hot-plug, and the twin-stick devices
        if (e.type == SDL_KEYDOWN && !e.key.repeat) {
            SDL_Scancode sc = e.key.keysym.scancode;
            bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
            // Tested ahead of chat and menu, so the fullscreen keys work while either is open.
            if (sc == SDL_SCANCODE_F11 || ((sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) && alt)) {
                toggle_fullscreen();
                continue;
            }
        }
        if (ui_chat_event(&e)) continue;
        // An open menu swallows every event, including the one that closes it; otherwise a `quit`
        // press that closed the menu would reach hotkeys and open it again.
        if (ui_menu_is_open()) {
            ui_menu_event(&e);
            if (!ui_menu_is_open()) printf("[HOST] menu closed\n");
            continue;
        }
        hotkeys(e);
    }
    return true;
}

void save_screenshot(int tw, int th) {
    // Cleared before the write, so a failed save is not tried again on every following frame.
    g_host.clock.screenshot_pending = 0;
    make_dir("screenshots");
    time_t t = time(nullptr);
    struct tm lt;
    localtime_r(&t, &lt);
    char path[160];
    // The running number keeps two screenshots taken within the same second from sharing a name.
    snprintf(path, sizeof path, "%s/%s_%04d%02d%02d_%02d%02d%02d_%d.ppm", "screenshots", g_host.short_name,
             lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, g_host.screenshots++);
    if (render_write_ppm(path, tw, th)) printf("[HOST] saved %s\n", path);
}

// Reads the back buffer, so it has to run before pace_present swaps it away.
void save_snapshot(const char* name) {
    int w = 0, h = 0;
    hostwin_drawable_size(g_host.window, &w, &h);
    if (w <= 0 || h <= 0) w = 640, h = 480;
    SDL_Surface* s = host_read_screen_surface(w, h);
    if (!s) return;
    SDL_SaveBMP(s, name);
    SDL_FreeSurface(s);
}

// One stage of the display test: what to change, and the label under which the result is reported.
struct DisplayStep {
    const char* label;
    // For mode, -2 also skips host_apply_window_mode, so the window keeps the odd size it was
    // given instead of returning to a scaled one.
    int scale, scaling, mode;  // -1 keeps
    // The second 1000x500 entry has 0 here because the size set by the entry before it is still in
    // force.
    int win_w, win_h;          // 0 = no resize
};
const DisplayStep kDisplaySteps[] = {
    {"1x smooth", 1, SCALING_SMOOTH, -1, 0, 0},   {"2x sharp", 2, SCALING_SHARP, -1, 0, 0},
    {"3x integer", 3, SCALING_INTEGER, -1, 0, 0}, {"4x smooth", 4, SCALING_SMOOTH, -1, 0, 0},
    {"odd 1000x500 integer", -1, SCALING_INTEGER, -2, 1000, 500},
    {"odd 1000x500 smooth", -1, SCALING_SMOOTH, -2, 0, 0},
    {"fullscreen", -1, -1, 1, 0, 0},              {"back to window 2x", 2, -1, 0, 0, 0},
};
constexpr long kDisplayStepCount = sizeof kDisplaySteps / sizeof kDisplaySteps[0];

// Runs one stage every 30 frames. With DISPLAY_TEST at 100, call 100 applies entry 0, call 130
// reports entry 0 and applies entry 1, and call 340 reports the last of the eight entries and
// changes nothing more.
void display_test_step() {
    if (g_host.display_start < 0) return;
    long c = ++g_host.display_count;
    long d = c - g_host.display_start;
    if (d < 0 || d % 30 != 0) return;
    long k = d / 30;
    if (k > kDisplayStepCount) return;
    // Reports the entry applied 30 frames earlier, before the next one alters the window; hence k
    // - 1 in the label and the file name.
    if (k >= 1) {
        int rw = g_host.render_w > 0 ? g_host.render_w : 640, rh = g_host.render_h > 0 ? g_host.render_h : 480;
        PictureRect r = host_picture_rect(rw, rh);
        int ww = 0, wh = 0, dw = 0, dh = 0;
        SDL_GetWindowSize(g_host.window, &ww, &wh);
        hostwin_drawable_size(g_host.window, &dw, &dh);
        printf("[DISPLAY] %-22s window %4dx%-4d drawable %4dx%-4d picture %d,%d %dx%d scale %.4f x %.4f fs=%d\n",
               kDisplaySteps[k - 1].label, ww, wh, dw, dh, r.x, r.y, r.w, r.h, r.w / 640.0, r.h / 480.0,
               hostwin_is_desktop_fullscreen(g_host.window) ? 1 : 0);
        char name[32];
        snprintf(name, sizeof name, "display_%ld.bmp", k - 1);
        save_snapshot(name);
    }
    if (k >= kDisplayStepCount) return;
    const DisplayStep& s = kDisplaySteps[k];
    HostSettings& hs = host_settings;
    if (s.scale > 0) hs.window_scale = s.scale;
    if (s.scaling >= 0) hs.scaling = s.scaling;
    if (s.mode >= 0) hs.window_mode = s.mode;
    // Resized directly, apart from the stored settings, to get a shape that no scale would
    // produce.
    if (s.win_w > 0) SDL_SetWindowSize(g_host.window, s.win_w, s.win_h);
    if (s.mode != -2) host_apply_window_mode();
}

// The in-game menu or the on-screen message over the presented picture.
void draw_overlay() {
    // Sets up a 0..1 coordinate space over the whole drawable, not only the picture rectangle, so
    // the overlay can also cover the borders.
    const GlFunctions& g = gl_funcs;
    int dw = 0, dh = 0;
    hostwin_drawable_size(g_host.window, &dw, &dh);
    if (dw <= 0 || dh <= 0) dw = 640, dh = 480;
    g.glViewport(0, 0, dw, dh);
    g.glMatrixMode(0x1701 /*PROJECTION*/);
    g.glLoadIdentity();
    g.glOrtho(0, 1, 0, 1, -1, 1);
    g.glMatrixMode(0x1700 /*MODELVIEW*/);
    g.glLoadIdentity();
    g.glDisable(0x0DE1 /*TEXTURE_2D*/);
    g.glDisable(0x0C11 /*SCISSOR_TEST*/);
    g.glDisable(0x0BC0 /*ALPHA_TEST*/);
    g.glBlendFunc(0x0302, 0x0303);  // source alpha, one minus source alpha; blending stays off
    // The flag is not read afterwards; host_frame learns of a quit through ui_quit_requested().
    bool quit = false;
    ui_menu_draw(&quit);
}

}  // namespace

// ---- Display computations of the base board ----
void host_render_size(int* w, int* h) {
    int dw = 0, dh = 0;
    hostwin_drawable_size(g_host.window, &dw, &dh);
    DisplayShape s = shape();
    geom_render_size(&s, dw, dh, w, h);
}
void host_menu_render_size(int* w, int* h) { host_render_size(w, h); }

PictureRect host_picture_rect(int rw, int rh) {
    int dw = 0, dh = 0;
    hostwin_drawable_size(g_host.window, &dw, &dh);
    if (dw <= 0 || dh <= 0) dw = 640, dh = 480;
    DisplayShape s = shape();
    return geom_picture_rect(&s, rw, rh, dw, dh);
}

int host_fitting_scale() { return hostwin_fitting_scale(g_host.window, host_settings.widescreen, kMaxScale); }
void host_apply_window_mode() {
    WindowModeSettings m = mode_settings();
    hostwin_apply_mode(g_host.window, &m);
}
unsigned host_resolution_preset_count() { return kResolutionPresetCount; }
void host_resolution_preset(unsigned i, int* w, int* h) { geom_resolution_preset(i, w, h); }
int host_window_width_for_scale(int n) { return geom_window_width_for_scale(n, host_settings.widescreen); }
int host_window_height_for_scale(int n) { return geom_window_height_for_scale(n); }
void host_apply_picture_rate(int choice) { pace_apply_rate(&g_host.clock, &kSdlPace, choice); }
SDL_Surface* host_read_screen_surface(int w, int h) { return hostwin_read_screen_surface(w, h); }
void cfg_binding_save_cb(const char* key, const char* value) { cfg_set_key(controls_path(), key, value); }
// Out-of-range settings are clamped to the table: -1 gives 0 pieces, 2 gives 12, and 5 gives 24.
int host_extra_track_pieces() {
    static const int kPieces[4] = {0, 6, 12, 24};
    int dd = host_settings.draw_distance;
    return kPieces[dd < 0 ? 0 : dd > 3 ? 3 : dd];
}

// Has no parameters so that it fits the window hooks installed in host_init.
static void recompute_render_size() { host_render_size(&g_host.render_w, &g_host.render_h); }

// Settings are loaded and resolved first, because the window is created from them; then come SDL,
// the window, the context, pacing, controllers, the menu and sound. Only a failure of SDL, the
// window or the context returns 0.
int host_init(int scale) {
    HostState& h = g_host;
    memset(&h, 0, sizeof h);
    // Zero would count as a valid start for the display test, so the cleared value is replaced
    // with the off value.
    h.display_start = -1;
    h.render_w = 640;
    h.render_h = 480;
    make_short_name();
    HostSettings& s = host_settings;
    if (game_desc && game_desc->twin_stick) input_bindings_init(twin_stick_actions, 12, cfg_binding_save_cb);
    cfg_load_controls(controls_path());
    // Applied after the file is loaded, so the command line wins; a request for 7 becomes 4. The
    // next line clamps a value that came from the file.
    if (scale > 0) s.window_scale = scale > kMaxScale ? kMaxScale : scale;
    if (s.window_scale < 1 || s.window_scale > kMaxScale) s.window_scale = s.window_scale < 1 ? 1 : kMaxScale;
    // The switch has priority, then an explicit window_mode; only when that is -1 does the
    // fullscreen setting decide.
    if (const char* fs = core_switch_text("FULLSCREEN"))
        s.window_mode = atoi(fs) != 0 ? 1 : 0;
    else if (s.window_mode == -1)
        s.window_mode = s.fullscreen ? 1 : 0;
    // From here on fullscreen just mirrors the mode: 0 for a window, 1 for either of the other
    // modes.
    s.fullscreen = s.window_mode != 0;

    // Test aids of the frame-driver runs.
    h.close_at = (uint32_t)env_decimal("ENG_HOST_CLOSE_AT", 0);
    if (const char* p = env_text("ENG_HOST_PAUSE")) {
        unsigned a = 0, b = 0;
        // "10-20" pauses frames 10 to 20 inclusive; a zero start or a reversed range leaves the
        // pause off.
        if (sscanf(p, "%u-%u", &a, &b) == 2 && a > 0 && b >= a) h.pause_from = a, h.pause_to = b;
    }

    // Lets controllers keep reporting while another window has the focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ffb_init();
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
        printf("[HOST] SDL: %s\n", SDL_GetError());
        return 0;
    }
    // SDL applies GL attributes when a window is created, so they must be set before
    // hostwin_create.
    gl_set_attributes();
    const char* title = core_title();
    h.window = hostwin_create(title, s.window_scale, s.widescreen, s.fullscreen != 0);
    if (!h.window) {
        printf("[HOST] window: %s\n", SDL_GetError());
        return 0;
    }
    const char* missing = nullptr;
    // The window goes in by address because context creation may replace it; that is why the
    // failure path tests the pointer before destroying it.
    h.context = gl_create_context(&h.window, &missing);
    if (!h.context) {
        char text[512];
        snprintf(text, sizeof text,
                 "%s could not start OpenGL (%s%s%s).\n\nInstall or update the graphics driver. In a virtual "
                 "machine, keep the \"mesa\" folder beside the game's .exe.",
                 title, SDL_GetError(), missing ? ", missing " : "", missing ? missing : "");
        message_box(MSGBOX_ERROR, title, text);
        printf("[HOST] OpenGL context: %s\n", SDL_GetError());
        if (h.window) SDL_DestroyWindow(h.window);
        h.window = nullptr;
        return 0;
    }
    SDL_GL_MakeCurrent(h.window, h.context);

    const char* vs = core_switch_text("VSYNC");
    int hz = hostwin_display_hz(h.window);
    if (env_text("ENG_DISPLAY_HZ")) hz = (int)env_decimal("ENG_DISPLAY_HZ", hz);
    // The last argument is 1 or 0 when the VSYNC switch is given, and -1 when it is absent.
    pace_init(&h.clock, &kSdlPace, hz, vs ? (atoi(vs) != 0 ? 1 : 0) : -1);
    h.clock.fps_log = env_flag("ENG_FPSLOG", ENV_IS_SET) ? 1 : 0;
    h.clock.vsync_check = env_flag("ENG_VSYNC_CHECK", ENV_IS_SET) ? -1 : 0;
    if (env_text("ENG_FPS")) {
        // The lock stops host_frame from putting the frame_rate setting back over this rate on the
        // next frame.
        h.clock.rate_locked = 1;
        host_apply_picture_rate((int)env_decimal("ENG_FPS", 0));
    }
    const char* renderer = gl_renderer_text();
    printf("[HOST] OpenGL: %s (%s renderer)\n", renderer, "engine");
    char text[64];
    printf("[HOST] display %d Hz, %s\n", h.clock.display_hz, pace_pictures_text(&h.clock, text, sizeof text));
    if (gl_is_software_renderer(renderer))
        printf("[GL] WARNING: \"%s\" is a SOFTWARE renderer: the graphics card is not being used and the game will "
               "be slow. Install your graphics driver, or on a laptop with two graphics chips make sure the game runs "
               "on the fast one (README: \"Slow?\").\n",
               renderer);
    atlas_budget_defaults();
    rd_draw_extra = host_extra_track_pieces();  // the replacement layer reads it at its start
    // Static, so the table is still there when a setter calls through it after host_init has
    // returned.
    static const HostWindowHooks kWindowHooks = {host_apply_window_mode, recompute_render_size};
    host_setters_set_window_hooks(&kWindowHooks);

    SDL_SetWindowMinimumSize(h.window, 320, 240);
    // hostwin_create was told only windowed or fullscreen, so mode 2 needs a separate step, as
    // does a window scale too large for the display.
    if (s.window_mode == 2)
        host_apply_window_mode();
    else if (!s.fullscreen && host_fitting_scale() < s.window_scale)
        host_apply_window_mode();
    host_render_size(&h.render_w, &h.render_h);
    if (s.fullscreen) hostwin_show_cursor(false);
    pace_restart_timeline(&h.clock);
    // Mappings are added before the controllers are opened, so pads known only from this file
    // count as game controllers below.
    if (SDL_GameControllerAddMappingsFromFile("gamecontrollerdb.txt") > 0)
        printf("[HOST] extra pad mappings from gamecontrollerdb.txt\n");
    host_open_controllers();
    ui_init(h.window);
    ui_online_install(&kUiOnlineBase);
    // One recognised pad is enough for the hint; the loop stops there so that it appears once.
    for (int i = 0; i < SDL_NumJoysticks(); i++)
        if (SDL_IsGameController(i)) {
            ui_osd_message("Menu: R3 (right stick click) or hold Start", 480);
            break;
        }
    // The game runs on without sound when the audio device cannot be opened.
    if (audio_open()) audio_set_volume(s.volume);
    const char* dt = core_switch_text("DISPLAY_TEST");
    h.display_start = dt ? strtol(dt, nullptr, 10) : -1;
    return 1;
}

// Input comes first, then drawing, overlay, test snapshots and finally the paced swap. Anything
// that reads the back buffer has to stay ahead of pace_present. It draws while paused too; the
// pause is only reported through host_is_paused.
int host_frame() {
    HostState& h = g_host;
    // Without a window there is nothing to do, and 1 keeps this from being taken as a request to
    // quit.
    if (!h.window) return 1;
    h.frames++;
    // Runs before the events are polled, so a scripted key is handled in the frame it was written
    // for.
    key_test_step();
    ui_input_begin();
    if (!handle_events()) return 0;
    ui_input_end();
    ui_menu_test_step();
    if (ui_quit_requested()) return 0;
    if (h.close_at && h.frames >= h.close_at) return 0;

    hostwin_show_cursor(!host_settings.fullscreen || ui_menu_is_open());
    controls_set_chat_open(ui_chat_is_open());  // typed chat keys never drive the cabinet
    controls_frame();      // the cabinet inputs; nothing while paused
    controls_ffb_frame();  // the wheel follows the game even while paused
    // Worked out again each frame, since the events above may have resized the window or changed a
    // setting.
    host_render_size(&h.render_w, &h.render_h);

    int tw = 0, th = 0;
    gl_target_begin(h.window, h.render_w, h.render_h, &tw, &th);
    render_draw_frame(tw, th);
    // Saved before the picture goes to the window, so the file has the render size and shows no
    // menu or message.
    if (h.clock.screenshot_pending) save_screenshot(tw, th);
    PictureRect r = host_picture_rect(h.render_w, h.render_h);
    gl_target_present_rect(h.window, r.x, r.y, r.w, r.h, host_settings.scaling != SCALING_SMOOTH);
    if (ui_menu_is_open() || ui_osd_visible() || ui_chat_update()) draw_overlay();
    ui_menu_test_snapshot(h.window);

    display_test_step();

    // Taken before the present, so the work figure leaves out the time spent waiting for the
    // display.
    uint64_t now = clock_now_ns();
    if (host_is_paused())
        pace_stats_hold(&h.pace);
    else
        pace_stats_work(&h.pace, now);
    // Called every frame so that a menu change takes effect at once; an unchanged choice does
    // nothing.
    if (!h.clock.rate_locked) host_apply_picture_rate(host_settings.frame_rate);
    int dw = 0, dh = 0;
    hostwin_drawable_size(h.window, &dw, &dh);
    pace_present(&h.clock, &kSdlPace, dw, dh);
    // Read again because the present may have waited, and the frame statistics have to include
    // that wait.
    now = clock_now_ns();
    pace_fps_stats(&h.clock, now);
    pace_stats_frame(&h.pace, now, h.short_name);
    return 1;
}

// Combines the hotkey, the open menu and the test range; closing the menu does not lift a pause
// set by the hotkey.
int host_is_paused() {
    const HostState& h = g_host;
    if (h.paused || ui_menu_is_open()) return 1;
    return h.pause_from && h.frames >= h.pause_from && h.frames <= h.pause_to;
}

void host_shutdown() {
    HostState& h = g_host;
    // Recording, force feedback and controllers are closed even when no window was ever created.
    rec_record_stop();
    ffb_close();
    for (int i = 0; i < kControllerSlots; i++) {
        // A slot can be missing or unused; those with an open device go through the same removal
        // call, by instance id.
        const ControllerSlot* c = host_controller_slot(i);
        if (c && (c->pad || c->joystick)) host_controller_removed(c->instance_id);
    }
    if (!h.window) return;
    // The menu closes while its GL context still exists, and the context goes before the window it
    // belongs to.
    ui_shutdown();
    if (h.context) SDL_GL_DeleteContext(h.context);
    SDL_DestroyWindow(h.window);
    SDL_Quit();
    // With both pointers cleared, a second shutdown stops at the window test and host_frame does
    // nothing.
    h.context = nullptr;
    h.window = nullptr;
}
