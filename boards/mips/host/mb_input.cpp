// The MIPS board's controls on the shared input: the gun and rod tables (data), their
// apply routines into the I/O board's record, the aim from the system pointer or a raw
// light gun, gun flash, mouse speed and the pads' rumble.
#include "boards/mips/host/mb_input.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>

#include "boards/mips/mb_composite.h"
#include "boards/mips/mb_controls.h"
#include "boards/mips/mb_h8.h"
#include "boards/mips/mb_inputs.h"
#include "boards/mips/mb_profile.h"
#include "boards/mips/mb_raster.h"
#include "boards/mips/mb_render.h"
#include "host/ffb.h"
#include "host/hostx.h"
#include "host/inputx.h"
#include "host/inputx_aim.h"
#include "host/settings_store.h"
#include "host/ui_backend.h"
#include "platform/env.h"

namespace {

// Turns an SDL button index into its mask bit, so that several buttons can be or-ed into one
// entry: B is index 1 and gives 2, BACK is index 4 and gives 16.
constexpr uint32_t pad(SDL_GameControllerButton b) { return 1u << b; }

// The hexadecimal value of each row is the bit it sets in the word that apply_gun stores as the
// board's switches. make_table states the row count as a plain 8, so a row added or removed here
// must be matched there.
const InputxAction kGunActions[] = {
    {"Insert coin", "coin", SDL_SCANCODE_5, SDL_SCANCODE_6, 0x0001, INPUTX_BUTTON, pad(SDL_CONTROLLER_BUTTON_BACK), 0},
    {"Gun trigger", "trigger", SDL_SCANCODE_SPACE, SDL_SCANCODE_RETURN, 0x0010, INPUTX_BUTTON,
     pad(SDL_CONTROLLER_BUTTON_A) | pad(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER), SDL_BUTTON_LMASK},
    {"Foot pedal", "pedal", SDL_SCANCODE_Z, SDL_SCANCODE_X, 0x0020, INPUTX_BUTTON,
     pad(SDL_CONTROLLER_BUTTON_B) | pad(SDL_CONTROLLER_BUTTON_LEFTSHOULDER), SDL_BUTTON_MMASK | SDL_BUTTON_RMASK},
    {"Service", "service", SDL_SCANCODE_9, 0, 0x0004, INPUTX_BUTTON, 0, 0},
    {"Test", "test", SDL_SCANCODE_F2, 0, 0x0008, INPUTX_BUTTON, 0, 0},
    {"Operator up", "op_up", SDL_SCANCODE_PAGEUP, 0, 0x0040, INPUTX_BUTTON, 0, 0},
    {"Operator down", "op_down", SDL_SCANCODE_PAGEDOWN, 0, 0x0080, INPUTX_BUTTON, 0, 0},
    {"Operator enter", "op_enter", SDL_SCANCODE_HOME, 0, 0x0100, INPUTX_BUTTON, 0, 0},
};

// Seven rows, the count make_table gives for this set. Bits shared with the gun table keep their
// values, so coin is 0x0001 in both. The reel has no switch bit because it is an INPUTX_GAS
// action, which reaches apply_rod as an amount.
const InputxAction kRodActions[] = {
    {"Insert coin", "coin", SDL_SCANCODE_5, SDL_SCANCODE_6, 0x0001, INPUTX_BUTTON, pad(SDL_CONTROLLER_BUTTON_BACK), 0},
    {"Cast / enter", "trigger", SDL_SCANCODE_SPACE, SDL_SCANCODE_RETURN, 0x0010, INPUTX_BUTTON,
     pad(SDL_CONTROLLER_BUTTON_A) | pad(SDL_CONTROLLER_BUTTON_START), SDL_BUTTON_LMASK},
    {"Reel", "reel", SDL_SCANCODE_R, SDL_SCANCODE_LSHIFT, 0, INPUTX_GAS, 0, 0},
    {"Select up", "op_up", SDL_SCANCODE_PAGEUP, SDL_SCANCODE_W, 0x0040, INPUTX_BUTTON,
     pad(SDL_CONTROLLER_BUTTON_LEFTSHOULDER), 0},
    {"Select down", "op_down", SDL_SCANCODE_PAGEDOWN, SDL_SCANCODE_S, 0x0080, INPUTX_BUTTON,
     pad(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER), 0},
    {"Service", "service", SDL_SCANCODE_9, 0, 0x0004, INPUTX_BUTTON, 0, 0},
    {"Test", "test", SDL_SCANCODE_F2, 0, 0x0008, INPUTX_BUTTON, 0, 0},
};

// Only the switches are stored here; the aim reaches the same record through aim_step.
int apply_gun(uint16_t buttons, int, int, int) {
    mb_inputs.switches = buttons;
    return 1;
}

// The rod's four analog ports from the aim (ports 0..1023), and the reel from port 0.
int apply_rod(uint16_t buttons, int, int port0, int) {
    MbInputs& in = mb_inputs;
    in.switches = buttons;
    // Off the picture the ports take these fixed values instead of a scaled position; the switches
    // above and the reel below still work.
    if (in.gun_off) {
        in.analog[0] = 0x7F61, in.analog[1] = 0x805F, in.analog[2] = 0x809F, in.analog[3] = 0x805F;
    } else {
        // Capping at 1023 keeps the scaled results below within 16 bits.
        const int64_t x = in.gun_x > 1023 ? 1023 : in.gun_x, y = in.gun_y > 1023 ? 1023 : in.gun_y;
        // Scales 0..1023 to 0..65279, which leaves room for the 256 added below: the ports end at
        // 256 and 65535. Vertical is flipped, so y = 0 gives 65535 and y = 1023 gives 256.
        const int64_t g = x * 65279 / 1023, h = (1023 - y) * 65279 / 1023;
        // Port 0 mirrors port 2, the two adding up to 65536: x = 0 gives 65280 and 256, x = 1023
        // gives 1 and 65535.
        in.analog[0] = (uint16_t)((-g - 256) & 0xFFFF);
        in.analog[1] = (uint16_t)(h + 256);
        in.analog[2] = (uint16_t)(g + 256);
        in.analog[3] = (uint16_t)(h + 256);
    }
    // With gas_max at 64 a full pull turns the reel by 16; amounts of 1 to 3 divide to 0 and turn
    // nothing.
    if (port0 / 4 > 0) mb_reel_turn(port0 / 4);
    return 1;
}

// The guns' registers follow the profile's ranges (filled in at load). The rod reels with
// R, so R does not point it off the screen there.
InputxGunConfig g_gun_config[2] = {
    {150, 50, 300, true, true, SDL_SCANCODE_R, 0, 0, 0, 0},
    {150, 50, 300, true, true, 0, 0, 0, 0, 0},
};

// Builds the table for one set; both share the steering range, test and service bits, and differ
// in actions, pedal range, help and apply routine.
InputxControls make_table(int set) {
    InputxControls c{};
    const bool rod = set == MB_CONTROLS_REEL;
    c.actions = rod ? kRodActions : kGunActions;
    // These must equal the row counts of kRodActions and kGunActions.
    c.count = rod ? 7 : 8;
    c.steer_min = 1, c.steer_max = 1023, c.steer_half = 511, c.steer_speed = 12;
    // Only the rod has an analog pedal action, so the gun set gets a gas range of zero.
    c.gas_max = rod ? 64 : 0, c.brake_max = 0, c.pedal_step = rod ? 8 : 0;
    c.capture_hint = "Enter, then press the new key (Esc cancels)";
    if (rod) {
        c.help1 = "Mouse / arrow keys / either stick aim the ROD; left button, Space or pad A = cast / enter. Hold R "
                  "(or the pad's right trigger) to REEL";
        c.help2 = "Select: PageUp / PageDown or W / S, the pad's shoulders. 5 = coin, F2 = test";
    } else {
        c.help1 = "Mouse / absolute-mouse gun aims: left = trigger, right/middle = pedal; screen edge, R or side "
                  "button = off-screen (reload). F8 = gun border";
        c.help2 = "Pad: either stick or the D-pad aims, A/RB trigger, B/LB pedal, Back coin. Arrow keys aim too; 5 = "
                  "coin";
    }
    c.apply = rod ? apply_rod : apply_gun;
    // The same bits as the Test and Service rows of both action tables.
    c.test_bit = 0x0008, c.service_bit = 0x0004;
    c.has_light_gun = true;
    // The table keeps a pointer, so the ranges mb_controls_load writes later are seen through it
    // although the table itself is const.
    c.gun_config = &g_gun_config[rod ? 1 : 0];
    return c;
}
// The order matters: index 0 is the gun and 1 the rod, as mb_controls_table and g_gun_config
// expect.
const InputxControls kTables[2] = {make_table(MB_CONTROLS_GUN), make_table(MB_CONTROLS_REEL)};

// What the host hands in through the setters below. Both pointers may be null, so users test them
// first, and the single operations of raw are tested as well.
struct State {
    int (*rect)(float*, float*, float*, float*) = nullptr;
    const MbRawGunOps* raw = nullptr;
    int map_mode = 0;
};
State g;

// Looks up a switch under the board's own name for the suffix; callers take null as not set.
const char* sw(const char* suffix) {
    char name[64];
    return env_text(mb_switch_name(name, sizeof name, suffix));
}

int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The system pointer over the game area (its rectangle is in window units).
bool mouse_in_picture(float* x, float* y, bool* inside) {
    float rx, ry, rw, rh;
    // Without a usable rectangle the function returns before it writes any of the outputs.
    if (!g.rect || !g.rect(&rx, &ry, &rw, &rh) || rw <= 0 || rh <= 0) return false;
    HostxMouseView v{};
    SDL_GetMouseState(&v.mouse_x, &v.mouse_y);
    // Null when the pointer is over none of the program's windows; the window size then stays zero
    // and focus is false.
    SDL_Window* w = SDL_GetMouseFocus();
    if (w) SDL_GetWindowSize(w, &v.window_w, &v.window_h);
    // The rectangle is in window units, so drawable and window size are made equal and no pixel
    // scaling comes in.
    v.drawable_w = v.window_w, v.drawable_h = v.window_h;
    v.focus = w != nullptr;
    const HostxGunRect r{(int)lroundf(rx), (int)lroundf(ry), (int)lroundf(rw), (int)lroundf(rh)};
    // Checked again after rounding, since a width such as 0.4 passes the first test and becomes 0.
    if (r.w <= 0 || r.h <= 0) return false;
    hostx_mouse_to_picture(&v, &r, x, y, inside);
    return true;
}

// False when no mapping module is set or it has no selected device.
bool raw_gun(float* x, float* y, bool* on, uint32_t* buttons, uint32_t* events) {
    return g.raw && g.raw->map && g.raw->map(x, y, on, buttons, events);
}

// Sends the same strengths to each connected pad and skips empty slots; SDL replaces a rumble
// still running with the new one.
void pads_rumble(uint16_t low, uint16_t high, uint32_t ms) {
    for (const InputxPadSlot& p : inputx_state()->pads)
        if (p.pad) SDL_GameControllerRumble(p.pad, low, high, ms);
}

void load_flash() {
    // A saved percentage wins and is clamped, so 130 becomes 100. Without one, the on/off setting
    // gun_flash decides between 100 and 0, with on as the default.
    int pct = cfgx_get("gun_flash_pct") ? clampi(cfgx_get_int("gun_flash_pct", 100), 0, 100)
                                        : (cfgx_get_int("gun_flash", 1) != 0 ? 100 : 0);
    const int env = mb_render_switches().gun_flash_env;
    // A switch value of 0 or more overrides the setting for this run and is not saved.
    if (env >= 0) pct = env;
    mb_gun_flash_set_pct(pct);
}

void load_gun_device() {
    // The device table has to be built before select can search it.
    if (g.raw && g.raw->enumerate) g.raw->enumerate();
    const char* env = sw("GUN_DEVICE");
    const char* saved = cfgx_get("gun_device");
    // A non-empty switch goes before the saved device.
    const char* want = env && env[0] ? env : saved;
    if (want && want[0]) {
        // Missing operations give -1 too, so they end in the same message as an unknown device.
        const int i = g.raw && g.raw->select ? g.raw->select(want) : -1;
        if (i < 0) {
            printf("[INPUT] gun device \"%s\" not found: the system pointer\n", want);
        } else {
            const char* id = g.raw->id ? g.raw->id(i) : "";
            printf("[INPUT] gun device: %s (%s)\n", g.raw->name ? g.raw->name(i) : "", id ? id : "");
            // The switch's choice is saved only when no device was saved before. The id is stored,
            // not the text typed, because an index such as 2 may mean another device next time.
            if (env && env[0] && !(saved && saved[0]) && id && id[0]) cfgx_set("gun_device", id);
        }
        fflush(stdout);
    }
    const char* m = sw("GUN_MAP");
    int mode = m ? atoi(m) : cfgx_get_int("gun_map", 0);
    // A value out of range falls back to 0 here, so 5 gives 0, while mb_input_set_gun_map_mode
    // clamps it to 2.
    g.map_mode = mode < 0 || mode > 2 ? 0 : mode;
    if (g.raw && g.raw->set_map_mode) g.raw->set_map_mode(g.map_mode);
}

void load_extra(const InputxControls* c) {
    if (!c->has_light_gun) return;
    inputx_aim_load(c);
    load_flash();
    load_gun_device();
    mb_depth_set(cfgx_get_int("depth", (int)mb_profile.depth_default));
    mb_picture_settings_load(cfgx_get_int);
}

// Advances the shared gun first, then copies its place and off-screen flag into the board's
// record, from which apply_rod derives its ports.
void aim_step(uint32_t mouse) {
    inputx_gun_step(mouse);
    const InputxGunState* gun = inputx_gun();
    mb_inputs.gun_x = gun->x;
    mb_inputs.gun_y = gun->y;
    mb_inputs.gun_off = gun->offscreen ? 1 : 0;
}

// The entries go by position: load_extra, then aim_step; the remaining hooks are not used by this
// board.
const InputxHooks kHooks = {load_extra, aim_step, nullptr, nullptr, nullptr};

// The next (dir >= 0) or previous of a descending or ascending list, wrapping; a value
// between entries steps to the neighbour on that side.
int cycle(const int* list, int n, int v, int dir) {
    // The two ends tell the list's direction, so one routine serves both the flash levels and the
    // mouse speeds.
    const bool down = list[0] > list[n - 1];
    auto before = [&](int a, int b) { return down ? a > b : a < b; };  // a comes before b
    // Takes the first entry that comes after v: in 100, 75, 50, 25, 0 a value of 60 steps to 50,
    // and 0 finds none and wraps to 100.
    if (dir >= 0) {
        for (int i = 0; i < n; i++)
            if (before(v, list[i])) return list[i];
        return list[0];
    }
    // Searches from the end for the nearest entry before v: 60 steps back to 75, and 100 wraps to
    // 0.
    for (int i = n - 1; i >= 0; i--)
        if (before(list[i], v)) return list[i];
    return list[n - 1];
}

}  // namespace

// Any value other than MB_CONTROLS_REEL selects the gun table.
const InputxControls* mb_controls_table(int set) { return &kTables[set == MB_CONTROLS_REEL ? 1 : 0]; }

void mb_input_set_picture_rect(int (*rect)(float*, float*, float*, float*)) { g.rect = rect; }
// Only the pointer is kept, so the operations must outlive their use here.
void mb_input_set_raw_guns(const MbRawGunOps* ops) { g.raw = ops; }
const MbRawGunOps* mb_input_raw_guns() { return g.raw; }
int mb_input_gun_count() { return g.raw && g.raw->count ? g.raw->count() : 0; }
int mb_input_gun_selected() { return g.raw && g.raw->selected ? g.raw->selected() : -1; }
const char* mb_input_gun_id(int index) { return g.raw && g.raw->id ? g.raw->id(index) : nullptr; }
int mb_input_gun_map_mode() { return g.map_mode; }
void mb_input_set_gun_map_mode(int mode) {
    g.map_mode = clampi(mode, 0, 2);
    if (g.raw && g.raw->set_map_mode) g.raw->set_map_mode(g.map_mode);
    cfgx_set_int("gun_map", g.map_mode);
}

void mb_controls_load(int set) {
    // The ranges come from the profile, so it must be chosen before this call; both sets receive
    // the same ones.
    for (InputxGunConfig& k : g_gun_config) {
        k.x_min = mb_profile.gun_x_min, k.x_span = mb_profile.gun_x_span;
        k.y_min = mb_profile.gun_y_min, k.y_span = mb_profile.gun_y_span;
    }
    // The aim sources and hooks are put in place before inputx_load is given the table.
    inputx_use_board_pointer(mouse_in_picture, raw_gun);
    inputx_set_hooks(&kHooks);
    inputx_load(mb_controls_table(set));
    mb_pads_set_rumble(pads_rumble);
}

void mb_input_frame() {
    // Ends the rest state that mb_input_menu_release sets, before the controls are polled.
    mb_inputs.held = 0;
    inputx_poll();
}

void mb_input_menu_release() {
    mb_inputs.held = 1;
    inputx_release();
}

void mb_input_device_event(const void* event) { inputx_event((const SDL_Event*)event); }

bool mb_gun_aim(float* x, float* y) { return inputx_gun_aim(x, y); }

int mb_gun_flash_get() { return mb_gun_flash_pct(); }

void mb_gun_flash_set(int pct) {
    // The clamped value is both applied and saved, so the two agree.
    pct = clampi(pct, 0, 100);
    mb_gun_flash_set_pct(pct);
    cfgx_set_int("gun_flash_pct", pct);
}

void mb_gun_flash_cycle(int dir) {
    static const int kLevels[5] = {100, 75, 50, 25, 0};
    mb_gun_flash_set(cycle(kLevels, 5, mb_gun_flash_get(), dir));
}

void mb_mouse_speed_cycle(int dir) {
    static const int kSpeeds[5] = {100, 125, 150, 200, 300};
    InputxGunState* gun = inputx_gun();
    // Changes the shared gun state in place, so the new speed needs no reload: 110 steps forward
    // to 125, and 300 wraps to 100.
    gun->mouse_speed = cycle(kSpeeds, 5, gun->mouse_speed, dir);
    cfgx_set_int("mouse_speed", gun->mouse_speed);
    char text[40];
    if (gun->mouse_speed == 100)
        snprintf(text, sizeof text, "Mouse speed: Direct");
    else
        snprintf(text, sizeof text, "Mouse speed: %d%%", gun->mouse_speed);
    ui_osd_message(text, 120);
}

void mb_ffb_close() { ffb_close(); }
