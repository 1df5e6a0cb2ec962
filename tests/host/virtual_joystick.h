// An SDL virtual joystick of a type, axis and button count for the input tests; its
// device index, or -1 with SDL's error.
#pragma once
#include <SDL.h>

inline int attach_virtual_joystick(SDL_JoystickType type, int axes, int buttons, const char* name) {
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = (Uint16)type;
    d.naxes = (Uint16)axes;
    d.nbuttons = (Uint16)buttons;
    d.name = name;
    return SDL_JoystickAttachVirtualEx(&d);
}
