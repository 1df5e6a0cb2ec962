/*
 * Turns the loaded control table into a list of menu rows and lets the menu draw and change them.
 * Nothing is stored per row: the text, adjust and adjustable functions each pass the row number
 * through row_kind, and the count function adds up the same groups, so these two must agree.
 * Changes go straight to the input, gun or display module, and the numeric ones set here are also
 * written to the settings store. An action row hands the following events to a modal capture. The
 * state kept here is the small view record behind the device row.
 */
#include "boards/mips/host/mb_controls_page.h"

#include <cstdio>

#include "boards/mips/host/mb_input.h"
#include "host/display_settings.h"
#include "host/inputx.h"
#include "host/inputx_aim.h"
#include "host/inputx_page.h"
#include "host/settings_store.h"
#include "platform/clock.h"

namespace {

// R_FLASH to R_MAP must stay consecutive and in screen order: row_kind computes them by adding the
// row to R_FLASH, and mb_controls_adjustable tests them as a range.
enum RowKind { R_TEST, R_SERVICE, R_FLASH, R_BORDER, R_AIM_SPEED, R_MOUSE_SPEED, R_DEADZONE, R_DEVICE, R_MAP,
               R_RESET, R_STICK, R_ACTION, R_NONE };

// Indexed by the gun map mode, which R_MAP keeps in 0..2.
const char* const kMapNames[3] = {"whole desktop (as the system pointer)", "this window's monitor", "this window"};

const InputxControls* ctl() { return inputx_state()->controls; }

// Rows in order: test and service (when the table has their bits), seven gun rows (aim
// flag), reset, stick steering, the actions.
RowKind row_kind(int row, int* action) {
    // Each group that is present takes its rows off the number before the next group looks at it.
    // With both switches and a gun, row 5 becomes 4, then 3, and R_FLASH + 3 is R_MOUSE_SPEED.
    const InputxControls* c = ctl();
    *action = -1;
    if (!c || row < 0) return R_NONE;
    // The decrement happens only when the bit exists, so an absent switch does not shift the rows
    // below it.
    if (c->test_bit && row-- == 0) return R_TEST;
    if (c->service_bit && row-- == 0) return R_SERVICE;
    if (c->has_light_gun) {
        if (row < 7) return (RowKind)(R_FLASH + row);
        row -= 7;
    }
    if (row == 0) return R_RESET;
    if (row == 1) return R_STICK;
    row -= 2;
    const int n = c->count < INPUTX_MAX_ACTIONS ? c->count : INPUTX_MAX_ACTIONS;
    if (row >= n) return R_NONE;
    *action = row;
    return R_ACTION;
}

// The device list is read again at most every 3 s while the page shows it.
struct DeviceView {
    // The scan time limits enumeration; the last shown index and event count let device_text tell
    // whether the device has moved between two drawings.
    uint64_t scanned_ns;
    bool scanned;
    int shown_index = -1;
    uint32_t shown_events;
};
DeviceView g_view;

void rescan() {
    const MbRawGunOps* raw = mb_input_raw_guns();
    if (!raw || !raw->enumerate) return;
    const uint64_t now = clock_now_ns();
    // The flag makes the first call scan whatever the clock says.
    if (g_view.scanned && now - g_view.scanned_ns < 3000000000ull) return;
    g_view.scanned = true;
    g_view.scanned_ns = now;
    raw->enumerate();
}

const char* raw_status() {
    const MbRawGunOps* raw = mb_input_raw_guns();
    const char* s = raw && raw->status ? raw->status() : nullptr;
    return s ? s : "";
}

void device_text(char* value, size_t vs) {
    rescan();
    const MbRawGunOps* raw = mb_input_raw_guns();
    const int n = mb_input_gun_count(), i = mb_input_gun_selected();
    if (i >= 0 && i < n) {
        const uint32_t ev = raw->events ? raw->events(i) : 0;
        // Movement is a changed event count since the last drawing of the same device. A device
        // just switched to has no earlier count to compare, so it cannot show as moving at once.
        const bool moving = g_view.shown_index == i && ev != g_view.shown_events;
        g_view.shown_index = i;
        g_view.shown_events = ev;
        const bool unreadable = raw->readable && !raw->readable(i);
        const char* name = raw->name ? raw->name(i) : "";
        snprintf(value, vs, "%d of %d: %s%s%s", i + 1, n, name ? name : "", unreadable ? " (cannot read it)" : "",
                 moving ? "  <- moving" : "");
        return;
    }
    if (n > 0) {
        snprintf(value, vs, "System pointer (every mouse and gun) -- %d found, Left/Right picks one", n);
        return;
    }
    snprintf(value, vs, "System pointer%s",
             raw_status()[0] ? " (no device can be read: see below)" : " (no pointing device found)");
}

// Next or previous device; past either end the system pointer.
void device_step(int dir) {
    const MbRawGunOps* raw = mb_input_raw_guns();
    const int n = mb_input_gun_count();
    if (!raw || !raw->select || n <= 0) return;
    // The cycle has n + 1 places, -1 being the system pointer. With two devices, Right goes 0, 1,
    // -1, 0; Left from -1 gives -2, which wraps to 1.
    int i = mb_input_gun_selected() + (dir < 0 ? -1 : 1);
    if (i < -1) i = n - 1;
    if (i >= n) i = -1;
    char number[16] = "";
    // The selector takes the position as text counted from 1.
    if (i >= 0) snprintf(number, sizeof number, "%d", i + 1);
    const int got = raw->select(number);
    // The device's id is saved rather than its list position, taken from the index that the
    // selection really returned.
    const char* id = got >= 0 && raw->id ? raw->id(got) : "";
    cfgx_set("gun_device", id ? id : "");
    const char* name = got >= 0 && raw->name ? raw->name(got) : nullptr;
    printf("[INPUT] gun device: %s\n", name ? name : "system pointer");
    fflush(stdout);
}

int modal_capture(const SDL_Event* e, void*) { return mb_controls_capture_event(e) ? 1 : 0; }

// Arrows stop at the limits, while Enter (dir 0) wraps from the top to the bottom. Aim speed 280
// plus an Enter step of 50 is cut to 300; the next Enter gives 50.
int step_number(int v, int dir, int arrow_step, int enter_step, int lo, int hi) {
    if (dir != 0) v += dir * arrow_step;
    else v = v >= hi ? lo : v + enter_step;
    return v < lo ? lo : v > hi ? hi : v;
}

}  // namespace

// Must count the groups exactly as row_kind walks them: both switches, a gun and 8 actions make 1
// + 1 + 7 + 2 + 8 = 19 rows.
int mb_controls_count() {
    const InputxControls* c = ctl();
    if (!c) return 0;
    const int n = c->count < INPUTX_MAX_ACTIONS ? c->count : INPUTX_MAX_ACTIONS;
    return (c->test_bit ? 1 : 0) + (c->service_bit ? 1 : 0) + (c->has_light_gun ? 7 : 0) + 2 + n;
}

// The remaining rows answer Enter alone; mb_controls_item_adjust uses this to ignore arrows on
// them.
bool mb_controls_adjustable(int item) {
    int a;
    const RowKind k = row_kind(item, &a);
    return (k >= R_FLASH && k <= R_MAP) || k == R_STICK;
}

// Both texts are emptied first, so a row without a value, or a number past the end, leaves valid
// empty strings.
void mb_controls_item_text(int item, char* name, size_t ns, char* value, size_t vs) {
    if (ns) name[0] = 0;
    if (vs) value[0] = 0;
    if (!ns || !vs) return;
    int a;
    const RowKind k = row_kind(item, &a);
    const InputxState* s = inputx_state();
    const InputxGunState* gun = inputx_gun();
    auto label = [&](const char* text) { snprintf(name, ns, "%s", text); };
    switch (k) {
    case R_TEST:
        label("Test mode");
        snprintf(value, vs, "%s", s->test_switch ? "ON" : "OFF");
        break;
    case R_SERVICE:
        label("Service button");
        snprintf(value, vs, "press");
        break;
    case R_FLASH: {
        label("Gun shot flash");
        const int pct = mb_gun_flash_get();
        if (pct >= 100) snprintf(value, vs, "100%% (as the arcade)");
        else if (pct <= 0) snprintf(value, vs, "OFF (no white flash)");
        else snprintf(value, vs, "%d%%", pct);
        break;
    }
    case R_BORDER: {
        label("Gun border");
        const int b = cfgx_display()->gun_border;
        if (b == 0) snprintf(value, vs, "OFF");
        else snprintf(value, vs, "%d%%", b);
        break;
    }
    case R_AIM_SPEED:
        label("Aim speed");
        snprintf(value, vs, "%d%% (stick / keys)", gun->aim_speed);
        break;
    case R_MOUSE_SPEED:
        label("Mouse speed");
        if (gun->mouse_speed == 100) snprintf(value, vs, "Direct (crosshair under the pointer)");
        else snprintf(value, vs, "%d%% (crosshair moves %d%% as far)", gun->mouse_speed, gun->mouse_speed);
        break;
    case R_DEADZONE:
        label("Pad aim deadzone");
        snprintf(value, vs, "%d%%", gun->aim_deadzone);
        break;
    case R_DEVICE:
        label("Gun device");
        device_text(value, vs);
        break;
    case R_MAP:
        label("Gun mapping");
        snprintf(value, vs, "%s%s", kMapNames[mb_input_gun_map_mode()],
                 mb_input_gun_selected() < 0 ? "  (with a gun device)" : "");
        break;
    case R_RESET: label("Reset keyboard defaults"); break;
    case R_STICK:
        label("Stick steering");
        snprintf(value, vs, "%s", inputx_stick_name(s->stick_steering));
        break;
    case R_ACTION:
        label(ctl()->actions[a].label);
        inputx_action_text(a, value, vs);
        break;
    case R_NONE: break;
    }
}

// A direction of 0 is Enter, negative is Left and positive is Right. Cycling rows treat Enter like
// Right.
void mb_controls_item_adjust(int item, int dir) {
    int a;
    const RowKind k = row_kind(item, &a);
    if (dir != 0 && !mb_controls_adjustable(item)) return;
    InputxGunState* gun = inputx_gun();
    switch (k) {
    case R_TEST: inputx_toggle_test_switch(); break;
    case R_SERVICE: inputx_pulse_service(); break;
    case R_FLASH: mb_gun_flash_cycle(dir < 0 ? -1 : 1); break;
    case R_BORDER:
        // The border is only ever cycled forwards here, so Left takes six forward steps, which is
        // one step back on a cycle of seven values.
        for (int i = 0; i < (dir < 0 ? 6 : 1); i++) cfgx_cycle_gun_border();
        break;
    case R_AIM_SPEED:
        gun->aim_speed = step_number(gun->aim_speed, dir, 10, 50, 50, 300);
        cfgx_set_int("aim_speed", gun->aim_speed);
        break;
    case R_MOUSE_SPEED: mb_mouse_speed_cycle(dir < 0 ? -1 : 1); break;
    case R_DEADZONE:
        gun->aim_deadzone = step_number(gun->aim_deadzone, dir, 2, 2, 0, 40);
        cfgx_set_int("aim_deadzone", gun->aim_deadzone);
        break;
    case R_DEVICE: device_step(dir); break;
    // Adding 2 modulo 3 steps back without a negative number: mode 0 goes to 2.
    case R_MAP: mb_input_set_gun_map_mode((mb_input_gun_map_mode() + (dir < 0 ? 2 : 1)) % 3); break;
    case R_RESET: inputx_reset_keys(); break;
    case R_STICK: inputx_stick_step(dir); break;
    case R_ACTION:
        // The capture is begun before its handler takes the modal slot, so the first event
        // delivered already finds an action waiting.
        inputx_capture_start(a);
        uix_begin_modal(modal_capture, nullptr);
        break;
    case R_NONE: break;
    }
}

bool mb_controls_capture_event(const SDL_Event* e) { return inputx_capture_event(e); }

void mb_controls_help(UixTextf textf) {
    const InputxControls* c = ctl();
    inputx_page_help(textf);
    if (!c) return;
    if (c->has_light_gun) {
        // A status text from the raw device layer takes the place of the general hint.
        if (raw_status()[0])
            textf("Gun device: %s", raw_status());
        else
            textf("Gun device: read one gun on its own (two copies of the game, one gun each: Online > Second player "
                  "on this computer).");
    }
    if (c->help1) textf("%s", c->help1);
    if (c->help2) textf("%s", c->help2);
}

const UixPage kMbControlsPage = {"Controls", 520, 170, 22, mb_controls_count, mb_controls_adjustable, nullptr,
                                 mb_controls_item_text, mb_controls_item_adjust, mb_controls_help};
