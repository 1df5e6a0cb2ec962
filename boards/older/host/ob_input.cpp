/*
 * Turns keyboard, game controllers, plain joysticks and an optional scripted virtual pad into one
 * cabinet input record per poll and passes it to ob_drixo_set_input. Bound actions come from the
 * shared bindings code, while wheel and pedal axes are read here from raw joysticks with their own
 * saved bindings. All of it shares the global ob_input, which also holds the test switch and a
 * running axis capture. ob_input_attach comes first, ob_input_poll then runs for each frame,
 * ob_input_idle supplies a neutral record when the menu opens, and ob_input_shutdown closes the
 * devices and resets the state.
 */
#include "boards/older/host/ob_input.h"

#include <cstdio>
#include <cstring>

#include "boards/older/host/ob_debug.h"
#include "boards/older/older_board.h"
#include "host/bindings.h"
#include "host/hostx.h"
#include "host/settings_store.h"
#include "platform/env.h"

// Columns are the label, the stored name, the default keys and the default pad controls, with
// commas between alternatives. Row order matters: kPairs addresses the first eight rows by
// position, and the poll counts upwards from OB_ACT_TANK_FORWARD, so a moved row would answer for
// another action.
const BindingActionDef ob_actions[kObActions] = {
    {"Left stick up", "left_up", "E", "-lefty"},
    {"Left stick down", "left_down", "D", "+lefty"},
    {"Left stick left", "left_left", "S", "-leftx"},
    {"Left stick right", "left_right", "F", "+leftx"},
    {"Right stick up", "right_up", "I", "-righty"},
    {"Right stick down", "right_down", "K", "+righty"},
    {"Right stick left", "right_left", "J", "-rightx"},
    {"Right stick right", "right_right", "L", "+rightx"},
    {"Both sticks forward", "tank_forward", "Up", "dpup"},
    {"Both sticks back", "tank_back", "Down", "dpdown"},
    {"Turn left", "tank_left", "Left", "dpleft"},
    {"Turn right", "tank_right", "Right", "dpright"},
    {"Strafe (with Turn)", "tank_strafe", "Left Shift,Right Shift", nullptr},
    {"Gun", "gun", "Left Ctrl,Z", "a,+righttrigger"},
    {"Missile", "missile", "Left Alt,X", "b,+lefttrigger"},
    {"Viewport", "view", "Space,C", "y"},
    {"Coin", "coin", "5", "back"},
    {"Start", "start", "1,Return", "start"},
    {"Service button", "service", "9", "leftshoulder"},
};

// A negative capture means that no axis is being bound; otherwise it is the role waiting for a
// movement.
ObInputState ob_input;

namespace {

// A/D channel <- (negative, positive) action: right fwd/back, left fwd/back, right l/r, left l/r.
const int kPairs[4][2] = {{4, 5}, {0, 1}, {6, 7}, {2, 3}};
// Settings keys indexed by axis role, used for both loading and saving.
const char* const kAxisKeys[OB_AXIS_ROLES] = {"joy_turn", "joy_gas", "joy_brake"};
// SDL scancode of F2, the index into the keyboard state array.
constexpr int kF2 = 59;

void save_setting(const char* key, const char* value) { cfgx_set(key, value); }

char* switch_name(char* out, size_t size, const char* suffix) {
    return env_name(out, size, ob_board_prefix(), suffix);
}

// An unconfigured wheel uses axis 0; the pedals get -1, which means unbound and reads as no
// pressure.
void default_axis(int role, ObAxisBinding* b) {
    *b = ObAxisBinding{};
    b->axis = role == OB_AXIS_WHEEL ? 0 : -1;
}

// Each role gets its default first, so a missing or empty setting leaves that in place. The flag
// makes this a one-time load until shutdown clears it.
void load_axis_bindings() {
    ob_input.axis_loaded = true;
    for (int r = 0; r < OB_AXIS_ROLES; r++) {
        default_axis(r, &ob_input.axis[r]);
        const char* v = cfgx_get(kAxisKeys[r]);
        if (!v || !v[0]) continue;
        if (!ob_axis_binding_parse(v, &ob_input.axis[r]))
            printf("[INPUT] %s = \"%s\" ignored (axis,inverted,direction,rest,GUID)\n", kAxisKeys[r], v);
    }
}

void guid_text(SDL_Joystick* js, char* out, size_t size) {
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(js), out, (int)size);
}

// A binding without a GUID fits any joystick. SDL's GUID describes the device type rather than one
// unit, so two identical wheels both match.
bool guid_matches(SDL_Joystick* js, const ObAxisBinding* b) {
    if (!b->guid[0]) return true;
    char g[40];
    guid_text(js, g, sizeof g);
    return strcmp(g, b->guid) == 0;
}

// Capped at the number of axes that the capture's rest table holds per joystick. SDL's -1 on error
// passes through, and callers then treat the joystick as having no axes.
int axis_count(SDL_Joystick* js) {
    int n = SDL_JoystickNumAxes(js);
    return n < kObCaptureAxes ? n : kObCaptureAxes;
}

// Takes the strongest deflection, left or right, among the joysticks that qualify: -0.4 on one and
// 0.3 on another gives -0.4. With nothing usable the wheel is centred at 0.
double wheel_value() {
    const ObAxisBinding& b = ob_input.axis[OB_AXIS_WHEEL];
    double best = 0;
    for (ObWheelJoystick& w : ob_input.wheels) {
        if (!w.joystick || b.axis < 0 || b.axis >= axis_count(w.joystick)) continue;
        const bool has_guid = b.guid[0] != 0;
        // A binding with a GUID accepts matching devices alone. Without one, joysticks that
        // input_joystick_has_axis_binding reports are passed over, so one axis does not act as
        // both a bound action and the wheel.
        if (has_guid ? !guid_matches(w.joystick, &b) : input_joystick_has_axis_binding(w.joystick)) continue;
        const int raw = SDL_JoystickGetAxis(w.joystick, b.axis);
        if (!ob_wheel_slot_counts(&w.slot, raw, has_guid)) continue;
        const double x = ob_wheel_value(raw, b.inverted);
        if ((x < 0 ? -x : x) > (best < 0 ? -best : best)) best = x;
    }
    return best;
}

// The most pressed of the matching pedals wins; because best starts at 0, the result is never
// negative.
double pedal_value(int role) {
    const ObAxisBinding& b = ob_input.axis[role];
    double best = 0;
    if (b.axis < 0) return 0;
    for (ObWheelJoystick& w : ob_input.wheels) {
        if (!w.joystick || b.axis >= SDL_JoystickNumAxes(w.joystick) || !guid_matches(w.joystick, &b)) continue;
        const double v = ob_pedal_value(SDL_JoystickGetAxis(w.joystick, b.axis), b.rest, b.direction);
        if (v > best) best = v;
    }
    return best;
}

// A null joystick marks a slot as free, so the reset also makes it available to the next device.
void close_wheel(ObWheelJoystick& w) {
    if (w.joystick) SDL_JoystickClose(w.joystick);
    w = ObWheelJoystick{};
}

// Does nothing unless the board's FAKEPAD switch is set in the environment. The six axes and 21
// buttons declared here must agree with a0 to a5 and b0 to b20 in the mapping below.
void fakepad_attach() {
    char name[48];
    if (!env_text(switch_name(name, sizeof name, "FAKEPAD"))) return;
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = 6;
    d.nbuttons = 21;
    d.nhats = 0;
    d.vendor_id = 0x045E;
    d.product_id = 0x028E;
    d.name = "Virtual X-Box 360 pad (LV_FAKEPAD)";
    const int index = SDL_JoystickAttachVirtualEx(&d);
    if (index >= 0) {
        // The script's button and axis numbers are the game controller's own order; the
        // database's mapping for this vendor and product would reorder them.
        char guid[40], mapping[512];
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
        snprintf(mapping, sizeof mapping,
                 "%s,%s,a:b0,b:b1,x:b2,y:b3,back:b4,guide:b5,start:b6,leftstick:b7,rightstick:b8,leftshoulder:b9,"
                 "rightshoulder:b10,dpup:b11,dpdown:b12,dpleft:b13,dpright:b14,misc1:b15,paddle1:b16,paddle2:b17,"
                 "paddle3:b18,paddle4:b19,touchpad:b20,leftx:a0,lefty:a1,rightx:a2,righty:a3,lefttrigger:a4,"
                 "righttrigger:a5",
                 guid, d.name);
        SDL_GameControllerAddMapping(mapping);
    }
    // A failed attach or open both end with js null, and the line below then prints SDL's error
    // instead of "attached".
    SDL_Joystick* js = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    if (js) {
        ob_input.fakepad = js;
        ob_input.fakepad_polls = 0;
        input_device_open(index);
    }
    printf("[INPUT] %s: virtual pad %s\n", name, js ? "attached" : SDL_GetError());
}

void fakepad_frame() {
    if (!ob_input.fakepad) return;
    int16_t axes[4];
    uint32_t buttons;
    // The script is driven by the poll count, starting at 0, and not by the clock, so the same
    // poll number asks for the same step.
    ob_fakepad_frame(ob_input.fakepad_polls++, axes, &buttons);
    for (int a = 0; a < 4; a++) SDL_JoystickSetVirtualAxis(ob_input.fakepad, a, axes[a]);
    // Bit k is button k: 0x41 presses buttons 0 and 6, which the mapping names a and start. The
    // trigger axes 4 and 5 are not driven.
    for (int k = 0; k < 21; k++) SDL_JoystickSetVirtualButton(ob_input.fakepad, k, (buttons >> k) & 1);
}

bool f2_pressed() {
    int n = 0;
    const Uint8* keys = SDL_GetKeyboardState(&n);
    // The length check keeps the lookup inside the array that SDL returned.
    return keys && n > kF2 && keys[kF2];
}

// Through the debug driver to the I/O MCU; the poll's record also to the input log.
void hand_over(ObCabinetInput* rec, bool log) {
    // Runs first, so a change it makes to the record reaches both the log and the board.
    ob_debug_frame(rec);
    ObInputState& s = ob_input;
    if (log && !s.inlog_read) {
        char name[48];
        s.inlog_read = true;
        s.inlog = env_text(switch_name(name, sizeof name, "INLOG")) != nullptr;
    }
    // Prints the first record and after that only records whose bytes differ from the last one
    // printed, so a held button does not fill the log.
    if (log && s.inlog && (!s.logged || memcmp(rec->b, s.last_logged.b, sizeof rec->b) != 0)) {
        char line[96];
        ob_input_log_line(rec, line, sizeof line);
        printf("%s\n", line);
        s.last_logged = *rec;
        s.logged = true;
    }
    ob_drixo_set_input(rec);
}

}  // namespace

// The joystick subsystem has to be up before the virtual pad can be attached, and the bindings
// need their action table before saved values are loaded into it.
void ob_input_attach() {
    SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    input_bindings_init(ob_actions, kObActions, save_setting);
    input_bindings_load(cfgx_get);
    ob_levers_reset(&ob_input.levers);
    fakepad_attach();
}

// The bindings code sees each event first. What follows keeps raw joysticks for the wheel and
// pedals, skipping devices that SDL recognises as game controllers.
void ob_input_device_event(const void* event) {
    const SDL_Event* e = (const SDL_Event*)event;
    if (!e) return;
    input_device_event(e);
    ObInputState& s = ob_input;
    if (e->type == SDL_JOYDEVICEADDED) {
        // In an added event "which" is a device index, while in a removed event it is an instance
        // id; the slot stores the instance id so that the removal can find it.
        const int index = e->jdevice.which;
        if (SDL_IsGameController(index)) return;
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
        ObWheelJoystick* free_slot = nullptr;
        for (ObWheelJoystick& w : s.wheels) {
            // The device may already be open in a slot; opening it again would use up a second
            // one.
            if (w.joystick && w.instance_id == id) return;
            if (!w.joystick && !free_slot) free_slot = &w;
        }
        if (!free_slot) return;
        SDL_Joystick* js = SDL_JoystickOpen(index);
        if (!js) return;
        *free_slot = ObWheelJoystick{js, id, {}};
        const char* name = SDL_JoystickName(js);
        printf("[INPUT] joystick %d: %s (%d axes, %d buttons) -- wheel / pedals: Controls page, Enter on a row to "
               "bind\n",
               (int)(free_slot - s.wheels), name ? name : "", SDL_JoystickNumAxes(js), SDL_JoystickNumButtons(js));
    } else if (e->type == SDL_JOYDEVICEREMOVED) {
        for (ObWheelJoystick& w : s.wheels)
            if (w.joystick && w.instance_id == e->jdevice.which) close_wheel(w);
        // The virtual pad has its own handle outside the wheel slots, so it is closed separately,
        // and a null handle stops the script.
        if (s.fakepad && SDL_JoystickInstanceID(s.fakepad) == e->jdevice.which) {
            SDL_JoystickClose(s.fakepad);
            s.fakepad = nullptr;
        }
    } else if (e->type == SDL_JOYAXISMOTION && s.capture >= 0) {
        // The menu holds the polls while it is open; the capture goes on from the events.
        ob_input_capture_scan();
    }
}

void ob_input_set_test_switch(bool on) {
    if (ob_input.test_switch == on) return;
    ob_input.test_switch = on;
    printf("[INPUT] test switch %s\n", on ? "ON" : "OFF");
    fflush(stdout);
}

// Order matters: SDL passes on virtual pad values at its next update, so the script step precedes
// SDL_GameControllerUpdate, and the axis bindings must be loaded before wheel_value and
// pedal_value read them.
void ob_input_poll() {
    ObInputState& s = ob_input;
    fakepad_frame();
    SDL_GameControllerUpdate();
    if (!s.axis_loaded) load_axis_bindings();
    if (s.capture >= 0) ob_input_capture_scan();
    ObControlFrame f{};
    for (int k = 0; k < OB_TANK_KEYS; k++) f.tank[k] = input_action_pressed(OB_ACT_TANK_FORWARD + k);
    for (int ch = 0; ch < 4; ch++) f.axis[ch] = input_axis_pair(kPairs[ch][0], kPairs[ch][1], &f.digital[ch]);
    // Read once per poll, so that the lever update and the finished record work from the same mode
    // value.
    const uint8_t m = (uint8_t)ob_board_read_sized(0, kObTankModeByte, 1);
    ob_levers_update(&s.levers, &f, m);
    f.wheel = wheel_value();
    // Gas and brake share one value: gas at 1.0 with brake at 0.25 gives 0.75, and equal pressure
    // cancels out.
    f.pedals = pedal_value(OB_AXIS_GAS) - pedal_value(OB_AXIS_BRAKE);
    f.gun = input_action_pressed(OB_ACT_GUN);
    f.missile = input_action_pressed(OB_ACT_MISSILE);
    f.view = input_action_pressed(OB_ACT_VIEW);
    f.coin = input_action_pressed(OB_ACT_COIN);
    f.start = input_action_pressed(OB_ACT_START);
    f.service = input_action_pressed(OB_ACT_SERVICE);
    const bool f2 = f2_pressed();
    // Toggles on the press edge; without f2_down, holding the key would flip the switch on each
    // poll.
    if (f2 && !s.f2_down) ob_input_set_test_switch(!s.test_switch);
    s.f2_down = f2;
    f.test_switch = s.test_switch;
    ObCabinetInput rec;
    ob_controls_record(&s.levers, &f, m, &rec);
    hand_over(&rec, true);
}

void ob_input_idle() {
    ObCabinetInput rec;
    ob_drixo_input_idle(&rec);
    // The two values differ in bit 0, which is clear while the test switch is on, so opening the
    // menu does not release the switch.
    rec.b[3] = ob_input.test_switch ? 0xDE : 0xDF;
    ob_levers_reset(&ob_input.levers);
    // Left out of the input log, so last_logged still holds the last polled record and the next
    // poll is compared with that.
    hand_over(&rec, false);
}

// Records where each axis rests now, after an update so that the values are current; the scan
// measures movement from there. A role out of range is ignored, and absent joysticks or axes rest
// at 0.
void ob_input_capture_start(int role) {
    if (role < 0 || role >= OB_AXIS_ROLES) return;
    ObInputState& s = ob_input;
    SDL_JoystickUpdate();
    for (int i = 0; i < kObWheelSlots; i++) {
        SDL_Joystick* js = s.wheels[i].joystick;
        for (int a = 0; a < kObCaptureAxes; a++) s.rest[i][a] = js && a < axis_count(js) ? SDL_JoystickGetAxis(js, a) : 0;
    }
    s.capture = role;
    static const char* const kWhat[OB_AXIS_ROLES] = {"the wheel (turn it RIGHT)", "the gas pedal (press it)",
                                                     "the brake pedal (press it)"};
    printf("[INPUT] binding %s: move it now\n", kWhat[role]);
    fflush(stdout);
}

// Binds the first axis, in slot and then axis order, that has moved at least 16000 from its rest
// value, about a quarter of the full range. Returns true just for the scan that makes the binding.
bool ob_input_capture_scan() {
    ObInputState& s = ob_input;
    if (s.capture < 0) return false;
    for (int i = 0; i < kObWheelSlots; i++) {
        ObWheelJoystick& w = s.wheels[i];
        if (!w.joystick) continue;
        for (int a = 0; a < axis_count(w.joystick); a++) {
            const int v = SDL_JoystickGetAxis(w.joystick, a), change = v - s.rest[i][a];
            if (change <= 15999 && change >= -15999) continue;
            ObAxisBinding b{};
            b.axis = a;
            guid_text(w.joystick, b.guid, sizeof b.guid);
            if (s.capture == OB_AXIS_WHEEL) {
                // The prompt asks for a turn to the right, so a falling value means that this axis
                // counts the other way.
                b.inverted = change < 0;
                w.slot.seen = false;
                w.slot.moved = true;
            } else {
                // A pedal keeps its direction and rest value: one resting at -32768 and pressed to
                // -16768 has changed by +16000 and is stored with direction 1 and rest -32768.
                b.direction = change > 0 ? 1 : -1;
                b.rest = s.rest[i][a];
            }
            const int role = s.capture;
            // The role is copied before the capture ends, because the binding and the message
            // below still need it.
            s.capture = -1;
            ob_input_axis_set(role, &b);
            const char* name = SDL_JoystickName(w.joystick);
            printf("[INPUT] bound to %s axis %d%s\n", name ? name : "", a,
                   role == OB_AXIS_WHEEL && b.inverted ? " (inverted)" : "");
            fflush(stdout);
            return true;
        }
    }
    return false;
}

// Returns a pointer into the shared state, so later changes to the binding show through it; a role
// out of range gives null.
const ObAxisBinding* ob_input_axis(int role) {
    if (!ob_input.axis_loaded) load_axis_bindings();
    return role >= 0 && role < OB_AXIS_ROLES ? &ob_input.axis[role] : nullptr;
}

void ob_input_axis_set(int role, const ObAxisBinding* b) {
    if (role < 0 || role >= OB_AXIS_ROLES) return;
    // Loading first keeps a later lazy load from replacing the new binding, and brings in the
    // saved bindings of the other roles.
    if (!ob_input.axis_loaded) load_axis_bindings();
    ob_input.axis[role] = *b;
    char v[96];
    ob_axis_binding_format(b, v, sizeof v);
    cfgx_set(kAxisKeys[role], v);
}

void ob_input_shutdown() {
    for (ObWheelJoystick& w : ob_input.wheels) close_wheel(w);
    if (ob_input.fakepad) SDL_JoystickClose(ob_input.fakepad);
    // Back to the defaults, with axis_loaded cleared too, so a later attach reads the saved
    // bindings again.
    ob_input = ObInputState{};
}

// ob_input_idle is hooked to the menu opening because polls stop while the menu is up; without it
// the board would keep the last buttons held.
void ob_input_roles(HostxConfig* c) {
    c->load_controls = ob_input_attach;
    c->controls_page = ob_controls_page;
    c->on_event = ob_input_device_event;
    c->poll_inputs = ob_input_poll;
    c->on_menu_open = ob_input_idle;
    c->extend_page = ob_debug_page;
}
