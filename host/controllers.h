// The host's game controllers and raw joysticks, and the per-frame cabinet input model:
// keyboard, pads, wheels and pedals into the switch word and the steering, gas and brake
// channels (or the four stick channels of a twin-stick cabinet) of CabinetInputs.
#pragma once
#include <SDL.h>
#include <cstdint>

struct ControllerSlot {
    SDL_GameController* pad;  // null when the slot holds no game controller
    SDL_Joystick* joystick;   // raw joystick, null when none; in use when either is set
    int32_t instance_id;
    int32_t rest;             // steering axis value when first seen
    uint8_t rest_known;
    uint8_t steers;           // this raw joystick has been recognised as the wheel
};
constexpr int kControllerSlots = 16;
const ControllerSlot* host_controller_slot(int index);

void host_open_controllers();
void host_controller_removed(int32_t instance_id);
bool host_steer_input(int* out, bool raw_only);
bool host_pedal_input(int which, int* out);  // which: 1 gas, 0 brake
double host_joy_pedal(int which);
bool host_action_down(int action);

// The host frame's calls: every SDL event (device added and removed), and the input step
// once per frame (it does nothing while paused, in the menu or during a replay).
void controls_event(const SDL_Event* event);
void controls_frame();
// The force-feedback step: every frame, also while paused or in the menu.
void controls_ffb_frame();
// The FFB-wheel-bound flag of the last force-feedback step.
int host_ffb_wheel_bound();
// The chat box holds the keyboard: key bindings do not count meanwhile.
void controls_set_chat_open(bool open);

// Cabinet switches driven from the menu and the debug launches.
int host_test_switch();
void host_pulse_service();
