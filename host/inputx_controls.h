// A game's cabinet controls record for the shared input (host/inputx): its actions, the
// steering and pedal ranges and its features. Plain data without SDL, so a game module
// can hold its record; scancodes and pad buttons carry SDL's numbers.
#pragma once
#include <cstdint>

struct BindingActionDef;

enum InputxRole {
    INPUTX_BUTTON = 0,
    INPUTX_STEER_LEFT = 1,
    INPUTX_STEER_RIGHT = 2,
    INPUTX_GAS = 3,
    INPUTX_BRAKE = 4,
};

struct InputxAction {
    const char* label;
    const char* name;  // settings keys "key_%s", "joy_button_%s", "joy_button_%s_guid", "joy_%s"
    int32_t key;       // default SDL scancode
    int32_t alt_key;   // fixed second scancode, 0 = none
    int32_t mask;      // cabinet bits while pressed (low 16)
    int32_t role;      // InputxRole
    uint32_t pad_buttons;   // bit k = game-controller button k
    int32_t mouse_buttons;  // SDL mouse-button mask (1 left, 2 middle, 4 right)
};

typedef int (*InputxApplyFn)(uint16_t buttons, int wheel, int gas, int brake);

// What differs between the boards' light guns; a record without one gets the enhanced
// board's (host/inputx_aim.h).
struct InputxGunConfig {
    int32_t aim_speed_default, aim_speed_min, aim_speed_max;  // "aim_speed" (pads and keys)
    // Reads "mouse_speed" (50..400, default 100): the crosshair moves that many percent as
    // far from the picture's centre as the pointer.
    bool mouse_speed;
    // The pointer outside the picture leaves the aim where it was (else it follows, clamped).
    bool hold_outside;
    int32_t offscreen_key;  // held: the gun points off the screen (SDL scancode, 0 none)
    // The registers: trunc(aim x span + min) per axis.
    uint16_t x_min, x_span, y_min, y_span;
};

constexpr int INPUTX_MAX_ACTIONS = 16;

struct InputxControls {
    const InputxAction* actions;
    int32_t count;
    int32_t steer_min, steer_max, steer_half, steer_speed;
    int32_t gas_max, brake_max, pedal_step;
    const char* capture_hint;
    const char* help1;
    const char* help2;
    InputxApplyFn apply;
    uint16_t test_bit, service_bit;
    bool has_ffb_wheel, has_kick, has_trackball, has_light_gun;
    int32_t ffb_watch_address, ffb_watch_writes, ffb_watch_mask, ffb_watch_scale;
    const BindingActionDef* ts_actions;
    int32_t ts_count;
    const int16_t* ts_masks;
    // Light-gun games: the registers the game's gun I/O returns (the aim step writes them).
    uint16_t* gun_x;
    uint16_t* gun_y;
    uint8_t* gun_offscreen;
    const InputxGunConfig* gun_config;  // null: the enhanced board's
};

