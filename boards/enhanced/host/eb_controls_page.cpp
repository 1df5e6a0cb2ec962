/*
 * Builds the Controls page of the settings menu and carries out what the player does on it. The
 * page has no fixed rows: each callback rebuilds the list from the running game's InputxControls,
 * turns the row number into a kind and an index, and switches on the kind. Labels read the live
 * input, force-feedback, trackball and gun state; activation changes that same state and stores
 * most settings by key straight away. Binding rows start a capture and then open a modal that
 * feeds it events. Without controls the list is empty and the row callbacks do nothing.
 */
#include "boards/enhanced/host/eb_controls_page.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boards/enhanced/eb_input.h"
#include "boards/enhanced/eb_sound.h"
#include "host/bindings.h"
#include "host/display_settings.h"
#include "host/ffb.h"
#include "host/inputx.h"
#include "host/inputx_aim.h"
#include "host/inputx_ffb.h"
#include "host/inputx_page.h"
#include "host/settings_store.h"
#include "platform/env.h"

namespace {

// The order is used by the code: rows() adds everything from R_TB_SENS to R_TB_CURVE in a loop,
// and eb_ctl_page_adjustable tests the range R_FFB to R_AIM_DZ. A new kind must be placed with
// both ranges in mind.
enum RowKind {
    R_TEST, R_SERVICE, R_FFB, R_FFB_DIR, R_FFB_CENTER, R_FFB_ROAD, R_FFB_RESTART, R_FFB_LOG, R_RUMBLE,
    R_TB_SENS, R_TB_DIRECT, R_TB_STEER, R_TB_SMOOTH, R_TB_PAD_X, R_TB_PAD_Y, R_TB_MOUSE_X, R_TB_MOUSE_Y,
    R_TB_SWAP, R_TB_TWIN, R_TB_DZ, R_TB_CURVE, R_GUN_FLASH, R_GUN_BORDER, R_AIM_SPEED, R_AIM_DZ, R_RESET,
    R_STICK, R_ACTION, R_TS, R_TS_DZ,
};

// index is meaningful for R_ACTION and R_TS rows; the other kinds leave it 0.
struct Row {
    RowKind kind;
    int index;  // action or binding-table entry
};

constexpr int kMaxRows = 64;
// Indexed by the trackball smoothing setting, which the page steps within 0 to 3; a further level
// needs a name here and a higher limit there.
const char* const kSmooth[4] = {"off (instant)", "light", "normal", "heavy"};

// Null when no controls are set, so callers check it or rely on a row having been found.
const InputxControls* ctl() { return inputx_state()->controls; }

// Fills out, which must hold kMaxRows entries, and returns how many are valid. A row's number
// depends on the game's features, so it means something only through this list.
int rows(Row* out) {
    const InputxControls* c = ctl();
    int n = 0;
    // Counts past the limit but does not write there; the return value is then cut to kMaxRows, so
    // excess rows are dropped from the end.
    auto add = [&](RowKind k, int i = 0) {
        if (n < kMaxRows) out[n] = Row{k, i};
        n++;
    };
    if (!c) return 0;
    if (c->test_bit) add(R_TEST);
    if (c->service_bit) add(R_SERVICE);
    if (c->has_ffb_wheel) {
        add(R_FFB), add(R_FFB_DIR);
        // Centering and road effects are offered only when the game gives an address to watch for
        // its force feedback.
        if (c->ffb_watch_address) add(R_FFB_CENTER), add(R_FFB_ROAD);
        add(R_FFB_RESTART), add(R_FFB_LOG);
    }
    if (c->has_kick) add(R_FFB), add(R_RUMBLE);
    if (c->has_trackball)
        for (int k = R_TB_SENS; k <= R_TB_CURVE; k++) add((RowKind)k);
    if (c->has_light_gun) add(R_GUN_FLASH), add(R_GUN_BORDER), add(R_AIM_SPEED), add(R_AIM_DZ), add(R_RUMBLE);
    add(R_RESET);
    add(R_STICK);
    for (int a = 0; a < c->count && a < INPUTX_MAX_ACTIONS; a++) add(R_ACTION, a);
    if (c->ts_actions) {
        for (int e = 0; e < c->ts_count; e++) add(R_TS, e);
        add(R_TS_DZ);
    }
    return n < kMaxRows ? n : kMaxRows;
}

// Turns a page row into its kind and index. A row outside the list, which includes every row when
// there are no controls, returns false and leaves r alone.
bool row_at(int row, Row* r) {
    Row all[kMaxRows];
    const int n = rows(all);
    if (row < 0 || row >= n) return false;
    *r = all[row];
    return true;
}

const char* on_off(bool on) { return on ? "ON" : "OFF"; }

// One step of a number setting: Left/Right by step within lo..hi, Enter by step wrapping
// to wrap_to once past hi (or past wrap_above when given).
int step_value(int v, int dir, int step, int lo, int hi, int wrap_to, int wrap_above) {
    // Left and Right stop at the ends: 95 plus a step of 10 in 0..100 gives 100, not 105.
    if (dir != 0) {
        v += dir * step;
        return v < lo ? lo : v > hi ? hi : v;
    }
    // Enter moves up and wraps: with force feedback at 100, the next value 110 is past hi and
    // gives wrap_to, here 0. A value already above wrap_above wraps without being stepped.
    if (v > wrap_above) return wrap_to;
    v += step;
    return v > hi ? wrap_to : v;
}

void save_int(const char* key, int v) { cfgx_set_int(key, v); }
void save_bool(const char* key, bool v) { cfgx_set_int(key, v ? 1 : 0); }

// Puts keys, pad buttons, axes and the two-stick bindings back, and leaves the sliders and
// switches of the page as they are. It uses the controls unchecked, which holds because the reset
// row exists only when they are set.
void reset_defaults() {
    InputxState* s = inputx_state();
    const InputxControls* c = ctl();
    inputx_reset_keys();
    char key[80];
    for (int a = 0; a < c->count && a < INPUTX_MAX_ACTIONS; a++) {
        // An action without a pad button is already at its default, so its settings are not
        // written again.
        if (s->joy_button[a] < 0) continue;
        s->joy_button[a] = -1;
        s->joy_guid[a][0] = 0;
        snprintf(key, sizeof key, "joy_button_%s", c->actions[a].name);
        // Empty strings replace the saved button and device id, to match the -1 and the empty guid
        // in memory.
        cfgx_set(key, "");
        snprintf(key, sizeof key, "joy_button_%s_guid", c->actions[a].name);
        cfgx_set(key, "");
    }
    InputxAxisBinding& st = s->steer;
    // Axis 0 without a device, inversion or direction is the steering default, so only a changed
    // binding is reset and saved.
    if (st.guid[0] || st.invert || st.direction || st.axis != 0) {
        st = InputxAxisBinding{};
        inputx_save_axis("steer", &st, true);
    }
    InputxAxisBinding* pedals[2] = {&s->gas, &s->brake};
    const char* names[2] = {"gas", "brake"};
    for (int i = 0; i < 2; i++) {
        InputxAxisBinding& b = *pedals[i];
        // Pedals differ from steering: their default is no axis at all, -1, so axis 0 counts as a
        // changed binding here.
        if (b.axis >= 0 || b.guid[0] || b.invert || b.direction) {
            b = InputxAxisBinding{};
            // A fresh record is the steering default, so the pedal's -1 has to be set afterwards
            // and before the save.
            b.axis = -1;
            inputx_save_axis(names[i], &b, true);
        }
    }
    // Pedal learning is dropped in every case, even when the binding itself was already the
    // default.
    s->gas_learn = InputxPedalLearn{};
    s->brake_learn = InputxPedalLearn{};
    if (c->ts_actions)
        for (int e = 0; e < c->ts_count; e++) input_capture_start(e, 1);
}

// Modal handler for action rows: hands each event to the running capture and passes its answer
// back as 1 or 0.
int modal_capture(const SDL_Event* e, void*) { return eb_ctl_capture_event(e) ? 1 : 0; }
int modal_ts(const SDL_Event* e, void*) { return eb_ctl_capture_hook(e) ? 1 : 0; }

// Filled by position, so the callbacks must stay in the order of UixPage's members.
UixPage g_page = {"Controls",          520, 170, 22, eb_ctl_page_count, eb_ctl_page_adjustable, nullptr,
                  eb_ctl_page_label, eb_ctl_page_activate, eb_ctl_page_help};

}  // namespace

UixPage* eb_ctl_page() { return &g_page; }
int eb_ctl_page_count() {
    Row all[kMaxRows];
    return rows(all);
}
int eb_ctl_capturing() { return inputx_capturing(); }
void eb_ctl_cfg_set(const char* key, const char* value) { cfgx_set(key, value); }

// Says whether Left and Right act on a row. Test, service, reset and action rows answer to Enter
// only.
bool eb_ctl_page_adjustable(int row) {
    Row r;
    if (!row_at(row, &r)) return false;
    return (r.kind >= R_FFB && r.kind <= R_AIM_DZ) || r.kind == R_STICK || r.kind == R_TS || r.kind == R_TS_DZ;
}

void eb_ctl_page_label(int row, char* name, size_t ns, char* value, size_t vs) {
    // Both texts are emptied first, so an unknown row shows blank and not what the caller's
    // buffers held before.
    name[0] = value[0] = 0;
    Row r;
    if (!row_at(row, &r)) return;
    const InputxState* s = inputx_state();
    const InputxFfbState* f = inputx_ffb_state();
    const InputxTrackballState* tb = inputx_trackball();
    const InputxGunState* gun = inputx_gun();
    // Writes name and value together; a null format leaves the value empty, as the reset row
    // needs.
    auto put = [&](const char* n, const char* fmt, auto... args) {
        snprintf(name, ns, "%s", n);
        if (fmt) snprintf(value, vs, fmt, args...);
    };
    switch (r.kind) {
    case R_TEST: put("Test mode", "%s", on_off(s->test_switch)); break;
    case R_SERVICE: put("Service button", "%s", "press"); break;
    case R_FFB:
        if (f->strength == 0)
            put("Force feedback", "%s", "OFF");
        else
            put("Force feedback", "%d%%%s", f->strength, inputx_ffb_select() ? "" : " (no FFB wheel bound)");
        break;
    case R_FFB_DIR: put("FFB direction", "%s", f->invert ? "reversed" : "normal"); break;
    case R_FFB_CENTER: put("FFB centering", "%d%%", f->centering); break;
    case R_FFB_ROAD: put("FFB road effects", "%d%%", f->road); break;
    case R_FFB_RESTART:
        put("FFB keep-alive restart", "%s", ffb_restart() ? "ON (every second)" : "OFF (only when stopped)");
        break;
    case R_FFB_LOG: put("FFB log", "%s", ffb_log() ? "ON (once a second, to the log)" : "OFF"); break;
    case R_RUMBLE: put("Pad rumble on recoil", "%s", on_off(s->out_rumble)); break;
    case R_TB_SENS: put("Trackball / mouse sensitivity", "%d%%", tb->sens); break;
    case R_TB_DIRECT: put("Trackball orientation", "%s", tb->direct ? "direct" : "natural (the cabinet's)"); break;
    case R_TB_STEER: put("Keys / pad steering", "%d%%", tb->steer); break;
    case R_TB_SMOOTH: put("Keys / pad smoothing", "%s", kSmooth[tb->smooth]); break;
    case R_TB_PAD_X: put("Pad / keys: invert left / right", "%s", on_off(tb->pad_inv_x)); break;
    case R_TB_PAD_Y: put("Pad / keys: invert forward / back", "%s", on_off(tb->pad_inv_y)); break;
    case R_TB_MOUSE_X: put("Mouse / trackball: invert left / right", "%s", on_off(tb->mouse_inv_x)); break;
    case R_TB_MOUSE_Y: put("Mouse / trackball: invert forward / back", "%s", on_off(tb->mouse_inv_y)); break;
    case R_TB_SWAP:
        put(tb->twin ? "Swap sticks (run <-> steer)" : "Swap stick axes (X <-> Y)", "%s", on_off(tb->swap));
        break;
    case R_TB_TWIN:
        put("Pad stick layout", "%s", tb->twin ? "twin: left Y runs, right X steers" : "left stick runs and steers");
        break;
    case R_TB_DZ: put("Pad stick deadzone", "%d%%", tb->stick_deadzone); break;
    // The curve is held in tenths: 10 is linear and 18 is shown as 1.8.
    case R_TB_CURVE:
        if (tb->stick_curve == 10)
            put("Pad steering curve", "%s", "linear");
        else
            put("Pad steering curve", "%d.%d (finer near centre)", tb->stick_curve / 10, tb->stick_curve % 10);
        break;
    case R_GUN_FLASH: put("Gun shot flash", "%s", gun->gun_flash ? "ON (as the arcade)" : "OFF (no white flash)"); break;
    case R_GUN_BORDER: {
        const int b = cfgx_display()->gun_border;
        if (b == 0)
            put("Gun border", "%s", "OFF");
        else
            put("Gun border", "%d%%", b);
        break;
    }
    case R_AIM_SPEED: put("Pad / keys aim speed", "%d%%", gun->aim_speed); break;
    case R_AIM_DZ: put("Pad aim deadzone", "%d%%", gun->aim_deadzone); break;
    case R_RESET: put("Reset to defaults (keys, buttons, axes)", nullptr); break;
    case R_STICK: put("Stick steering", "%s", inputx_stick_name(s->stick_steering)); break;
    case R_ACTION:
        snprintf(name, ns, "%s", ctl()->actions[r.index].label);
        inputx_action_text(r.index, value, vs);
        break;
    case R_TS:
        snprintf(name, ns, "%s", input_binding_label(r.index));
        input_binding_status_text(r.index, value, vs);
        break;
    case R_TS_DZ: put("Stick deadzone", "%d%%", input_deadzone()); break;
    }
}

// dir is 0 for Enter, negative for Left and positive for Right. Most rows change the live state
// first and then save it under a key, so the change works at once and is kept.
void eb_ctl_page_activate(int row, int dir) {
    Row r;
    if (!row_at(row, &r)) return;
    // Stops Left and Right from setting off rows that only Enter should trigger, such as the
    // reset.
    if (dir != 0 && !eb_ctl_page_adjustable(row)) return;
    InputxState* s = inputx_state();
    InputxFfbState* f = inputx_ffb_state();
    InputxTrackballState* tb = inputx_trackball();
    InputxGunState* gun = inputx_gun();
    // Ignores the direction: Left, Right and Enter all flip the switch.
    auto toggle = [](bool* v, const char* key) {
        *v = !*v;
        save_bool(key, *v);
    };
    switch (r.kind) {
    case R_TEST:
        inputx_toggle_test_switch();
        // The page closes so that the game is back in front when the switch takes effect.
        uix_set_open(false);
        break;
    case R_SERVICE:
        inputx_pulse_service();
        uix_set_open(false);
        break;
    case R_FFB:
        f->strength = step_value(f->strength, dir, 10, 0, 100, 0, 100);
        save_int("ffb_strength", f->strength);
        break;
    case R_FFB_DIR: toggle(&f->invert, "ffb_invert"); break;
    case R_FFB_CENTER:
        f->centering = step_value(f->centering, dir, 10, 0, 200, 0, 200);
        save_int("ffb_centering", f->centering);
        break;
    case R_FFB_ROAD:
        f->road = step_value(f->road, dir, 10, 0, 200, 0, 200);
        save_int("ffb_road", f->road);
        break;
    case R_FFB_RESTART:
        ffb_set_restart(!ffb_restart());
        // Saves the value read back after the set, so the stored setting matches what the force
        // feedback reports.
        save_bool("ffb_restart", ffb_restart());
        break;
    case R_FFB_LOG:
        ffb_set_log(!ffb_log());
        save_bool("ffb_log", ffb_log());
        printf("[FFB] log %s\n", on_off(ffb_log()));
        fflush(stdout);
        break;
    case R_RUMBLE: toggle(&s->out_rumble, "out_rumble"); break;
    case R_TB_SENS:
        // Steps of 25 from 25 to 400: Enter on 375 gives 400, and Enter on 400 goes back to 25.
        // Zero is left out, so the ball cannot be switched off here.
        tb->sens = step_value(tb->sens, dir, 25, 25, 400, 25, 399);
        save_int("tb_sens", tb->sens);
        break;
    case R_TB_DIRECT:
        toggle(&tb->direct, "tb_direct");
        // The trackball code behind the sound interface must be told as well; the flag and the
        // saved key alone do not reach it.
        eb_snd_trackball_set_direct(tb->direct ? 1 : 0);
        break;
    case R_TB_STEER:
        tb->steer = step_value(tb->steer, dir, 10, 10, 100, 10, 99);
        save_int("tb_steer", tb->steer);
        break;
    case R_TB_SMOOTH:
        tb->smooth = step_value(tb->smooth, dir, 1, 0, 3, 0, 3);
        save_int("tb_smooth", tb->smooth);
        break;
    case R_TB_PAD_X: toggle(&tb->pad_inv_x, "tb_pad_invert_x"); break;
    case R_TB_PAD_Y: toggle(&tb->pad_inv_y, "tb_pad_invert_y"); break;
    case R_TB_MOUSE_X: toggle(&tb->mouse_inv_x, "tb_mouse_invert_x"); break;
    case R_TB_MOUSE_Y: toggle(&tb->mouse_inv_y, "tb_mouse_invert_y"); break;
    case R_TB_SWAP: toggle(&tb->swap, "tb_swap_stick"); break;
    case R_TB_TWIN: toggle(&tb->twin, "tb_twin_stick"); break;
    case R_TB_DZ:
        tb->stick_deadzone = step_value(tb->stick_deadzone, dir, 2, 0, 40, 0, 39);
        save_int("tb_stick_deadzone", tb->stick_deadzone);
        break;
    case R_TB_CURVE:
        // From 1.0 to 3.0 in steps of 0.2, as the value is in tenths.
        tb->stick_curve = step_value(tb->stick_curve, dir, 2, 10, 30, 10, 29);
        save_int("tb_stick_curve", tb->stick_curve);
        break;
    case R_GUN_FLASH:
        toggle(&gun->gun_flash, "gun_flash");
        // Passes the new value on at once, since toggle only changes the flag and saves it.
        eb_input_gun_flash_changed(gun->gun_flash);
        break;
    case R_GUN_BORDER:
        // The border setting can only be cycled forward, so Left is made of six forward steps.
        // That equals one step back only in a cycle of seven settings; the 6 must follow its
        // length.
        for (int i = 0; i < (dir < 0 ? 6 : 1); i++) cfgx_cycle_gun_border();
        break;
    case R_AIM_SPEED:
        gun->aim_speed = step_value(gun->aim_speed, dir, 25, 25, 300, 25, 299);
        save_int("aim_speed", gun->aim_speed);
        break;
    case R_AIM_DZ:
        gun->aim_deadzone = step_value(gun->aim_deadzone, dir, 2, 0, 40, 0, 40);
        save_int("aim_deadzone", gun->aim_deadzone);
        break;
    case R_RESET: reset_defaults(); break;
    case R_STICK: inputx_stick_step(dir); break;
    case R_ACTION:
        // The capture is started before the modal opens, so it is ready for the first event the
        // modal passes on.
        eb_ctl_capture_start(r.index);
        uix_begin_modal(modal_capture, nullptr);
        break;
    case R_TS:
        // Left and Right are complete with this one call and wait for no input. Enter starts a
        // capture with 0 and needs the modal to feed it events.
        if (dir < 0 || dir > 0) {
            input_capture_start(r.index, dir);
        } else {
            input_capture_start(r.index, 0);
            uix_begin_modal(modal_ts, nullptr);
        }
        break;
    case R_TS_DZ: {
        int v = input_deadzone();
        // Enter wraps, so 50 goes to 0. Left and Right may leave the range here and are clamped on
        // the next line: 2 minus 5 is -3 and becomes 0.
        v = dir != 0 ? v + 5 * dir : (v + 5 > 50 ? 0 : v + 5);
        input_set_deadzone(v < 0 ? 0 : v > 50 ? 50 : v);
        break;
    }
    }
}

void eb_ctl_capture_start(int action) { inputx_capture_start(action); }

bool eb_ctl_capture_event(const SDL_Event* e) { return inputx_capture_event(e); }

// A null event counts as handled and returns true without reaching the capture.
bool eb_ctl_capture_hook(const SDL_Event* e) { return !e || input_capture_event(e); }

// The shared help comes first and is shown even without controls; the lines after it depend on the
// game's features.
void eb_ctl_page_help(UixTextf textf) {
    const InputxControls* c = ctl();
    inputx_page_help(textf);
    if (!c) return;
    if (c->has_kick) textf("Force feedback: the cannon's kick in the handle, on the bound wheel (and pad rumble).");
    if (c->ts_actions)
        textf("Two sticks (the rows at the bottom): both forward / back drive, one against the other turns. Two "
              "joysticks of one model are told apart (#2).");
    if (c->has_trackball)
        textf("Trackball: the mouse (a USB trackball is a mouse) is captured while playing. Keys: arrows / WASD. Pad: "
              "left stick (or D-pad; twin-stick: left Y runs, right X steers), RT rolls forward, LT back.");
    // Printed through "%s" so that a percent sign in the game's own text is not taken as a format.
    if (c->help1) textf("%s", c->help1);
    if (c->help2) textf("%s", c->help2);
}
