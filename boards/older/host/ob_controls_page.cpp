// The older family's "Controls" page: the 19 actions of the binding module, the stick
// dead zone, the test switch, the wheel and pedal axes bound by moving them, and a reset.
#include <cstdio>

#include "boards/older/host/ob_input.h"
#include "host/bindings.h"
#include "host/uix_menu.h"

namespace {

// Rows below kObActions are the action numbers themselves, so they go to the binding module
// unchanged. The wheel, gas and brake rows must stay together and in the order of the axis roles,
// because activate computes the role as row - ROW_WHEEL.
enum Row { ROW_DEADZONE = kObActions, ROW_TEST, ROW_WHEEL, ROW_GAS, ROW_BRAKE, ROW_RESET, ROW_COUNT };

int count() { return ROW_COUNT; }
bool adjustable(int row) { return row >= 0 && row < ROW_RESET; }

void axis_text(int role, char* out, size_t size) {
    const ObAxisBinding* b = ob_input_axis(role);
    // The capture test comes first, so an axis that is already bound shows the prompt while it is
    // being rebound.
    if (ob_input.capture == role)
        snprintf(out, size, "%s", role == OB_AXIS_WHEEL ? "turn the wheel RIGHT ..." : "press the pedal ...");
    else if (b->axis < 0)
        snprintf(out, size, "not bound (Enter to bind)");
    else
        snprintf(out, size, "axis %d%s (Enter to rebind, Left clears)", b->axis, b->inverted ? " inverted" : "");
}

void label(int row, char* name, size_t ns, char* value, size_t vs) {
    // Both texts are emptied first, so a row outside the list gives empty strings and not what the
    // caller's buffers held.
    name[0] = value[0] = 0;
    if (row >= 0 && row < kObActions) {
        snprintf(name, ns, "%s", input_binding_label(row));
        input_binding_status_text(row, value, vs);
        return;
    }
    switch (row) {
    case ROW_DEADZONE:
        snprintf(name, ns, "Stick deadzone");
        snprintf(value, vs, "%d%%", input_deadzone());
        break;
    case ROW_TEST:
        snprintf(name, ns, "Test switch");
        snprintf(value, vs, "%s (F2)", ob_input.test_switch ? "ON" : "OFF");
        break;
    case ROW_WHEEL: snprintf(name, ns, "Wheel (turn)"), axis_text(OB_AXIS_WHEEL, value, vs); break;
    case ROW_GAS: snprintf(name, ns, "Gas pedal"), axis_text(OB_AXIS_GAS, value, vs); break;
    case ROW_BRAKE: snprintf(name, ns, "Brake pedal"), axis_text(OB_AXIS_BRAKE, value, vs); break;
    case ROW_RESET:
        snprintf(name, ns, "Reset all controls");
        snprintf(value, vs, "Enter: every row above back to its defaults");
        break;
    default: break;
    }
}

int capture_modal(const SDL_Event* e, void*) { return input_capture_event(e) ? 1 : 0; }

// dir is 0 for Enter, negative for Left and positive for Right. Each kind of row gives them its
// own meaning.
void activate(int row, int dir) {
    if (row >= 0 && row < kObActions) {
        if (dir != 0) {
            // A direction is applied at once: Left clears the action, Right restores its defaults.
            // No modal is needed because no input is awaited.
            input_capture_start(row, dir);
        } else {
            // Enter arms the capture before the modal opens, since capture_modal hands each event
            // it gets to that capture.
            input_capture_start(row, 0);
            uix_begin_modal(capture_modal, nullptr);
        }
        return;
    }
    switch (row) {
    case ROW_DEADZONE: {
        int v = input_deadzone();
        // Left and Right step by 5 and stop at 0 and 50. Enter also adds 5 but wraps: 45 goes to
        // 50, then 50 goes to 0. A value off the grid, such as 48, wraps as well because 53 is
        // above 50.
        v = dir != 0 ? v + 5 * dir : (v + 5 > 50 ? 0 : v + 5);
        input_set_deadzone(v < 0 ? 0 : v > 50 ? 50 : v);
        break;
    }
    case ROW_TEST: ob_input_set_test_switch(!ob_input.test_switch); break;
    case ROW_WHEEL:
    case ROW_GAS:
    case ROW_BRAKE: {
        const int role = row - ROW_WHEEL;
        if (dir == 0) {
            // No modal here: the capture is recorded in ob_input.capture, which axis_text reads to
            // show its prompt.
            ob_input_capture_start(role);
        } else if (dir < 0) {
            // Left sets a pedal to axis -1, which axis_text shows as not bound, but puts the wheel
            // on axis 0, not inverted. Right does nothing on these three rows.
            ObAxisBinding b{};
            b.axis = role == OB_AXIS_WHEEL ? 0 : -1;
            ob_input_axis_set(role, &b);
        }
        break;
    }
    case ROW_RESET:
        if (dir == 0)
            for (int a = 0; a < kObActions; a++) input_capture_start(a, 1);
        break;
    default: break;
    }
}

void help(UixTextf textf) {
    textf("Enter on a row, then press a key or button, push a hat or move a stick (Esc cancels).");
    textf("A key replaces the row's keys, a pad input its pad inputs; a joystick fills one of two joystick slots.");
    textf("Left clears a row, Right puts its defaults back. Two joysticks of the same model are told apart (#2).");
}

// The null stands where the Debug page passes its enabled test; this page has none.
UixPage g_page = {"Controls", 640, 170, 20, count, adjustable, nullptr, label, activate, help};

}  // namespace

UixPage* ob_controls_page() { return &g_page; }
