// Controllers and the cabinet input model, plus the --joytest one-shot.
#include "host/controllers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/board_io.h"
#include "core/core_main.h"
#include "core/game_descriptor.h"
#include "host/bindings.h"
#include "host/ffb.h"
#include "host/host.h"
#include "host/recording.h"
#include "host/settings_file.h"
#include "platform/env.h"

namespace {

// A slot is free when both pointers are null. Removal leaves instance_id and the rest fields as
// they were, so test in_use before trusting them.
ControllerSlot g_slots[kControllerSlots];
int g_test_switch;
// Frames left of a menu-driven service press, counted down by controls_frame.
int g_service_pulse;
bool g_chat_open;
uint8_t g_logged_stick[4] = {127, 127, 127, 127};
int g_inlog = -1;  // <prefix>_INLOG, read once
int g_ffb_bound;

bool in_use(const ControllerSlot& s) { return s.pad || s.joystick; }

// The joystick a slot's buttons are read from.
SDL_Joystick* slot_joystick(const ControllerSlot& s) {
    return s.pad ? SDL_GameControllerGetJoystick(s.pad) : s.joystick;
}

// Moves v by at most step and lands exactly on target: from 100 toward 130 with step 48 the result
// is 130. The difference is taken in 64 bits so that distant values cannot overflow.
int32_t move_toward(int32_t v, int32_t target, int32_t step) {
    int64_t d = (int64_t)target - v;
    if (d > step) d = step;
    if (d < -(int64_t)step) d = -(int64_t)step;
    return (int32_t)(v + d);
}

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

const char* prog_prefix(char* out, size_t size) {
    core_record_prefix(game_desc && game_desc->eeprom_file ? game_desc->eeprom_file : "", out, size);
    return out;
}

// Dead-zoned and curved left-stick steering of a game controller.
int pad_steer_value(int x) {
    int dz = host_settings.pad_deadzone;
    if (dz < 0) dz = 0;
    // The upper limit keeps the divisor 32767 - dz at 1 or more.
    if (dz > 32766) dz = 32766;
    if (x > -dz && x < dz) return 0;
    // Stretches the travel left outside the dead zone over the whole range, so steering starts
    // from 0 without a jump. With a dead zone of 8000, x = 20383 gives 12383 * 32767 / 24767 =
    // 16382. An x of -32768 can land below -32767, which host_steer_input clamps.
    int64_t v = x > 0 ? (int64_t)(x - dz) * 32767 / (32767 - dz) : (int64_t)(x + dz) * 32767 / (32767 - dz);
    int ss = host_settings.stick_steering;
    if (v != 0 && ss >= 1 && ss <= 3) {
        static const double kExp[4] = {1.0, 1.5, 2.0, 2.5};
        // The exponent softens small movements and keeps full lock: with setting 2, a v of 16384
        // becomes about 8192.
        double m = std::pow(std::fabs((double)v) / 32767.0, kExp[ss]) * 32767.0;
        int64_t r = (int64_t)std::llround(m);
        // A small v can round to 0 here, which host_steer_input would report as no steering, so at
        // least 1 is kept.
        if (r < 1) r = 1;
        v = v < 0 ? -r : r;
    }
    return (int)v;
}

// One spec is tried on several joysticks, so the axis number is checked against the axis count of
// this one.
bool spec_usable(const JoyAxisSpec* spec, SDL_Joystick* js) {
    return input_axis_spec_matches(spec, js) && spec->axis >= 0 && spec->axis < SDL_JoystickNumAxes(js);
}

// Steering is centred on 2048, and the digital actions win over analogue input in both modes. The
// two branches differ in what an analogue pad does and in what happens when nothing is touched.
void step_driving(CabinetInputs* in) {
    const GameDescriptor* d = game_desc;
    const HostSettings& s = host_settings;
    int32_t half = (d->steer_max - d->steer_min) / 2;
    int m = (int)host_action_down(ACT_STEER_RIGHT) - (int)host_action_down(ACT_STEER_LEFT);
    int32_t steer = in->steer;
    int v = 0;
    if (!board_mode_word_matches()) {
        if (m != 0) {
            steer = clamp(move_toward(steer, 2048 + m * half, s.steer_speed), d->steer_min, d->steer_max);
        } else if (host_steer_input(&v, false)) {
            // Analogue input sets the position directly: v = 32767 gives 2048 + half. If
            // host_steer_input reports nothing, the next branch walks the wheel back to the
            // centre.
            steer = (int32_t)((int64_t)half * v / 32767 + 2048);
        } else {
            steer = clamp(move_toward(steer, 2048, s.steer_return), d->steer_min, d->steer_max);
        }
    } else {
        if (m != 0) {
            steer = clamp(move_toward(steer, 2048 + m * half, 48), d->steer_min, d->steer_max);
        } else {
            // In this mode the pad stick sets how fast the steering moves, not where it stands.
            // With no input at all the steering keeps its last position, as no branch recentres
            // it.
            int dz = clamp(s.pad_deadzone, 0, 32766);
            int best = 0;
            for (const auto& c : g_slots) {
                if (!c.pad) continue;
                int x = SDL_GameControllerGetAxis(c.pad, SDL_CONTROLLER_AXIS_LEFTX);
                if (std::abs(x) > dz && std::abs(x) > std::abs(best)) best = x;
            }
            if (best != 0) {
                // The speed grows from 1 per frame at the edge of the dead zone to 49 at full
                // deflection. With a dead zone of 8000, a stick at 20383 gives 23 + 1 = 24.
                int32_t step = (int32_t)((int64_t)(std::abs(best) - dz) * 48 / (32767 - dz) + 1);
                steer = clamp(move_toward(steer, best > 0 ? d->steer_max : d->steer_min, step), d->steer_min,
                              d->steer_max);
            } else if (host_steer_input(&v, true)) {
                steer = (int32_t)((int64_t)half * v / 32767 + 2048);
            }
        }
    }
    in->steer = (uint16_t)steer;

    struct Pedal {
        int action, which;
        int32_t full, step;
        uint16_t* value;
    } pedals[2] = {{ACT_GAS, 1, d->gas_full, d->gas_step, &in->gas},
                   {ACT_BRAKE, 0, d->brake_full, d->brake_step, &in->brake}};
    for (const auto& p : pedals) {
        bool held = host_action_down(p.action);
        int pv = 0;
        // A held button beats the analogue pedal. A pedal at rest returns false, so the value then
        // falls by one step per frame instead of dropping to 0 at once.
        if (!held && host_pedal_input(p.which, &pv)) {
            *p.value = (uint16_t)pv;
        } else {
            int32_t next = move_toward(*p.value, held ? p.full : 0, p.step);
            *p.value = (uint16_t)clamp(next, 0, p.full);
        }
    }
}

int sgn_clamp(int v) { return v < -1 ? -1 : v > 1 ? 1 : v; }

// Fills the four stick channels, in the order right vertical, left vertical, right horizontal,
// left horizontal. They run from 71 to 183 around 127, and up or left is the low end. For each
// channel the first active source wins: digital, analogue binding, wheel and pedals (vertical
// channels only), then the return to centre.
void step_twin_stick(CabinetInputs* in) {
    input_set_keyboard_enabled(!g_chat_open);
    int turn = (int)host_action_down(ACT_STEER_RIGHT) - (int)host_action_down(ACT_STEER_LEFT);
    int forward = (int)host_action_down(ACT_BRAKE) - (int)host_action_down(ACT_GAS);
    int dch[4];
    double ach[4] = {0, 0, 0, 0};
    if (!input_action_pressed(TS_TANK_STRAFE)) {
        // Driving actions become tank-style stick positions. Steering right alone gives +1 and -1,
        // so the sticks oppose each other. Gas with right gives 0 and -2, limited to -1, so only
        // the left stick is pushed up.
        dch[0] = sgn_clamp(forward + turn);
        dch[1] = sgn_clamp(forward - turn);
        dch[2] = dch[3] = 0;
    } else {
        // With the strafe action held, both sticks move together, and turning becomes a sideways
        // push.
        dch[0] = dch[1] = sgn_clamp(forward);
        dch[2] = dch[3] = sgn_clamp(turn);
    }
    static const int kPairs[4][2] = {
        {TS_RIGHT_UP, TS_RIGHT_DOWN}, {TS_LEFT_UP, TS_LEFT_DOWN},
        {TS_RIGHT_LEFT, TS_RIGHT_RIGHT}, {TS_LEFT_LEFT, TS_LEFT_RIGHT}};
    for (int c = 0; c < 4; c++) {
        bool digital = false;
        double r = input_axis_pair(kPairs[c][0], kPairs[c][1], &digital);
        // A digital pair replaces what the driving actions chose for this channel. An analogue
        // value is only stored, and counts later if dch is still 0.
        if (digital) dch[c] = r < 0 ? -1 : 1;
        else ach[c] = r;
    }
    int sv = 0;
    // Raw joysticks only: pads are left out here, so their sticks act on this cabinet through the
    // bindings alone.
    double st = host_steer_input(&sv, true) ? sv / 32767.0 : 0.0;
    double p = host_joy_pedal(1) - host_joy_pedal(0);
    bool wheel = p != 0 || st != 0;
    double w[2] = {0, 0};
    if (wheel) {
        // Gas pushes both channels toward -1 and the wheel drives them apart. Full gas with the
        // wheel half right gives -0.5 and -1, so 99 and 71. The first value can reach -2, and the
        // final clamp to 71..183 limits it.
        w[0] = std::fmin(1.0, st - p);
        w[1] = std::fmax(-1.0, std::fmin(1.0, -p - st));
    }
    for (int c = 0; c < 4; c++) {
        int a = in->stick[c];
        if (dch[c] != 0) {
            // Digital input ramps by 10 a frame, so going from 127 to 183 takes six frames, while
            // analogue input is applied at once.
            a = move_toward(a, dch[c] > 0 ? 183 : 71, 10);
        } else if (ach[c] != 0) {
            a = (int)std::lround(ach[c] * 56) + 127;
        } else if (c < 2 && wheel) {
            a = (int)(w[c] * 56) + 127;
        } else {
            a = move_toward(a, 127, 10);
        }
        in->stick[c] = (uint8_t)clamp(a, 71, 183);
    }
    if (g_inlog < 0) {
        char name[64];
        g_inlog = env_flag(env_name(name, sizeof name, core_switch_prefix(), "INLOG"), ENV_IS_SET) ? 1 : 0;
    }
    if (g_inlog && memcmp(g_logged_stick, in->stick, 4) != 0) {
        memcpy(g_logged_stick, in->stick, 4);
        printf("[INPUT] adc %02X %02X %02X %02X\n", in->stick[0], in->stick[1], in->stick[2], in->stick[3]);
    }
}

// The switch word is active low: a pressed switch clears its bit and a released one sets it.
void set_bit(uint16_t* w, int bit, bool pressed) {
    if (pressed) *w = (uint16_t)(*w & ~(1u << bit));
    else *w = (uint16_t)(*w | (1u << bit));
}

}  // namespace

const ControllerSlot* host_controller_slot(int index) {
    return (index >= 0 && index < kControllerSlots) ? &g_slots[index] : nullptr;
}

// Can be called again at any time: a device that already has a slot is recognised by its instance
// id and left alone. Devices beyond the last free slot are not opened.
void host_open_controllers() {
    char prefix[64];
    int n = SDL_NumJoysticks();
    for (int i = 0; i < n; i++) {
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        bool taken = false;
        int free_slot = -1;
        // The scan goes on after the first free slot, because the device may already sit in a
        // later one.
        for (int k = 0; k < kControllerSlots; k++) {
            if (in_use(g_slots[k]) && g_slots[k].instance_id == id) taken = true;
            if (!in_use(g_slots[k]) && free_slot < 0) free_slot = k;
        }
        if (taken || free_slot < 0) continue;
        ControllerSlot& s = g_slots[free_slot];
        if (SDL_IsGameController(i)) {
            s.pad = SDL_GameControllerOpen(i);
            if (s.pad) printf("[HOST] gamepad %d: %s\n", free_slot, SDL_GameControllerName(s.pad) ?: "");
        } else {
            s.joystick = SDL_JoystickOpen(i);
            if (s.joystick)
                printf("[HOST] joystick %d: %s (%d axes, %d buttons) -- mapped by number, see %s --joytest\n",
                       free_slot, SDL_JoystickName(s.joystick) ?: "", SDL_JoystickNumAxes(s.joystick),
                       SDL_JoystickNumButtons(s.joystick), prog_prefix(prefix, sizeof prefix));
        }
        // If opening failed, both pointers are still null and the slot stays free despite this id.
        s.instance_id = id;
        // The new device must have its own resting position measured and must qualify as a wheel
        // anew, whatever the slot held before.
        s.rest_known = 0;
        s.steers = 0;
    }
}

// The pedal rest flags are cleared before the lookup, so the removal of any device resets them,
// even of one without a slot.
void host_controller_removed(int32_t instance_id) {
    ControlsConfig* c = controls_config();
    c->gas.rest_known = false;
    c->brake.rest_known = false;
    for (int k = 0; k < kControllerSlots; k++) {
        ControllerSlot& s = g_slots[k];
        if (!in_use(s) || s.instance_id != instance_id) continue;
        printf("[HOST] controller %d removed\n", k);
        // Force feedback is told while the handle is still open, so keep this ahead of the close
        // calls.
        ffb_device_removed(instance_id);
        if (s.pad) SDL_GameControllerClose(s.pad);
        if (s.joystick) SDL_JoystickClose(s.joystick);
        s.pad = nullptr;
        s.joystick = nullptr;
    }
}

// True when any source of the action is pressed on any device. An open chat box silences only the
// keyboard; pad and joystick buttons still count.
bool host_action_down(int a) {
    if (a < 0 || a >= kControlActionCount) return false;
    const ControlBinding& b = controls_config()->actions[a];
    if (!g_chat_open) {
        int nkeys = 0;
        const Uint8* keys = SDL_GetKeyboardState(&nkeys);
        for (int k = 0; k < b.key_count && k < 4; k++)
            if (keys && b.keys[k] >= 0 && b.keys[k] < nkeys && keys[b.keys[k]]) return true;
    }
    for (const auto& s : g_slots) {
        if (!in_use(s)) continue;
        if (s.pad && b.pad_button != -1 &&
            SDL_GameControllerGetButton(s.pad, (SDL_GameControllerButton)b.pad_button))
            return true;
        // A pad is also read through its underlying joystick, so a raw button number can match on
        // it as well. That handle belongs to the pad and must not be closed separately.
        SDL_Joystick* js = slot_joystick(s);
        if (js && input_joy_button_matches(a, js, b.joy_button) && SDL_JoystickGetButton(js, b.joy_button))
            return true;
    }
    return false;
}

// The device with the largest deflection wins. The result is false when everything is centred,
// which callers use to fall through to their next source; *out is then 0.
bool host_steer_input(int* out, bool raw_only) {
    ControlsConfig* cfg = controls_config();
    int best = 0;
    for (int k = 0; k < kControllerSlots; k++) {
        ControllerSlot& s = g_slots[k];
        int v = 0;
        if (s.pad) {
            if (raw_only) continue;
            v = pad_steer_value(SDL_GameControllerGetAxis(s.pad, SDL_CONTROLLER_AXIS_LEFTX));
        } else if (s.joystick) {
            const JoyAxisSpec* spec = &cfg->steer;
            if (!spec_usable(spec, s.joystick)) continue;
            // On a twin-stick cabinet, a joystick whose axes are bound as sticks does not steer
            // too, unless the steering spec names a device by GUID.
            if (game_desc && game_desc->twin_stick && !spec->guid[0] &&
                input_joystick_has_axis_binding(s.joystick))
                continue;
            int r = SDL_JoystickGetAxis(s.joystick, spec->axis);
            // The first reading is taken as the resting position, which need not be 0.
            if (!s.rest_known) {
                s.rest = r;
                s.rest_known = 1;
            }
            if (!s.steers) {
                // Without a GUID in the spec, a joystick must first move its axis more than 4096
                // from rest. This keeps a device that rests off centre from steering by itself.
                // Once recognised, it steers until its slot is reopened.
                if (!spec->guid[0] && std::abs(r - s.rest) <= 4096) continue;
                s.steers = 1;
                printf("[HOST] joystick %d steers (axis %d moved from its resting %d)\n", k, spec->axis, s.rest);
            }
            if (spec->invert) r = -r;
            // A dead band of 31 on each side, with the rest stretched to full range: 32 gives 0
            // and 32767 gives 32767. The opposite extreme overshoots by one and is clamped after
            // the loop.
            if (r >= -31 && r <= 31) v = 0;
            else if (r > 31) v = (int)((int64_t)(r - 32) * 32767 / 32735);
            else v = (int)((int64_t)(r + 32) * 32767 / 32735);
        } else {
            continue;
        }
        if (std::abs(v) > std::abs(best)) best = v;
    }
    best = clamp(best, -32767, 32767);
    if (out) *out = best;
    return best != 0;
}

// Takes the furthest pressed pedal of all devices, scaled to the game's full value for it. Without
// a game the full value is 0, so the result is false.
bool host_pedal_input(int which, int* out) {
    ControlsConfig* cfg = controls_config();
    int32_t max = game_desc ? (which ? game_desc->gas_full : game_desc->brake_full) : 0;
    JoyAxisSpec* spec = which ? &cfg->gas : &cfg->brake;
    int64_t best = 0;
    for (const auto& s : g_slots) {
        int64_t v = 0;
        if (s.pad) {
            int t = SDL_GameControllerGetAxis(s.pad, which ? SDL_CONTROLLER_AXIS_TRIGGERRIGHT
                                                           : SDL_CONTROLLER_AXIS_TRIGGERLEFT);
            // The first 1000 counts of a trigger are ignored, and 32767 still reaches max.
            v = t > 1000 ? (int64_t)(t - 1000) * max / 31767 : 0;
        } else if (s.joystick) {
            if (!spec_usable(spec, s.joystick)) continue;
            double u = input_axis_to_unit(spec, SDL_JoystickGetAxis(s.joystick, spec->axis));
            // The first 3% of travel is ignored and the rest rescaled: u = 0.515 gives 0.485 /
            // 0.97, half of max.
            v = u > 0.03 ? (int64_t)((u - 0.03) / 0.97 * max) : 0;
        }
        if (v > best) best = v;
    }
    if (out) *out = (int)(best < max ? best : max);
    return best > 0;
}

// Like host_pedal_input for raw joysticks alone, but returned as 0 to 1 instead of game units. Pad
// triggers are left out.
double host_joy_pedal(int which) {
    ControlsConfig* cfg = controls_config();
    JoyAxisSpec* spec = which ? &cfg->gas : &cfg->brake;
    double best = 0;
    for (const auto& s : g_slots) {
        if (s.pad || !s.joystick || !spec_usable(spec, s.joystick)) continue;
        double u = input_axis_to_unit(spec, SDL_JoystickGetAxis(s.joystick, spec->axis));
        double v = u > 0.03 ? (u - 0.03) / 0.97 : 0;
        if (v > best) best = v;
    }
    return best;
}

void controls_event(const SDL_Event* e) {
    if (!e) return;
    // In an added event, which is a device index and the whole device list is rescanned; in a
    // removed event it is the instance id.
    if (e->type == SDL_JOYDEVICEADDED) host_open_controllers();
    else if (e->type == SDL_JOYDEVICEREMOVED) host_controller_removed(e->jdevice.which);
    if (input_binding_count() > 0) input_device_event(e);
}

void controls_frame() {
    // Returning before any write leaves the board's inputs as they are, so a replay is not
    // overwritten by live devices.
    if (host_is_paused() || rec_replaying() || !game_desc) return;
    CabinetInputs* in = board_inputs();
    uint16_t w = in->switches;
    set_bit(&w, 12, host_action_down(ACT_COIN1));
    set_bit(&w, 9, host_action_down(ACT_COIN2));
    if (host_action_down(ACT_SERVICE)) {
        // A held service button uses up a pending pulse too, so the pulse does not prolong the
        // press after release.
        if (g_service_pulse > 0) g_service_pulse--;
        set_bit(&w, 11, true);
    } else if (g_service_pulse > 0) {
        g_service_pulse--;
        set_bit(&w, 11, true);
    } else {
        set_bit(&w, 11, false);
    }
    set_bit(&w, 10, g_test_switch != 0);
    if (game_desc->twin_stick) {
        set_bit(&w, 0, input_action_pressed(TS_GUN));
        set_bit(&w, 1, input_action_pressed(TS_MISSILE));
        set_bit(&w, 6, input_action_pressed(TS_VIEW));
    } else {
        set_bit(&w, 0, host_action_down(ACT_SHIFT_DOWN));
        set_bit(&w, 1, host_action_down(ACT_SHIFT_UP));
        set_bit(&w, 6, host_action_down(ACT_VIEW));
    }
    in->switches = w;
    if (game_desc->twin_stick) step_twin_stick(in);
    else step_driving(in);
}

void controls_ffb_frame() {
    const JoyAxisSpec& steer = controls_config()->steer;
    SDL_Joystick* list[kControllerSlots];
    int n = 0;
    if (host_settings.ffb_strength > 0 && steer.axis >= 0) {
        // Joysticks that match the full steering spec are listed first, then those that share only
        // its GUID. Each slot passes in one of the two rounds at most, so the list cannot outgrow
        // its array.
        for (int pass = 0; pass < 2; pass++) {
            for (const auto& s : g_slots) {
                if (s.pad || !s.joystick || !input_joystick_guid_matches(s.joystick, steer.guid)) continue;
                if (input_axis_spec_matches(&steer, s.joystick) != (pass == 0)) continue;
                if (ffb_joystick_has_haptic(s.joystick)) list[n++] = s.joystick;
            }
        }
    }
    g_ffb_bound = ffb_select(list, n) ? 1 : 0;
    if (!g_ffb_bound) return;
    // The two inversions cancel out: force is reversed only when exactly one of them is set.
    bool invert = (host_settings.ffb_invert != 0) != steer.invert;
    bool held = host_is_paused() != 0;
    if (game_desc && game_desc->ffb_level) {
        // While paused a level of 0 is still sent, so the last force is not left standing.
        ffb_update(held ? 0.0 : game_desc->ffb_level(), host_settings.ffb_strength, invert);
        return;
    }
    int o = ffb_level_from_outputs(board_wheel_motor_byte());
    int m = 0;
    // Levels from -2 to 2 count as no force, and the rest is stretched so that the range starts
    // near 0: 3 gives 1 and 63 stays 63.
    if (!held && o > 2) m = (o - 2) * 63 / 61;
    else if (!held && o < -2) m = (o + 2) * 63 / 61;
    ffb_update_level(m, host_settings.ffb_strength, invert);
}

int host_ffb_wheel_bound() { return g_ffb_bound; }

void controls_set_chat_open(bool open) { g_chat_open = open; }

int host_test_switch() { return g_test_switch; }

void host_set_test_switch(int on) {
    g_test_switch = on ? 1 : 0;
    printf("[HOST] test switch %s\n", on ? "ON" : "OFF");
}

// Holds the service switch for 12 input frames. Paused frames do not count, as controls_frame
// returns early.
void host_pulse_service() { g_service_pulse = 12; }

int host_joytest() {
    // This mode opens no window, so joystick events must be allowed without focus. The hint has to
    // be set before SDL_Init.
    SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) {
        fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    if (SDL_GameControllerAddMappingsFromFile("gamecontrollerdb.txt") > 0)
        fprintf(stderr, "[HOST] extra pad mappings from gamecontrollerdb.txt\n");
    SDL_Delay(200);
    SDL_PumpEvents();
    int n = SDL_NumJoysticks();
    printf("%d device(s). Move every axis and press every button; Ctrl-C to stop.\n", n < 0 ? 0 : n);
    SDL_Joystick* opened[16] = {};
    for (int i = 0; i < n && i < 16; i++) {
        // Game controllers are opened as plain joysticks too, so the numbers printed below are raw
        // axis and button numbers.
        opened[i] = SDL_JoystickOpen(i);
        SDL_Joystick* js = opened[i];
        printf("  %d: %s -- %s, %d axes, %d buttons, %d hats\n", i, SDL_JoystickNameForIndex(i) ?: "",
               SDL_IsGameController(i) ? "GAMEPAD (standard layout, no mapping needed)" : "RAW joystick (map by number)",
               js ? SDL_JoystickNumAxes(js) : 0, js ? SDL_JoystickNumButtons(js) : 0, js ? SDL_JoystickNumHats(js) : 0);
    }
    SDL_Event e;
    for (;;) {
        fflush(stdout);
        if (!SDL_WaitEvent(&e)) break;
        if (e.type == SDL_QUIT) break;
        switch (e.type) {
        case SDL_JOYAXISMOTION: {
            int v = e.jaxis.value;
            // Values from 300 to 4000 either way are dropped to keep the output readable: 150 and
            // 5000 are printed, 2000 is not. The dev number is SDL's instance id, which may differ
            // from the index in the list above.
            if (std::abs(v) >= 4001 || std::abs(v) <= 299)
                printf("dev %d  axis %d = %6d\n", (int)e.jaxis.which, e.jaxis.axis, v);
            break;
        }
        case SDL_JOYBUTTONDOWN:
            printf("dev %d  button %d down\n", (int)e.jbutton.which, e.jbutton.button);
            break;
        case SDL_JOYHATMOTION:
            printf("dev %d  hat %d = %d\n", (int)e.jhat.which, e.jhat.hat, e.jhat.value);
            break;
        case SDL_JOYDEVICEADDED:
            printf("device added: %s\n", SDL_JoystickNameForIndex(e.jdevice.which) ?: "");
            break;
        default:
            break;
        }
    }
    fflush(stdout);
    for (auto* js : opened)
        if (js) SDL_JoystickClose(js);
    SDL_Quit();
    return 0;
}
