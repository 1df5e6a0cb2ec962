/*
 * Words each action's binding for display, steps and resets settings, and captures a new key,
 * button or axis for an action. inputx_capture_start takes a snapshot of the axes and buttons of
 * the open devices, and inputx_capture_event compares later events with it, so a resting pedal or
 * a held button does not bind itself. An accepted input goes into the shared InputxState and the
 * settings store together, and then the capture ends. One static record holds the capture, so
 * there is one at a time.
 */
#include "host/inputx_page.h"

#include <cstdio>
#include <cstring>

#include "host/settings_store.h"
#include "platform/env.h"

namespace {

constexpr int kSnapAxes = 16;
constexpr int kSnapButtons = 128;

// An action of -1 means no capture is running, and a kind of -1 that the action takes no axis.
// Rows 0..7 belong to the raw joystick slots and 8..15 to the controller slots. An axis value
// counts only where axis_read is set.
struct Capture {
    int action = -1;
    int kind = -1;  // 0 wheel, 1 gas, 2 brake
    int16_t axis[2 * INPUTX_SLOTS][kSnapAxes];
    bool axis_read[2 * INPUTX_SLOTS][kSnapAxes];
    bool held[2 * INPUTX_SLOTS][kSnapButtons];
};
Capture cap;

const char* const kCurves[4] = {"Linear", "Medium", "Smooth", "Very smooth"};

const InputxControls* ctl() { return inputx_state()->controls; }

// A binding without a GUID names no particular device, so it is not reported as disconnected.
bool disconnected(const InputxAxisBinding* b) { return b->guid[0] && inputx_find_joystick(b) < 0; }

InputxAxisBinding* axis_of_role(int role) {
    InputxState* s = inputx_state();
    // Roles other than gas and brake fall through to steering, so callers check first that the
    // action has an axis role.
    return role == INPUTX_GAS ? &s->gas : role == INPUTX_BRAKE ? &s->brake : &s->steer;
}

void log_stick() {
    printf("[INPUT] stick steering = %s (saved)\n", inputx_stick_name(inputx_state()->stick_steering));
    fflush(stdout);
}

// The device behind a joystick instance: raw slot r or controller slot p (one is -1).
SDL_Joystick* device_of(SDL_JoystickID id, int* raw, int* pad) {
    // Raw slots are searched first, so a device open in both lists is reported as raw. Without a
    // match both indices stay -1, and snap_index must not be called then: it would give 7, a real
    // slot's row.
    InputxState* s = inputx_state();
    *raw = *pad = -1;
    for (int i = 0; i < INPUTX_SLOTS; i++)
        if (s->joys[i].joystick && s->joys[i].instance_id == id) {
            *raw = i;
            return s->joys[i].joystick;
        }
    for (int i = 0; i < INPUTX_SLOTS; i++)
        if (s->pads[i].pad && s->pads[i].instance_id == id) {
            *pad = i;
            return SDL_GameControllerGetJoystick(s->pads[i].pad);
        }
    return nullptr;
}

int snap_index(int raw, int pad) { return raw >= 0 ? raw : INPUTX_SLOTS + pad; }

void end_capture() {
    cap.action = -1;
    cap.kind = -1;
}

}  // namespace

const char* inputx_stick_name(int s) { return kCurves[s >= 0 && s <= 3 ? s : 1]; }

void inputx_stick_step(int dir) {
    InputxState* s = inputx_state();
    int v = s->stick_steering;
    if (dir != 0) {
        // Stepping in a direction stops at the ends and saves nothing there, while dir 0 wraps
        // from 3 to 0.
        if (v + dir < 0 || v + dir > 3) return;
        v += dir;
    } else {
        v = v >= 3 ? 0 : v + 1;
    }
    s->stick_steering = v;
    cfgx_set_int("stick_steering", v);
    log_stick();
}

void inputx_reset_keys() {
    InputxState* s = inputx_state();
    const InputxControls* c = ctl();
    if (!c) return;
    // Only keys that differ from their default are saved again. Joystick buttons and axis bindings
    // are left alone.
    for (int a = 0; a < c->count && a < INPUTX_MAX_ACTIONS; a++)
        if (s->key[a] != c->actions[a].key) inputx_save_key(a, c->actions[a].key);
    if (s->stick_steering != 1) {
        s->stick_steering = 1;
        cfgx_set_int("stick_steering", 1);
        log_stick();
    }
}

void inputx_action_text(int a, char* out, size_t size) {
    InputxState* s = inputx_state();
    if (size) out[0] = 0;
    if (!ctl() || a < 0 || a >= ctl()->count || a >= INPUTX_MAX_ACTIONS || !size) return;
    const InputxAction& act = ctl()->actions[a];
    const bool axis_role = act.role >= INPUTX_STEER_LEFT && act.role <= INPUTX_BRAKE;
    if (cap.action == a) {
        snprintf(out, size, "%s", axis_role ? "key, button or move control..." : "press key or button...");
        return;
    }
    const char* name = s->key[a] > 0 ? SDL_GetScancodeName((SDL_Scancode)s->key[a]) : "";
    // snprintf returns the length it wanted, not what fitted, so n is checked against size before
    // each append; otherwise out + n could lie past the buffer.
    int n = snprintf(out, size, "%s", name && name[0] ? name : "(none)");
    if (s->joy_button[a] >= 0 && n < (int)size) n += snprintf(out + n, size - n, " / button %d", s->joy_button[a]);
    if (!axis_role || n >= (int)size) return;
    const InputxAxisBinding* b = axis_of_role(act.role);
    if (b->axis < 0) return;
    const int kind = act.role <= INPUTX_STEER_RIGHT ? 0 : act.role == INPUTX_GAS ? 1 : 2;
    // Both steering actions have kind 0, so capturing one shows the waiting text on the other as
    // well. The captured action itself has already returned above.
    if (cap.action >= 0 && cap.kind == kind) {
        static const char* const kWait[3] = {"move wheel...", "press gas...", "press brake..."};
        snprintf(out + n, size - n, " / %s", kWait[kind]);
    } else {
        snprintf(out + n, size - n, " / axis %d%s%s", b->axis, b->invert ? " (inv)" : "",
                 disconnected(b) ? " (disconnected)" : "");
    }
}

// The axis, its GUID and its shape are written together so that they describe the same device.
// Axis 2 with direction -1 is stored as "2 negative". When cleared is set, all three keys become
// empty and b is not read.
void inputx_save_axis(const char* name, const InputxAxisBinding* b, bool cleared) {
    char key[40], v[64];
    snprintf(key, sizeof key, "joy_%s", name);
    if (cleared) {
        cfgx_set(key, "");
    } else {
        snprintf(v, sizeof v, "%d%s%s", b->axis, b->invert ? " invert" : "",
                 b->direction > 0 ? " positive" : b->direction < 0 ? " negative" : "");
        cfgx_set(key, v);
    }
    snprintf(key, sizeof key, "joy_%s_guid", name);
    cfgx_set(key, cleared ? "" : b->guid);
    snprintf(key, sizeof key, "joy_%s_shape", name);
    if (cleared) {
        cfgx_set(key, "");
    } else {
        cfg_axis_shape_format(b, v, sizeof v);
        cfgx_set(key, v);
    }
}

int inputx_capturing() { return cap.action; }

void inputx_capture_start(int action) {
    const InputxControls* c = ctl();
    if (!c || action < 0 || action >= c->count || action >= INPUTX_MAX_ACTIONS) return;
    cap.action = action;
    const int role = c->actions[action].role;
    cap.kind = role == INPUTX_STEER_LEFT || role == INPUTX_STEER_RIGHT ? 0
               : role == INPUTX_GAS                                    ? 1
               : role == INPUTX_BRAKE                                  ? 2
                                                                       : -1;
    memset(cap.axis_read, 0, sizeof cap.axis_read);
    memset(cap.held, 0, sizeof cap.held);
    InputxState* s = inputx_state();
    // Refreshes the devices first, so the snapshot holds their present positions and not those of
    // an earlier update.
    SDL_JoystickUpdate();
    for (int i = 0; i < 2 * INPUTX_SLOTS; i++) {
        SDL_Joystick* js = i < INPUTX_SLOTS ? s->joys[i].joystick
                           : s->pads[i - INPUTX_SLOTS].pad
                               ? SDL_GameControllerGetJoystick(s->pads[i - INPUTX_SLOTS].pad)
                               : nullptr;
        if (!js) continue;
        const int na = SDL_JoystickNumAxes(js), nb = SDL_JoystickNumButtons(js);
        for (int a = 0; a < kSnapAxes && a < na; a++) {
            cap.axis[i][a] = SDL_JoystickGetAxis(js, a);
            cap.axis_read[i][a] = true;
        }
        for (int b = 0; b < kSnapButtons && b < nb; b++) cap.held[i][b] = SDL_JoystickGetButton(js, b) != 0;
    }
}

// True means that no capture is running after the call, whether it was bound, cancelled or not
// started; false means it still waits. A null event cancels.
bool inputx_capture_event(const SDL_Event* e) {
    if (cap.action < 0) return true;
    if (!e) {
        end_capture();
        return true;
    }
    InputxState* s = inputx_state();
    const InputxControls* c = ctl();
    const int a = cap.action;
    char key[80];
    switch (e->type) {
    case SDL_KEYDOWN:
        // Repeats come from a key that was already down, perhaps the one that started the capture,
        // so they must not bind.
        if (e->key.repeat) return false;
        // Escape ends the capture without saving, so it cannot be bound here.
        if (e->key.keysym.scancode != SDL_SCANCODE_ESCAPE) inputx_save_key(a, e->key.keysym.scancode);
        end_capture();
        return true;
    case SDL_JOYBUTTONUP: {
        int raw, pad;
        // Once a button held at the start is released, its next press counts.
        if (device_of(e->jbutton.which, &raw, &pad) && e->jbutton.button < kSnapButtons)
            cap.held[snap_index(raw, pad)][e->jbutton.button] = false;
        return false;
    }
    case SDL_JOYBUTTONDOWN: {
        int raw, pad;
        SDL_Joystick* js = device_of(e->jbutton.which, &raw, &pad);
        if (!js) return false;
        // Buttons numbered 128 and up have no snapshot entry and are accepted at once.
        if (e->jbutton.button < kSnapButtons && cap.held[snap_index(raw, pad)][e->jbutton.button]) return false;
        s->joy_button[a] = e->jbutton.button;
        // A button number means something only on its own device, so the GUID is stored with it.
        SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(js), s->joy_guid[a], sizeof s->joy_guid[a]);
        snprintf(key, sizeof key, "joy_button_%s", c->actions[a].name);
        cfgx_set_int(key, e->jbutton.button);
        snprintf(key, sizeof key, "joy_button_%s_guid", c->actions[a].name);
        cfgx_set(key, s->joy_guid[a]);
        end_capture();
        return true;
    }
    case SDL_JOYAXISMOTION: {
        int raw, pad;
        SDL_Joystick* js = device_of(e->jaxis.which, &raw, &pad);
        static const bool inlog = env_text("KVRA_INLOG") != nullptr;
        if (inlog && (e->jaxis.value >= 6001 || e->jaxis.value <= -6001)) {
            printf("[INPUT] capture: action %d kind %d, device %d axis %d = %d (raw slot %d, pad slot %d)\n", a,
                   cap.kind, (int)e->jaxis.which, e->jaxis.axis, e->jaxis.value, raw, pad);
            fflush(stdout);
        }
        if (cap.kind < 0 || !js || e->jaxis.axis >= kSnapAxes) return false;
        const int si = snap_index(raw, pad);
        // An axis without a starting value, as on a device opened in an empty slot after the
        // snapshot, cannot be measured and is skipped.
        if (!cap.axis_read[si][e->jaxis.axis]) return false;
        // Travel is measured from the starting position, not from zero: a pedal resting at -32768
        // binds at -26768. The difference can reach 65535, which needs the int.
        const int m = e->jaxis.value - cap.axis[si][e->jaxis.axis];
        if (m <= 5999 && m >= -5999) return false;
        const int role = c->actions[a].role;
        static const char* const kNames[3] = {"steer", "gas", "brake"};
        static const char* const kWords[3] = {"wheel", "gas", "brake"};
        InputxAxisBinding* b = cap.kind == 0 ? &s->steer : cap.kind == 1 ? &s->gas : &s->brake;
        *b = InputxAxisBinding{};
        b->axis = e->jaxis.axis;
        if (cap.kind == 0) {
            // Uninverted means that left lowers the value. If the move for steer left raises it, m
            // is above 0 and invert is set, so either steering action can define the shared axis.
            b->invert = (role == INPUTX_STEER_LEFT && m > 0) || (role == INPUTX_STEER_RIGHT && m < 0);
        } else {
            // A pedal resting at 32767 and pressed to 20000 gives m = -12767 and direction -1. The
            // learned rest is cleared with it, since it belonged to the previous binding.
            b->direction = m > 0 ? 1 : -1;
            *(cap.kind == 1 ? &s->gas_learn : &s->brake_learn) = InputxPedalLearn{};
        }
        SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(js), b->guid, sizeof b->guid);
        // The counts are filled in before the save, which formats the shape from this same record.
        b->axes = SDL_JoystickNumAxes(js);
        b->buttons = SDL_JoystickNumButtons(js);
        inputx_save_axis(kNames[cap.kind], b, false);
        // With js found, exactly one of raw and pad is valid. SDL may have no name for a
        // controller, hence the fallback word below.
        const char* dev = raw >= 0 ? s->joys[raw].name : SDL_GameControllerName(s->pads[pad].pad);
        printf("[INPUT] %s bound to %s axis %d%s\n", kWords[cap.kind], dev ? dev : "gamepad", b->axis,
               b->direction > 0 ? " (+)" : b->direction < 0 ? " (-)" : "");
        fflush(stdout);
        end_capture();
        return true;
    }
    default: return false;
    }
}

// Works before a controls record is set: the general lines still appear, and the motor line needs
// a record with has_ffb_wheel.
void inputx_page_help(UixTextf textf) {
    textf("Select an action, then press a key/button or move its control.");
    textf("Esc cancels. Wheel left/right share one axis binding.");
    textf("Pedal direction is learned automatically and saved.");
    const InputxControls* c = ctl();
    if (c && c->has_ffb_wheel) textf("Force feedback: the cabinet's wheel motor, on the bound steering wheel.");
}
