/*
 * Merges keyboard, mouse, game controllers, raw joysticks and pedals into one 16-bit button word,
 * a wheel position and two pedal values, and passes them to the controls' apply callback.
 * inputx_load has to run first, because polling, event handling and release return at once while
 * no controls are stored. inputx_poll then applies the sources in a set order, where a later one
 * may override the wheel or raise a pedal, and clamps at the end. Keyboard and mouse come through
 * a replaceable source table, while controllers and joysticks are read from SDL directly. Device
 * events rescan the slots, and everything shares the one state g.
 */
#include "host/inputx.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/bindings.h"
#include "host/inputx_aim.h"
#include "host/settings_store.h"
#include "platform/env.h"

namespace {

InputxState g;
InputxHooks g_hooks{};

const uint8_t* sdl_keyboard(int* count) { return SDL_GetKeyboardState(count); }
uint32_t sdl_mouse_buttons() { return SDL_GetMouseState(nullptr, nullptr); }
bool sdl_relative() { return SDL_GetRelativeMouseMode() == SDL_TRUE; }
void sdl_update() {
    SDL_JoystickUpdate();
    SDL_GameControllerUpdate();
}
void sdl_mouse_position(int* x, int* y) { SDL_GetMouseState(x, y); }
bool sdl_focused() { return SDL_GetKeyboardFocus() != nullptr; }
void sdl_set_relative(bool on) { SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE); }
const InputxSource kSdlSource = {sdl_keyboard,       sdl_mouse_buttons,      sdl_relative, sdl_update,
                                 sdl_mouse_position, nullptr,                sdl_focused,  sdl_set_relative,
                                 nullptr};
// Stays non-null: a null source passed to inputx_set_source selects the SDL table again, so
// callers need not test it. Individual callbacks in a table may still be null.
const InputxSource* g_source = &kSdlSource;
InputxSource g_board_source;  // SDL's with the board's picture and raw guns

// A null joystick gives empty text, which lets attach_fake_sticks print the result even when
// opening a stick failed.
void guid_of(SDL_Joystick* js, char out[40]) {
    out[0] = 0;
    if (js) SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(js), out, 40);
}

// An empty GUID fits any device.
bool guid_fits(SDL_Joystick* js, const char* guid) {
    if (!guid || !guid[0]) return true;
    char g2[40];
    guid_of(js, g2);
    return strcmp(g2, guid) == 0;
}

// Needs g.controls to be set. The division rounds down, so a range of 0 to 255 has its centre at
// 127, with 127 steps on one side and 128 on the other.
int centre() { return (g.controls->steer_min + g.controls->steer_max) / 2; }

// Lands exactly on the target instead of passing it: from 10 towards 100 in steps of 80 it gives
// 90, then 100. The wheel's test for having reached the centre depends on this.
int step_toward(int v, int target, int step) {
    if (v < target) return v + step < target ? v + step : target;
    if (v > target) return v - step > target ? v - step : target;
    return v;
}

// Returns the target itself on the last step, so the twin stick code can compare the result with
// 0.0 exactly.
double step_toward_d(double v, double target, double step) {
    if (v < target) return v + step < target ? v + step : target;
    if (v > target) return v - step > target ? v - step : target;
    return v;
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Reads joy_<name>, joy_<name>_guid and joy_<name>_shape. absent_axis applies when the first key
// is missing or empty: inputx_load gives steering axis 0 and leaves the pedals unbound at -1. The
// GUID field is rewritten from its own key even when that key is missing, which leaves it empty.
void load_axis(InputxAxisBinding* b, const char* name, int absent_axis) {
    char key[40];
    *b = InputxAxisBinding{};
    snprintf(key, sizeof key, "joy_%s", name);
    const char* v = cfgx_get(key);
    if (v && v[0])
        cfg_axis_parse(b, v);
    else
        b->axis = absent_axis;
    // A device has at most 16 axes we read; anything else in the file binds nothing.
    if (b->axis < -1 || b->axis > 15) b->axis = -1;
    snprintf(key, sizeof key, "joy_%s_guid", name);
    v = cfgx_get(key);
    snprintf(b->guid, sizeof b->guid, "%s", v ? v : "");
    snprintf(key, sizeof key, "joy_%s_shape", name);
    cfg_axis_shape_parse(b, cfgx_get(key));
}

void save_binding(const char* key, const char* value) { cfgx_set(key, value); }

// Runs only when KVRA_FAKESTICKS is set; its number is the poll at which the scripted axis moves
// begin. A stick that fails to attach stays null, and inputx_poll then skips the script because it
// wants both.
void attach_fake_sticks() {
    const char* k = env_text("KVRA_FAKESTICKS");
    if (!k) return;
    g.fake_k = atoi(k);
    for (int i = 0; i < 2; i++) {
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_ARCADE_STICK;
        d.naxes = 2;
        d.nbuttons = 3;
        d.vendor_id = 0x1234;
        d.product_id = 0x5678;
        d.name = "Fake arcade stick (KVRA_FAKESTICKS)";
        int index = SDL_JoystickAttachVirtualEx(&d);
        SDL_Joystick* js = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
        char guid[40] = "";
        guid_of(js, guid);
        printf("[INPUT] KVRA_FAKESTICKS: stick %d %s %s\n", i + 1, js ? "attached" : SDL_GetError(), guid);
        g.fake[i] = js;
    }
    fflush(stdout);
}

// The test aid's script on the two virtual sticks, n polls so far.
void fake_stick_script() {
    const uint32_t n = g.polls;
    // The subtraction is unsigned, so before poll fake_k it wraps to a huge value and none of the
    // ranges on m match. With fake_k at 100 and n at 10, m is 4294967206.
    const uint32_t m = n - (uint32_t)g.fake_k;
    // Down while n + 1 is 400 to 405 and 800 to 805; the second stick's button below goes down at
    // 1000, 1100 and 1200, for six polls each.
    SDL_JoystickSetVirtualButton(g.fake[0], 1, n >= 299 && n < 899 && (n + 1) % 400 < 6);
    SDL_JoystickSetVirtualButton(g.fake[1], 2, n + 1 >= 1000 && n + 1 < 1300 && (n + 1) % 100 < 6);
    // From poll fake_k both axes sit at one end for 120 polls, then at opposite ends for 120, then
    // both at the other end for 120. Later come two 20-poll pushes, starting where n + 1 is 1400
    // and 1600.
    int a1 = 0, a2 = 0;
    if (m < 120)
        a1 = a2 = -32767;
    else if (m < 240)
        a1 = -32767, a2 = 32767;
    else if (m < 360)
        a1 = a2 = 32767;
    else if (n + 1 >= 1400 && n + 1 < 1800 && (n + 1) % 200 < 20)
        a1 = a2 = -32767;
    SDL_JoystickSetVirtualAxis(g.fake[0], 1, (int16_t)a1);
    SDL_JoystickSetVirtualAxis(g.fake[1], 1, (int16_t)a2);
    SDL_JoystickSetVirtualButton(g.fake[1], 0, m >= 420 && m < 440);
    // SDL applies values set on a virtual joystick at the next joystick update, so without this
    // call the script would lag behind the reads that follow in the same poll.
    SDL_JoystickUpdate();
}

// The caller must have checked that the action has a button, since only the upper bound is tested
// here. Both the raw joysticks and the joystick beneath each open controller are searched, so a
// binding works whichever way SDL classes the device.
bool joy_button_down(int a) {
    const int b = g.joy_button[a];
    for (int i = 0; i < INPUTX_SLOTS; i++) {
        SDL_Joystick* raw = g.joys[i].joystick;
        if (raw && guid_fits(raw, g.joy_guid[a]) && b < SDL_JoystickNumButtons(raw) &&
            SDL_JoystickGetButton(raw, b))
            return true;
        SDL_Joystick* pj = g.pads[i].pad ? SDL_GameControllerGetJoystick(g.pads[i].pad) : nullptr;
        if (pj && guid_fits(pj, g.joy_guid[a]) && b < SDL_JoystickNumButtons(pj) && SDL_JoystickGetButton(pj, b))
            return true;
    }
    return false;
}

// A controller button that maps to a joystick button some action binds on this device.
bool pad_button_taken(SDL_GameController* pad, int k) {
    SDL_GameControllerButtonBind bind = SDL_GameControllerGetBindForButton(pad, (SDL_GameControllerButton)k);
    // A controller button can also be mapped from a hat or an axis, which has no joystick button
    // number to compare.
    if (bind.bindType != SDL_CONTROLLER_BINDTYPE_BUTTON) return false;
    SDL_Joystick* js = SDL_GameControllerGetJoystick(pad);
    for (int a = 0; a < g.controls->count && a < INPUTX_MAX_ACTIONS; a++)
        if (g.joy_button[a] >= 0 && g.joy_button[a] == bind.value.button && guid_fits(js, g.joy_guid[a]))
            return true;
    return false;
}

// Kept apart from -1 because a scan skips a device it already holds but stops altogether when no
// slot is left.
constexpr int kHeld = -2;

// The first free slot for a device, kHeld when a slot already holds it, -1 when all are taken.
int slot_for(SDL_JoystickID id, bool (*used)(int), int32_t (*held_id)(int)) {
    // The free slot is only remembered until the loop ends, because the device may sit in a later
    // slot. With slot 0 free and the device in slot 1 the answer is kHeld, not 0.
    int free_slot = -1;
    for (int s = 0; s < INPUTX_SLOTS; s++) {
        if (used(s) && held_id(s) == id) return kHeld;
        if (!used(s) && free_slot < 0) free_slot = s;
    }
    return free_slot;
}

// The learned rest position and direction belong to one device, so the next read of each pedal
// starts learning again.
void forget_pedals() {
    g.gas_learn = InputxPedalLearn{};
    g.brake_learn = InputxPedalLearn{};
}

}  // namespace

// Keeps the pointer rather than a copy, so the table must outlive its use here.
void inputx_set_source(const InputxSource* source) { g_source = source ? source : &kSdlSource; }
const InputxSource* inputx_source() { return g_source; }
const InputxSource* inputx_sdl_source() { return &kSdlSource; }

// Leaves a source installed through inputx_set_source alone. Otherwise it starts from a fresh copy
// of the SDL table, so a repeated call simply replaces the two callbacks.
void inputx_use_board_pointer(bool (*mouse_in_gun)(float*, float*, bool*),
                              bool (*raw_gun)(float*, float*, bool*, uint32_t*, uint32_t*)) {
    if (g_source != &kSdlSource && g_source != &g_board_source) return;
    g_board_source = kSdlSource;
    g_board_source.mouse_in_gun = mouse_in_gun;
    g_board_source.raw_gun = raw_gun;
    g_source = &g_board_source;
}
// Copies the table, so the caller's own may go away afterwards; null clears every hook.
void inputx_set_hooks(const InputxHooks* hooks) { g_hooks = hooks ? *hooks : InputxHooks{}; }
InputxState* inputx_state() { return &g; }

// A setting outside 0 to 3 gets 1.5. A larger exponent softens small movements: half travel
// becomes 0.5, 0.35, 0.25 or 0.18 of full steering.
double inputx_stick_exponent(int s) {
    static const double kExp[4] = {1.0, 1.5, 2.0, 2.5};
    return s >= 0 && s <= 3 ? kExp[s] : kExp[1];
}

// The next 12 polls carry the service bit; calling again before they are used up restarts the
// count.
void inputx_pulse_service() { g.service_countdown = 12; }

void inputx_toggle_test_switch() {
    g.test_switch = !g.test_switch;
    printf("[INPUT] test switch %s\n", g.test_switch ? "ON" : "OFF");
    fflush(stdout);
}

// Resets the whole state and reads the settings again. When controls were already loaded, the open
// device slots are carried over, so the scans below find those devices held and do not open them
// twice. Null controls leave polling switched off and return 0.
int inputx_load(const InputxControls* c) {
    InputxPadSlot pads[INPUTX_SLOTS];
    InputxJoySlot joys[INPUTX_SLOTS];
    memcpy(pads, g.pads, sizeof pads);
    memcpy(joys, g.joys, sizeof joys);
    const bool first = g.controls == nullptr;
    g = InputxState{};
    if (!first) {
        memcpy(g.pads, pads, sizeof pads);
        memcpy(g.joys, joys, sizeof joys);
    } else {
        // SDL instance IDs can be 0, so a zero-filled slot would look like a real device's ID.
        for (auto& p : g.pads) p.instance_id = -1;
        for (auto& j : g.joys) j.instance_id = -1;
    }
    g.fake_k = -1;
    g.controls = c;
    if (!c) return 0;
    // centre reads g.controls, so this has to follow the assignment and the null check.
    g.wheel = centre();
    if (g_hooks.load_extra) g_hooks.load_extra(c);
    char key[80];
    for (int a = 0; a < c->count && a < INPUTX_MAX_ACTIONS; a++) {
        const InputxAction& act = c->actions[a];
        // The built-in key stays in force unless the setting holds a name SDL recognises, so a
        // misspelt name does not leave the action without a key.
        g.key[a] = act.key;
        snprintf(key, sizeof key, "key_%s", act.name);
        const char* v = cfgx_get(key);
        if (v && v[0]) {
            SDL_Scancode sc = SDL_GetScancodeFromName(v);
            if (sc != SDL_SCANCODE_UNKNOWN) g.key[a] = sc;
        }
    }
    g.stick_steering = cfgx_get_int("stick_steering", 1);
    if (g.stick_steering < 0 || g.stick_steering > 3) g.stick_steering = 1;
    load_axis(&g.steer, "steer", 0);
    load_axis(&g.gas, "gas", -1);
    load_axis(&g.brake, "brake", -1);
    // Button 0 is a real button, so the zeroes left by the reset must be replaced before any
    // binding is read.
    for (int a = 0; a < INPUTX_MAX_ACTIONS; a++) g.joy_button[a] = -1;
    for (int a = 0; a < c->count && a < INPUTX_MAX_ACTIONS; a++) {
        const InputxAction& act = c->actions[a];
        snprintf(key, sizeof key, "joy_button_%s", act.name);
        // joy_button_<name> wins if it exists. Only plain buttons fall back to joy_<name>, since
        // joy_steer, joy_gas and joy_brake are the axis settings read by load_axis.
        if (cfgx_get(key)) {
            g.joy_button[a] = cfgx_get_int(key, -1);
        } else if (act.role == INPUTX_BUTTON) {
            snprintf(key, sizeof key, "joy_%s", act.name);
            g.joy_button[a] = cfgx_get_int(key, -1);
        }
        if (g.joy_button[a] < -1) g.joy_button[a] = -1;  // the device's own count is checked when read
        snprintf(key, sizeof key, "joy_button_%s_guid", act.name);
        const char* v = cfgx_get(key);
        snprintf(g.joy_guid[a], sizeof g.joy_guid[a], "%s", v ? v : "");
    }
    g.out_rumble = cfgx_get_int("out_rumble", 1) != 0;
    // Without this hint SDL drops joystick input while the window lacks focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    // Mappings must be in place before the scans, because they decide whether a device counts as a
    // game controller or a raw joystick. A missing file is skipped, and the 1 tells SDL to close
    // the stream.
    if (SDL_RWops* rw = SDL_RWFromFile("gamecontrollerdb.txt", "rb")) SDL_GameControllerAddMappingsFromRW(rw, 1);
    // Comes after the subsystem starts, which attaching needs, and before the scans, so the
    // virtual sticks are found like other devices.
    if (c->ts_actions && c->ts_count > 0) attach_fake_sticks();
    inputx_scan_gamepads();
    inputx_scan_joysticks();
    if (c->ts_actions && c->ts_count > 0) {
        input_bindings_init(c->ts_actions, c->ts_count, save_binding);
        input_bindings_load(cfgx_get);
    }
    return 1;
}

// The new key works from the next poll. It is stored by SDL's key name, the form inputx_load turns
// back into a scancode.
void inputx_save_key(int action, int scancode) {
    if (!g.controls || action < 0 || action >= g.controls->count || action >= INPUTX_MAX_ACTIONS) return;
    const InputxAction& act = g.controls->actions[action];
    g.key[action] = scancode;
    char key[80];
    snprintf(key, sizeof key, "key_%s", act.name);
    const char* name = SDL_GetScancodeName((SDL_Scancode)scancode);
    cfgx_set(key, name);
    printf("[INPUT] %s = %s (saved)\n", act.label, name);
    fflush(stdout);
}

// Closes departed controllers first, so that their slots are free for the new ones found below. It
// may be called at any time, since devices already held are skipped.
void inputx_scan_gamepads() {
    for (auto& p : g.pads)
        if (p.pad && !SDL_GameControllerGetAttached(p.pad)) {
            SDL_GameControllerClose(p.pad);
            p = InputxPadSlot{nullptr, -1};
        }
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n; i++) {
        if (!SDL_IsGameController(i)) continue;
        // The ID is checked before opening because SDL counts opens per device, and a second open
        // would need a second close.
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        const int free_slot = slot_for(id, [](int s) { return g.pads[s].pad != nullptr; },
                                       [](int s) { return g.pads[s].instance_id; });
        if (free_slot == kHeld) continue;
        if (free_slot < 0) return;
        SDL_GameController* pad = SDL_GameControllerOpen(i);
        if (!pad) continue;
        g.pads[free_slot] = InputxPadSlot{pad, id};
        const char* name = SDL_GameControllerName(pad);
        printf("[INPUT] gamepad %d: %s\n", free_slot, name ? name : "controller");
        fflush(stdout);
    }
}

void inputx_scan_joysticks() {
    for (auto& j : g.joys)
        if (j.joystick && !SDL_JoystickGetAttached(j.joystick)) {
            // The hook runs before the close, while the joystick pointer is still valid.
            if (g_hooks.device_removed) g_hooks.device_removed(j.joystick);
            SDL_JoystickClose(j.joystick);
            j = InputxJoySlot{};
            j.instance_id = -1;
        }
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n; i++) {
        // Controllers belong to g.pads; holding them here too would let one device be read by both
        // paths.
        if (SDL_IsGameController(i)) continue;
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        const int free_slot = slot_for(id, [](int s) { return g.joys[s].joystick != nullptr; },
                                       [](int s) { return g.joys[s].instance_id; });
        if (free_slot == kHeld) continue;
        if (free_slot < 0) return;
        SDL_Joystick* js = SDL_JoystickOpen(i);
        if (!js) continue;
        InputxJoySlot& slot = g.joys[free_slot];
        slot.joystick = js;
        slot.instance_id = id;
        guid_of(js, slot.guid);
        const char* name = SDL_JoystickName(js);
        snprintf(slot.name, sizeof slot.name, "%s", name && name[0] ? name : "joystick");
        printf("[INPUT] raw %d: %s [%s], %d axes, %d buttons\n", free_slot, slot.name, slot.guid,
               SDL_JoystickNumAxes(js), SDL_JoystickNumButtons(js));
        fflush(stdout);
    }
}

// With no GUID the first open joystick is taken. With one, the GUID must match and, if the binding
// records an axis count, the axis and button counts too, which helps tell apart devices that share
// a GUID.
int inputx_find_joystick(const InputxAxisBinding* b) {
    for (int s = 0; s < INPUTX_SLOTS; s++) {
        SDL_Joystick* js = g.joys[s].joystick;
        if (!js) continue;
        if (!b->guid[0]) return s;
        if (strcmp(g.joys[s].guid, b->guid) != 0) continue;
        if (b->axes != 0 && (SDL_JoystickNumAxes(js) != b->axes || SDL_JoystickNumButtons(js) != b->buttons))
            continue;
        return s;
    }
    return -1;
}

SDL_Joystick* inputx_bound_joystick(const InputxAxisBinding* b) {
    const int s = inputx_find_joystick(b);
    if (s >= 0) return g.joys[s].joystick;
    // Steering defaults to axis 0 with no GUID; stopping here keeps that default from claiming a
    // controller's joystick.
    if (!b->guid[0]) return nullptr;
    for (auto& p : g.pads) {
        SDL_Joystick* js = p.pad ? SDL_GameControllerGetJoystick(p.pad) : nullptr;
        if (js && input_axis_spec_matches(b, js)) return js;
    }
    return nullptr;
}

// Returns false if no device offers the axis, otherwise true with a value from 0 to 32767. The
// value stays 0 while the rest position and direction of travel are being learned.
bool inputx_read_pedal(const InputxAxisBinding* b, InputxPedalLearn* learn, int* value) {
    *value = 0;
    SDL_Joystick* js = b->axis >= 0 ? inputx_bound_joystick(b) : nullptr;
    if (!js || b->axis >= SDL_JoystickNumAxes(js)) return false;
    int r = SDL_JoystickGetAxis(js, b->axis);
    if (b->invert) r = -r;
    // The first reading is taken as the released position, so a pedal held down at that moment is
    // learned wrongly until forget_pedals runs.
    if (!learn->rest_known) {
        learn->rest_known = true;
        learn->rest = r;
        learn->direction = b->direction;
        // A pedal resting beyond 12000 is near one end and can only travel towards the other.
        // Nearer the middle the direction stays open until it has moved more than 4000 from rest.
        if (learn->direction == 0) learn->direction = r > 12000 ? -1 : r < -12000 ? 1 : 0;
        return true;
    }
    if (learn->direction == 0) {
        const int d = r - learn->rest;
        if (d > 4000)
            learn->direction = 1;
        else if (d < -4000)
            learn->direction = -1;
        else
            return true;
    }
    // Travel is measured against the distance from rest to the far end. Resting at -32768 and now
    // at 0, it is 32768 of 65535, a ratio of 0.5, which becomes 16049 after the dead zone.
    const double travel = learn->direction > 0 ? r - learn->rest : learn->rest - r;
    const double range = learn->direction > 0 ? 32767.0 - learn->rest : learn->rest + 32768.0;
    if (range <= 0) return true;  // resting at the end it travels to: nothing to read
    const double ratio = travel / range;
    if (ratio < 0.02) return true;
    // Takes out the 2 percent dead zone and stretches the remainder, so the value grows from 0
    // instead of jumping.
    double u = (ratio - 0.02) / 0.98;
    if (u > 1) u = 1;
    *value = (int)lround(u * 32767.0);
    return true;
}

// Tells whether a controller's trigger should lose its default pedal job. That happens when the
// pedal has its own button or axis binding on whatever device, or when the trigger's underlying
// button or axis is bound to something else on this device.
bool inputx_pad_input_bound(SDL_GameController* pad, SDL_GameControllerButtonBind bind, int role) {
    if (!g.controls) return false;
    for (int a = 0; a < g.controls->count && a < INPUTX_MAX_ACTIONS; a++)
        if (g.controls->actions[a].role == role && g.joy_button[a] >= 0) return true;
    // Every role other than INPUTX_GAS is read as the brake here, so pass only those two.
    if ((role == INPUTX_GAS ? g.gas.axis : g.brake.axis) >= 0) return true;
    SDL_Joystick* js = pad ? SDL_GameControllerGetJoystick(pad) : nullptr;
    if (bind.bindType == SDL_CONTROLLER_BINDTYPE_BUTTON) {
        for (int a = 0; a < g.controls->count && a < INPUTX_MAX_ACTIONS; a++)
            if (g.joy_button[a] >= 0 && g.joy_button[a] == bind.value.button && guid_fits(js, g.joy_guid[a]))
                return true;
    } else if (bind.bindType == SDL_CONTROLLER_BINDTYPE_AXIS) {
        const InputxAxisBinding* bs[3] = {&g.steer, &g.gas, &g.brake};
        // Bindings without a GUID are ignored, or the default steering axis could disable a
        // trigger on every controller.
        for (const InputxAxisBinding* b : bs)
            if (b->axis == bind.value.axis && b->guid[0] && js && guid_fits(js, b->guid)) return true;
    }
    return false;
}

// The order matters: keys and bound buttons first, then controllers, the raw wheel, raw pedals and
// the twin sticks, then the clamps and the suppression mask. Returns what apply returns, or 0
// without one.
int inputx_poll() {
    const InputxControls* c = g.controls;
    if (!c) return 0;
    const InputxSource* src = g_source;
    if (src->update_devices) src->update_devices();
    int nkeys = 0;
    const uint8_t* keys = src->keyboard ? src->keyboard(&nkeys) : nullptr;
    uint32_t mouse = 0;
    // For a trackball, mouse buttons count only while the mouse is captured; for a light gun they
    // always do.
    if (c->has_light_gun || (c->has_trackball && src->relative_mouse && src->relative_mouse()))
        mouse = src->mouse_buttons ? src->mouse_buttons() : 0;
    if (g_hooks.aim_step && (c->has_light_gun || c->has_trackball)) g_hooks.aim_step(mouse);
    if (c->has_light_gun) mouse |= inputx_gun_raw_buttons();  // a raw gun's buttons count as the mouse's
    g.last_mouse = mouse;

    // Scancode 0 is SDL's unknown key and stands for no binding.
    auto key_down = [&](int sc) { return sc > 0 && keys && sc < nkeys && keys[sc]; };
    uint16_t held = 0;
    bool left = false, right = false, gas_d = false, brake_d = false;
    const int count = c->count < INPUTX_MAX_ACTIONS ? c->count : INPUTX_MAX_ACTIONS;
    for (int a = 0; a < count; a++) {
        const InputxAction& act = c->actions[a];
        bool pressed = key_down(g.key[a]) || key_down(act.alt_key);
        if (!pressed && g.joy_button[a] >= 0) pressed = joy_button_down(a);
        if (!pressed && act.mouse_buttons) pressed = (act.mouse_buttons & mouse) != 0;
        const bool is_test = c->test_bit && act.mask == c->test_bit;
        if (!pressed) {
            if (is_test) g.test_held[a] = false;
            continue;
        }
        // The test action flips a latched switch once per press. test_held stops it flipping again
        // on each poll while held, and its bit stays out of held.
        if (is_test) {
            if (!g.test_held[a]) inputx_toggle_test_switch();
            g.test_held[a] = true;
        } else {
            held |= (uint16_t)act.mask;
        }
        left |= act.role == INPUTX_STEER_LEFT;
        right |= act.role == INPUTX_STEER_RIGHT;
        gas_d |= act.role == INPUTX_GAS;
        brake_d |= act.role == INPUTX_BRAKE;
    }

    // Ramps from the last poll's final value, so a pedal raised by a trigger also falls back by
    // pedal_step per poll after release. The analogue sources below can only raise the result.
    g.gas_value = step_toward(g.gas_value, gas_d ? c->gas_max : 0, c->pedal_step);
    g.brake_value = step_toward(g.brake_value, brake_d ? c->brake_max : 0, c->pedal_step);

    const int cw = centre();
    bool stick = false;
    int stick_target = cw;
    for (auto& p : g.pads) {
        if (!p.pad) continue;
        const int x = SDL_GameControllerGetAxis(p.pad, SDL_CONTROLLER_AXIS_LEFTX);
        // The first 4000 counts are a dead zone and the other 28767 are rescaled. At 18384 the
        // stick is halfway through them, and exponent 1.5 turns that into about 0.35 of
        // steer_half. If several controllers are deflected, the last one wins.
        if (x > 4000 || x < -4000) {
            const double e = inputx_stick_exponent(g.stick_steering);
            const double mag = std::pow((std::abs(x) - 4000) / 28767.0, e);
            stick_target = cw + (int)(c->steer_half * mag) * (x > 0 ? 1 : -1);
            stick = true;
        }
        const int rt = SDL_GameControllerGetAxis(p.pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
        if (rt > 2000 &&
            !inputx_pad_input_bound(p.pad, SDL_GameControllerGetBindForAxis(p.pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT),
                                    INPUTX_GAS)) {
            const int v = (int)((double)c->gas_max * rt / 32767);
            if (v > g.gas_value) g.gas_value = v;
        }
        const int lt = SDL_GameControllerGetAxis(p.pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
        if (lt > 2000 &&
            !inputx_pad_input_bound(p.pad, SDL_GameControllerGetBindForAxis(p.pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT),
                                    INPUTX_BRAKE)) {
            const int v = (int)((double)c->brake_max * lt / 32767);
            if (v > g.brake_value) g.brake_value = v;
        }
        for (int a = 0; a < count; a++) {
            const InputxAction& act = c->actions[a];
            // A joystick button bound to an action replaces its controller default, and the test
            // switch cannot be reached from a controller this way.
            if (!act.mask || act.mask == c->test_bit || !act.pad_buttons || g.joy_button[a] >= 0) continue;
            for (int k = 0; k <= 20; k++) {
                if (!(act.pad_buttons >> k & 1)) continue;
                if (!SDL_GameControllerGetButton(p.pad, (SDL_GameControllerButton)k)) continue;
                if (pad_button_taken(p.pad, k)) continue;
                held |= (uint16_t)act.mask;
                break;
            }
        }
    }

    int& w = g.wheel;
    if (stick) {
        // analog_steering remembers that a stick moved the wheel, so after release it returns at
        // the stick's rate of 80 per poll. Pressing a steering key, or reaching the centre, goes
        // back to steer_speed.
        g.analog_steering = true;
        w = step_toward(w, stick_target, 80);
    } else if (!g.analog_steering || left || right) {
        g.analog_steering = false;
        w = step_toward(w, cw + ((right ? 1 : 0) - (left ? 1 : 0)) * c->steer_half, c->steer_speed);
    } else {
        w = step_toward(w, cw, 80);
        if (w == cw) g.analog_steering = false;
    }

    const bool table = c->ts_actions && c->ts_count > 0;
    SDL_Joystick* wheel_js = inputx_bound_joystick(&g.steer);
    if (wheel_js && g.steer.axis >= 0 && g.steer.axis < SDL_JoystickNumAxes(wheel_js)) {
        // The bindings table already reads this joystick, so the default steering axis gives way
        // to avoid one stick steering twice.
        if (table && !g.steer.guid[0] && input_joystick_has_axis_binding(wheel_js)) {
            g.raw_wheel = false;
        } else {
            int v = SDL_JoystickGetAxis(wheel_js, g.steer.axis);
            if (g.steer.invert) v = -v;
            const int av = std::abs(v);
            // Readings up to 32 give 0 and 32767 still gives 32767. The cap is for -32768, whose
            // size of 32768 would otherwise scale to 32768.
            const int n = av <= 31 ? 0 : (int)std::min<long>(32767, (long)(av - 32) * 32767 / 32735);
            if (n == 0) {
                // Recentres once, when the raw wheel comes back to rest. After that an idle wheel
                // leaves w to the keys and controllers.
                if (g.raw_wheel) w = cw;
                g.raw_wheel = false;
            } else {
                // Each side has its own scale because the centre may not be exact: with 0 to 255
                // and a centre of 127, full right adds 128 and full left takes off 127.
                w = v > 0 ? cw + (int)((long)n * (c->steer_max - cw) / 32767)
                          : cw - (int)((long)n * (cw - c->steer_min) / 32767);
                w = clamp(w, c->steer_min, c->steer_max);
                g.raw_wheel = true;
            }
        }
    }

    int pv = 0;
    if (inputx_read_pedal(&g.gas, &g.gas_learn, &pv)) {
        const int v = (int)((long)c->gas_max * pv / 32767);
        if (v > g.gas_value) g.gas_value = v;
    }
    if (inputx_read_pedal(&g.brake, &g.brake_learn, &pv)) {
        const int v = (int)((long)c->brake_max * pv / 32767);
        if (v > g.brake_value) g.brake_value = v;
    }

    if (table) {
        if (g.fake[0] && g.fake[1]) fake_stick_script();
        double v[2];
        bool dig[2];
        // Entries 0 to 3 of the bindings table are the two sticks' directions, which is why the
        // button loop below starts at 4.
        v[0] = input_axis_pair(1, 0, &dig[0]);
        v[1] = input_axis_pair(3, 2, &dig[1]);
        for (int s = 0; s < 2; s++) {
            // A digital direction moves in eighths, taking eight polls from 0 to 1, and glides
            // back the same way. Until it reaches 0 again, an analogue reading for that stick is
            // ignored.
            if (dig[s]) {
                g.twin[s] = step_toward_d(g.twin[s], v[s], 0.125);
                g.twin_digital[s] = true;
            } else if (g.twin_digital[s]) {
                g.twin[s] = step_toward_d(g.twin[s], 0.0, 0.125);
                if (g.twin[s] == 0.0) g.twin_digital[s] = false;
            } else {
                g.twin[s] = v[s];
            }
        }
        const double L = g.twin[0], R = g.twin[1];
        // With both sticks at rest the pedals set by other sources stand, and the wheel is
        // recentred once unless something else is steering.
        if (L == 0.0 && R == 0.0) {
            if (g.twin_active && !stick && !left && !right) w = cw;
            g.twin_active = false;
        } else {
            g.twin_active = true;
            // The sticks drive like a tank's levers: their difference steers and their average
            // picks gas or brake, replacing earlier values. L 1 and R 1 give full gas straight
            // ahead, L 1 and R -1 full right with no pedal, L 1 and R 0 half right with half gas.
            const double t = (L - R) / 2;
            w = cw + (int)std::round(t * (t > 0 ? c->steer_max - cw : cw - c->steer_min));
            const double f = (L + R) / 2;
            g.gas_value = f > 0 ? (int)std::round(c->gas_max * f) : 0;
            g.brake_value = f < 0 ? (int)std::round(c->brake_max * -f) : 0;
        }
        for (int e = 4; e < c->ts_count; e++)
            if (c->ts_masks && c->ts_masks[e] && input_action_pressed(e)) held |= (uint16_t)c->ts_masks[e];
    }

    w = clamp(w, c->steer_min, c->steer_max);
    if (g.gas_value > c->gas_max) g.gas_value = c->gas_max;
    if (g.brake_value > c->brake_max) g.brake_value = c->brake_max;

    // The first poll after inputx_release masks every button still down, and each stays masked
    // until let go. If 0005 is held then and 0001 is released, only 0004 remains masked, so
    // pressing 0001 again gets through.
    if (g.snapshot) {
        g.suppressed = held;
        g.snapshot = false;
    } else {
        g.suppressed &= held;
    }
    uint16_t word = held & (uint16_t)~g.suppressed;
    // The test and service bits are added after the mask so that a release cannot hold them back.
    if (g.test_switch) word |= c->test_bit;
    if (g.service_countdown > 0) {
        word |= c->service_bit;
        g.service_countdown--;
    }

    if (env_text("KVRA_INLOG") &&
        (!g.log_started || word != g.log_buttons || w != g.log_wheel || g.gas_value != g.log_gas ||
         g.brake_value != g.log_brake)) {
        printf("[INPUT] buttons %04X wheel %03X pedal %03X %03X\n", word, w, g.gas_value, g.brake_value);
        fflush(stdout);
        g.log_started = true;
        g.log_buttons = word;
        g.log_wheel = w;
        g.log_gas = g.gas_value;
        g.log_brake = g.brake_value;
    }
    g.polls++;
    return c->apply ? c->apply(word, w, g.gas_value, g.brake_value) : 0;
}

// Returns 1 for a device change and 0 for everything else, although the bindings table and the
// hook have seen the event by then. SDL may report one controller as both a joystick and a
// controller; the second scan finds it already held.
int inputx_event(const SDL_Event* e) {
    const InputxControls* c = g.controls;
    if (!c || !e) return 0;
    if (c->ts_actions && c->ts_count > 0) input_device_event(e);
    if (g_hooks.event_extra) g_hooks.event_extra(e);
    switch (e->type) {
    case SDL_JOYDEVICEADDED:
    case SDL_CONTROLLERDEVICEADDED:
        inputx_scan_gamepads();
        inputx_scan_joysticks();
        return 1;
    case SDL_JOYDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEREMOVED:
        inputx_scan_gamepads();
        inputx_scan_joysticks();
        forget_pedals();
        return 1;
    default: return 0;
    }
}

// Sends a resting state at once instead of waiting for a poll, and arms the snapshot so that
// buttons still held do not act on return. The test switch is latched, so its bit is still sent.
int inputx_release() {
    const InputxControls* c = g.controls;
    if (!c) return 0;
    if (g_hooks.release_extra) g_hooks.release_extra();
    g.snapshot = true;
    g.twin[0] = g.twin[1] = 0;
    g.twin_digital[0] = g.twin_digital[1] = false;
    g.twin_active = false;
    g.gas_value = g.brake_value = 0;
    g.wheel = centre();
    g.analog_steering = g.raw_wheel = false;
    return c->apply ? c->apply(g.test_switch ? c->test_bit : 0, g.wheel, 0, 0) : 0;
}

// Handles are cleared as they are closed, so a second call finds nothing to close.
void inputx_shutdown() {
    for (auto& p : g.pads)
        if (p.pad) {
            SDL_GameControllerClose(p.pad);
            p = InputxPadSlot{nullptr, -1};
        }
    for (auto& j : g.joys)
        if (j.joystick) {
            if (g_hooks.device_removed) g_hooks.device_removed(j.joystick);
            SDL_JoystickClose(j.joystick);
            j = InputxJoySlot{};
            j.instance_id = -1;
        }
    // A scan may have opened the same virtual stick into g.joys. SDL counts opens, so this close
    // balances the one in attach_fake_sticks.
    for (auto& f : g.fake)
        if (f) {
            SDL_JoystickClose(f);
            f = nullptr;
        }
}
