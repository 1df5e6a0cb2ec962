// Input events built by hand, as SDL would deliver them to the host's menu.
#pragma once
#include <SDL.h>

// Each builder returns a zeroed event by value with only its type and payload filled in. Nothing
// goes onto SDL's queue, and fields left out, such as keysym.sym, key.state and the device id,
// stay 0.
inline SDL_Event key(SDL_Scancode sc, bool down = true, int repeat = 0, Uint16 mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = sc;
    e.key.keysym.mod = mod;
    e.key.repeat = (Uint8)repeat;
    return e;
}
inline SDL_Event pad(int button) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.button = (Uint8)button;
    return e;
}
inline SDL_Event hat(int value) {
    SDL_Event e{};
    e.type = SDL_JOYHATMOTION;
    e.jhat.value = (Uint8)value;
    return e;
}
inline SDL_Event text_input(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, text, sizeof e.text.text);
    return e;
}
