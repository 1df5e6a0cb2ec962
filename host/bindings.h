// The multi-source binding model shared by the base, enhanced and older boards: a game
// installs a table of actions, and each action can be bound at once to up to two keys,
// two gamepad inputs and two raw-joystick inputs, kept as "ts_<suffix>" settings keys.
// It also owns the list of open input devices and the capture of a new binding.
// Free of any one board's records: the caller supplies the table and the save callback.
#pragma once
#include <SDL.h>
#include <cstddef>
#include <cstdint>

enum BindingKind {
    BIND_EMPTY = 0,
    BIND_KEY = 1,
    BIND_PAD_BUTTON = 2,
    BIND_PAD_AXIS = 3,
    BIND_JOY_BUTTON = 4,
    BIND_JOY_HAT = 5,
    BIND_JOY_AXIS = 6,
};

struct ActionBinding {
    int32_t kind;
    int32_t index;  // scancode, pad button or axis, joystick button, hat or axis
    int32_t dir;    // axes: +1/-1; hat: direction bit (1 up, 2 right, 4 down, 8 left)
    int32_t rest;   // joystick axis rest value
    int32_t device_ordinal;  // among connected devices with the same GUID, from 0
    char guid[40];
};

// One row of a game's action table (kept by reference).
struct BindingActionDef {
    const char* label;
    const char* suffix;    // settings key "ts_<suffix>"
    const char* keys;      // default SDL scancode names, comma-separated
    const char* pad;       // default pad buttons or +/-axis names, comma-separated; may be null
};

constexpr int kMaxBindingActions = 32;
constexpr int kBindingSlots = 6;  // 0-1 keys, 2-3 pad, 4-5 joystick
constexpr int kInputDeviceSlots = 16;

struct InputDeviceSlot {
    SDL_Joystick* joystick;
    SDL_GameController* controller;
    int32_t instance_id;
    char guid[40];
    int16_t axis_snapshot[16];
    uint8_t button_snapshot[64];
    uint8_t hat_snapshot[4];
};

typedef void (*BindingSaveFn)(const char* key, const char* value);
typedef const char* (*BindingGetFn)(const char* key);

extern const BindingActionDef twin_stick_actions[12];
enum TwinStickAction {
    TS_LEFT_UP, TS_LEFT_DOWN, TS_LEFT_LEFT, TS_LEFT_RIGHT, TS_RIGHT_UP, TS_RIGHT_DOWN,
    TS_RIGHT_LEFT, TS_RIGHT_RIGHT, TS_GUN, TS_MISSILE, TS_VIEW, TS_TANK_STRAFE,
};

// Set-up and devices.
void input_bindings_init(const BindingActionDef* table, int count, BindingSaveFn save);
void input_device_open(int device_index);
void input_device_event(const SDL_Event* event);
int input_device_slot_for(const ActionBinding* binding);
bool input_joystick_has_axis_binding(SDL_Joystick* joystick);

// Settings.
bool input_binding_apply_key(const char* key, const char* value);
void input_bindings_load(BindingGetFn getter);
void input_binding_parse(int action, const char* value);
void input_binding_save(int action);
void input_binding_defaults(int action);
// The value input_binding_save writes ("none" when nothing is bound).
void input_binding_value(int action, char* buffer, size_t size);
const ActionBinding* input_binding_slots(int action);  // six slots, or null

// Per-frame reading.
bool input_binding_down(int action);
double input_binding_axis(int action);
bool input_action_down(int action);
double input_action_axis(int action);
bool input_action_pressed(int action);
double input_axis_pair(int negative_action, int positive_action, bool* out_digital);
void input_set_keyboard_enabled(bool on);
bool input_keyboard_enabled();

// Menu.
int input_binding_count();
const char* input_binding_label(int action);
int input_capture_action();
int input_deadzone();
void input_set_deadzone(int percent);
void input_binding_text(int action, char* buffer, size_t size);
void input_binding_status_text(int action, char* buffer, size_t size);
void input_capture_start(int action, int mode);
bool input_capture_event(const SDL_Event* event);
// Stores a captured binding by the capture rules, ends the capture and saves.
void input_binding_assign(int action, const ActionBinding* binding);
