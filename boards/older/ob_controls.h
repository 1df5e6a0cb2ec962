// The lkv cabinet's controls as the board sees them: one host frame's inputs (tank keys,
// the four lever axis pairs, wheel, pedals, buttons) turned into the digital lever states
// and the 16-byte cabinet record the I/O MCU reads; the wheel and pedal shaping, the
// "joy_*" axis binding values and the virtual test pad's script. No SDL: the host glue
// reads the devices and fills ObControlFrame.
#pragma once
#include <cstddef>
#include <cstdint>

#include "boards/older/drixo_mcu.h"

enum ObTankKey { OB_TANK_FORWARD, OB_TANK_BACK, OB_TANK_LEFT, OB_TANK_RIGHT, OB_TANK_STRAFE, OB_TANK_KEYS };

// Guest byte of master work RAM that picks the tank keys' lever mapping.
constexpr uint32_t kObTankModeByte = 0x100907;

struct ObControlFrame {
    bool tank[OB_TANK_KEYS];
    double axis[4];      // per A/D channel, -1 .. 1
    bool digital[4];     // a key or pad button decided the channel's pair
    double wheel;        // -1 .. 1, 0 = none
    double pedals;       // gas - brake
    bool gun, missile, view, coin, service, start;
    bool test_switch;
};

struct ObLeverState {
    int lever[4];  // 63 .. 191 per A/D channel
};
void ob_levers_reset(ObLeverState* s);  // all 127
// One poll's lever movement; m is the game's byte at kObTankModeByte.
void ob_levers_update(ObLeverState* s, const ObControlFrame* in, uint8_t m);
// The cabinet record from the idle template, the levers, the analog axes, wheel, pedals
// and buttons (active low).
void ob_controls_record(const ObLeverState* s, const ObControlFrame* in, uint8_t m, ObCabinetInput* out);

// A wheel slot counts once it moved more than 4096 from its first reading, unless its
// binding names the device (GUID).
struct ObWheelSlot {
    bool seen, moved;
    int first;
};
bool ob_wheel_slot_counts(ObWheelSlot* slot, int raw, bool has_guid);
// raw / 32767 (negated when inverted), a 0.003 dead zone rescaled, limited to -1 .. 1.
double ob_wheel_value(int raw, bool inverted);
// 0 .. 1 past a 3% dead zone from rest toward the pressed end (direction +1 or -1).
double ob_pedal_value(int raw, int rest, int direction);

// "joy_turn", "joy_gas", "joy_brake": "%d,%d,%d,%d,%s" (axis, inverted, direction, rest,
// GUID of at most 39 characters; empty = any device).
struct ObAxisBinding {
    int axis;  // -1 = not bound
    bool inverted;
    int direction;
    int rest;
    char guid[40];
};
// False (out untouched) for fewer than four numbers; the GUID stops at a blank and at
// 39 characters.
bool ob_axis_binding_parse(const char* value, ObAxisBinding* out);
void ob_axis_binding_format(const ObAxisBinding* b, char* out, size_t size);

// The virtual test pad's script for poll c (the count before this poll's increment):
// axes 0 left X, 1 left Y, 2 right X, 3 right Y; bit n of *buttons = button n.
void ob_fakepad_frame(uint32_t c, int16_t axes[4], uint32_t* buttons);

// "[INPUT] b %02X c %02X h %02X dsw %02X an %02X %02X %02X %02X" of bytes 0-7.
void ob_input_log_line(const ObCabinetInput* in, char* out, size_t size);
