// The lkv cabinet's controls on the PC: its 19 actions through the shared binding module,
// a wheel and two pedals on plain joysticks (bound by moving them), the F2 test switch,
// the virtual test pad and the input log; once per host frame the cabinet record for the
// I/O MCU. The host hooks of the older family. Main thread only.
#pragma once
#include <SDL.h>

#include "boards/older/drixo_mcu.h"
#include "boards/older/ob_controls.h"

struct HostxConfig;
struct BindingActionDef;

constexpr int kObActions = 19;
extern const BindingActionDef ob_actions[kObActions];
enum ObAction {
    OB_ACT_TANK_FORWARD = 8,
    OB_ACT_TANK_STRAFE = 12,
    OB_ACT_GUN = 13,
    OB_ACT_MISSILE,
    OB_ACT_VIEW,
    OB_ACT_COIN,
    OB_ACT_START,
    OB_ACT_SERVICE,
};

constexpr int kObWheelSlots = 8;
constexpr int kObCaptureAxes = 32;
enum ObAxisRole { OB_AXIS_WHEEL, OB_AXIS_GAS, OB_AXIS_BRAKE, OB_AXIS_ROLES };

struct ObWheelJoystick {
    SDL_Joystick* joystick;  // null: free
    SDL_JoystickID instance_id;
    ObWheelSlot slot;
};

struct ObInputState {
    ObLeverState levers;
    ObAxisBinding axis[OB_AXIS_ROLES];  // "joy_turn", "joy_gas", "joy_brake"
    bool axis_loaded;
    ObWheelJoystick wheels[kObWheelSlots];
    int16_t rest[kObWheelSlots][kObCaptureAxes];
    int capture = -1;  // none, else ObAxisRole
    bool test_switch;
    bool f2_down;
    bool inlog, inlog_read, logged;
    ObCabinetInput last_logged;
    SDL_Joystick* fakepad;
    uint32_t fakepad_polls;
};
extern ObInputState ob_input;

// Host hooks.
void ob_input_attach();                       // load_controls
void ob_input_device_event(const void* event);  // on_event (an SDL_Event)
void ob_input_poll();                         // poll_inputs
void ob_input_idle();                         // on_menu_open
void ob_input_set_test_switch(bool on);
// The older family's input and menu roles in the shared host (controls, events, poll,
// menu-open record, the Controls and Debug pages).
void ob_input_roles(HostxConfig* config);

// Wheel and pedal binding by moving them (the Controls page's rows).
void ob_input_capture_start(int role);
// One scan of the wheel slots while a capture runs; true when it bound an axis.
bool ob_input_capture_scan();
// The binding of a role (the settings are read first when no poll has read them yet).
const ObAxisBinding* ob_input_axis(int role);
// Sets and saves a binding ("%d,%d,%d,%d,%s").
void ob_input_axis_set(int role, const ObAxisBinding* b);
// Closes every joystick of the wheel table and the virtual pad; forgets the state (tests).
void ob_input_shutdown();

// The "Controls" page.
struct UixPage;
UixPage* ob_controls_page();
