// Raw-joystick axis bindings every family's controls share: the record, its text grammar
// and the device matching rules.
#pragma once
#include <SDL.h>
#include <cstddef>
#include <cstdint>

// One raw-joystick axis binding.
struct JoyAxisSpec {
    int32_t axis;  // -1 = off
    bool invert;
    bool half;     // a pedal that reads 0..32767 only
    char guid[40]; // empty matches any joystick
    int32_t axes;  // shape of that joystick; 0 = any shape
    int32_t buttons;
    int32_t direction;  // +1/-1: the pedal moves from rest toward that end; 0 = none
    int32_t rest;
    bool rest_known;
};

// Device matching for the controller code.
void input_joystick_guid_text(SDL_Joystick* joystick, char out[40]);
bool input_joystick_guid_matches(SDL_Joystick* joystick, const char* guid_text);
bool input_axis_spec_matches(const JoyAxisSpec* spec, SDL_Joystick* joystick);
// Raw -32768..32767 to 0..1; a pedal spec without a measured rest takes the first value.
double input_axis_to_unit(JoyAxisSpec* spec, int raw);

// The axis grammar of "joy_steer", "joy_gas" and "joy_brake" ("%d", then the words
// "invert", "half", "positive" or "negative" anywhere) and of their "_shape" keys
// ("A%dB%d"; anything else means any shape). The formatters write what the parsers read.
void cfg_axis_parse(JoyAxisSpec* spec, const char* value);
void cfg_axis_shape_parse(JoyAxisSpec* spec, const char* value);
void cfg_axis_format(const JoyAxisSpec* spec, char* out, size_t size);
void cfg_axis_shape_format(const JoyAxisSpec* spec, char* out, size_t size);
