/*
 * Converts joystick axis bindings to and from their settings text, decides whether a connected
 * joystick is the bound one, and scales raw readings to 0..1. Matching compares the GUID first,
 * then the axis and button counts. Scaling works on the same record and may store the pedal's rest
 * position in it.
 */
#include "host/joy_axis.h"

#include <cstdio>
#include <cstring>

#include "host/settings_lines.h"

namespace {
bool has_word(const char* text, const char* word) { return strstr(text, word) != nullptr; }
}  // namespace

void input_joystick_guid_text(SDL_Joystick* js, char out[40]) {
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(js), out, 40);
}

bool input_joystick_guid_matches(SDL_Joystick* js, const char* guid) {
    if (!js || !SDL_JoystickGetAttached(js)) return false;
    if (!guid || !guid[0]) return true;
    char g[40];
    input_joystick_guid_text(js, g);
    return strcmp(g, guid) == 0;
}

bool input_axis_spec_matches(const JoyAxisSpec* spec, SDL_Joystick* js) {
    if (!input_joystick_guid_matches(js, spec->guid)) return false;
    if (spec->axes != 0)
        return SDL_JoystickNumAxes(js) == spec->axes && SDL_JoystickNumButtons(js) == spec->buttons;
    return true;
}

// A set direction outranks both half and invert. The first reading then becomes the rest position,
// so the pedal should be released at that moment. Example: direction -1 with rest 20000 gives
// range 52768, and raw -6384 gives 26384 / 52768 = 0.5.
double input_axis_to_unit(JoyAxisSpec* spec, int raw) {
    double u;
    if (spec->direction != 0) {
        if (!spec->rest_known) {
            spec->rest = raw;
            spec->rest_known = true;
        }
        double range = spec->direction < 0 ? (double)spec->rest + 32768.0 : 32767.0 - spec->rest;
        if (range <= 0) return 0.0;
        u = spec->direction < 0 ? (spec->rest - (double)raw) / range : ((double)raw - spec->rest) / range;
        if (u < 0) u = 0;
    } else if (spec->half) {
        if (raw < 0) return spec->invert ? 1.0 : 0.0;
        u = raw / 32767.0;
        if (spec->invert) u = 1.0 - u;
    } else {
        u = (raw + 32768.0) / 65535.0;
        if (spec->invert) u = 1.0 - u;
        if (u < 0) u = 0;
    }
    return u > 1.0 ? 1.0 : u;
}

void cfg_axis_parse(JoyAxisSpec* s, const char* value) {
    s->axis = cfg_number(value);
    s->invert = has_word(value, "invert");
    s->half = has_word(value, "half");
    // When both words are present, positive wins.
    s->direction = has_word(value, "positive") ? 1 : has_word(value, "negative") ? -1 : 0;
}

void cfg_axis_shape_parse(JoyAxisSpec* s, const char* value) {
    int a = 0, b = 0;
    // A partial match such as "A6" resets both counts too, and a zero axis count then accepts any
    // shape.
    if (!value || sscanf(value, "A%dB%d", &a, &b) != 2) a = b = 0;
    s->axes = a;
    s->buttons = b;
}

void cfg_axis_format(const JoyAxisSpec* s, char* out, size_t size) {
    snprintf(out, size, "%d%s%s%s", s->axis, s->invert ? " invert" : "", s->half ? " half" : "",
             s->direction > 0 ? " positive" : s->direction < 0 ? " negative" : "");
}

void cfg_axis_shape_format(const JoyAxisSpec* s, char* out, size_t size) {
    snprintf(out, size, "A%dB%d", s->axes, s->buttons);
}
