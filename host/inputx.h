// Cabinet input of the second-generation boards: a game's controls record (its actions,
// steering and pedal ranges, features), the settings it reads, the controller and raw
// joystick slots and the per-frame poll that turns keyboard, pads, wheels, pedals and
// mouse buttons into a button word, a wheel and two pedal values for the board's apply.
// Free of any board's records: the board's glue hands in the record and the hooks.
#pragma once
#include <SDL.h>
#include <cstddef>
#include <cstdint>

#include "host/inputx_controls.h"
#include "host/settings_file.h"

// A raw-joystick axis binding (axis, invert, direction, GUID, shape): the settings file's
// record, so one grammar reads and writes both families' keys.
typedef JoyAxisSpec InputxAxisBinding;

constexpr int INPUTX_SLOTS = 8;

struct InputxPedalLearn {
    bool rest_known;
    int32_t rest;
    int32_t direction;
};

// What the poll reads from outside, as one seam: SDL by default, a test's scripted frames
// otherwise (SDL virtual joysticks still supply the devices).
struct InputxSource {
    const uint8_t* (*keyboard)(int* count);  // SDL_GetKeyboardState
    uint32_t (*mouse_buttons)();             // SDL_GetMouseState's buttons
    bool (*relative_mouse)();                // relative mouse mode on
    void (*update_devices)();                // the joystick state update before reading
    void (*mouse_position)(int* x, int* y);  // window coordinates
    // The mouse as fractions of the gun rectangle; false when the mouse is not usable.
    bool (*mouse_in_gun)(float* x, float* y, bool* inside);
    bool (*focused)();                        // the window has keyboard focus
    void (*set_relative)(bool on);
    // A pointing device read on its own (a raw light gun), once a poll: false when none is
    // selected, else its place as fractions of the picture, whether that is on the picture,
    // its buttons (SDL mouse masks) and its reports since the last read. May be null.
    bool (*raw_gun)(float* x, float* y, bool* on_picture, uint32_t* buttons, uint32_t* events);
};
// Null restores SDL.
void inputx_set_source(const InputxSource* source);
const InputxSource* inputx_source();
// SDL's own source (it knows no picture: the mouse is never over the gun's area).
const InputxSource* inputx_sdl_source();
// SDL's source with the board's pointer mapping onto its picture and its raw guns (either
// may be null); a test's scripted source stays.
void inputx_use_board_pointer(bool (*mouse_in_gun)(float* x, float* y, bool* inside),
                              bool (*raw_gun)(float* x, float* y, bool* on_picture, uint32_t* buttons,
                                              uint32_t* events));

// Board hooks of the steps another module owns (each may be null).
struct InputxHooks {
    void (*load_extra)(const InputxControls* c);  // light gun, trackball, force feedback settings
    void (*aim_step)(uint32_t mouse_buttons);     // light-gun or trackball step of the poll
    void (*event_extra)(const SDL_Event* e);      // trackball motion
    void (*release_extra)();                      // menu open: relative mouse off, forces 0
    void (*device_removed)(SDL_Joystick* js);     // force feedback lets go of it
};
void inputx_set_hooks(const InputxHooks* hooks);

struct InputxPadSlot {
    SDL_GameController* pad;
    int32_t instance_id;  // -1 = empty
};
struct InputxJoySlot {
    SDL_Joystick* joystick;
    int32_t instance_id;  // -1 = empty
    char guid[40];
    char name[96];
};

// The module's state, readable for the Controls page and the force-feedback step.
struct InputxState {
    const InputxControls* controls;
    int32_t key[INPUTX_MAX_ACTIONS];
    int32_t joy_button[INPUTX_MAX_ACTIONS];
    char joy_guid[INPUTX_MAX_ACTIONS][40];
    InputxAxisBinding steer, gas, brake;
    InputxPedalLearn gas_learn, brake_learn;
    int32_t stick_steering;
    bool out_rumble;
    InputxPadSlot pads[INPUTX_SLOTS];
    InputxJoySlot joys[INPUTX_SLOTS];
    int32_t wheel, gas_value, brake_value;
    bool analog_steering, raw_wheel;
    double twin[2];
    bool twin_digital[2];
    bool twin_active;
    bool test_switch;
    bool test_held[INPUTX_MAX_ACTIONS];
    uint16_t suppressed;
    bool snapshot;
    int32_t service_countdown;
    uint32_t polls;
    int32_t fake_k;        // KVRA_FAKESTICKS value, -1 = no virtual sticks
    SDL_Joystick* fake[2];
    uint16_t log_buttons;
    int32_t log_wheel, log_gas, log_brake;
    bool log_started;
    uint32_t last_mouse;
};
InputxState* inputx_state();

// Reads the settings, opens the devices (see the controls record's fields).
int inputx_load(const InputxControls* controls);
// One frame of input; returns apply's result.
int inputx_poll();
// Hot-plug (and the binding table's device events, and the hook's motion).
int inputx_event(const SDL_Event* event);
// Neutral inputs when the menu opens; returns apply's result.
int inputx_release();
// Closes every device.
void inputx_shutdown();

void inputx_save_key(int action, int scancode);
void inputx_scan_gamepads();
void inputx_scan_joysticks();
int inputx_find_joystick(const InputxAxisBinding* binding);
SDL_Joystick* inputx_bound_joystick(const InputxAxisBinding* binding);
// A bound pedal's reading 0..32767; false when there is none.
bool inputx_read_pedal(const InputxAxisBinding* binding, InputxPedalLearn* learn, int* value);
bool inputx_pad_input_bound(SDL_GameController* pad, SDL_GameControllerButtonBind bind, int role);
// The Controls page's service button: 12 frames of the service bit.
void inputx_pulse_service();
// Flips the test switch and logs it ("[INPUT] test switch ON"/"OFF").
void inputx_toggle_test_switch();
// 0..3 as "Linear", "Medium", "Smooth", "Very smooth".
double inputx_stick_exponent(int stick_steering);
