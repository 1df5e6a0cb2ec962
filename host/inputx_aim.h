// The light gun's aim and the trackball counts of the cabinet input poll: mouse (or an
// absolute pointer SDL shows as a mouse), pad sticks and D-pads and keys into the gun
// registers, and relative mouse motion, keys and pads into trackball counts.
#pragma once
#include <cstdint>

#include "host/inputx_controls.h"

struct InputxGunState {
    float aim_x, aim_y;  // 0..1 across the picture
    int32_t source;      // 0 none yet, 1 mouse, 2 pads/keys
    bool on_screen;
    int32_t last_mx, last_my;
    bool have_last;
    // The registers the game's gun I/O returns.
    uint16_t x, y;
    uint8_t offscreen;
    int32_t aim_speed, aim_deadzone;
    int32_t mouse_speed;  // 100: the crosshair under the pointer
    bool gun_flash;
    bool raw;              // the last step read a raw gun
    uint32_t raw_buttons;  // its buttons (SDL mouse masks)
    bool dbg;
    uint32_t polls;
};

struct InputxTrackballState {
    int32_t acc_x, acc_y;
    double fwd, side;      // smoothed keys
    double carry_x, carry_y;
    int32_t sens, steer, smooth;
    bool direct;
    bool pad_inv_x, pad_inv_y, mouse_inv_x, mouse_inv_y, swap, twin;
    int32_t stick_deadzone, stick_curve;
    bool dbg;
    uint32_t polls;
    int32_t last_ix, last_iy;  // the counts of the last step
};

InputxGunState* inputx_gun();
// The gun record in use: the controls record's, else the enhanced board's.
const InputxGunConfig* inputx_gun_config(const InputxControls* c);
InputxTrackballState* inputx_trackball();

// Settings of light-gun ("gun_flash", "aim_speed", "aim_deadzone", "mouse_speed" when the
// gun record reads it; ENG_GUN_FLASH) and trackball ("tb_*") games.
void inputx_aim_load(const InputxControls* c);
// The stick dead zone of aim_deadzone percent (12 gives 4000).
int inputx_aim_deadzone(int percent);
// One poll's light-gun step with its mouse buttons.
void inputx_gun_step(uint32_t mouse_buttons);
// The raw gun's buttons of the last step (0 without one): the poll adds them to the mouse's.
uint32_t inputx_gun_raw_buttons();
// One poll's trackball step; add receives the counts (x, y) when either is not 0.
void inputx_trackball_step(void (*add)(int dx, int dy));
// Relative mouse motion while relative mode is on.
void inputx_trackball_motion(int dx, int dy);
// The host's gun_aim: false when off-screen.
bool inputx_gun_aim(float* x, float* y);
