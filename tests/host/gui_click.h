// A mouse click as the GUI needs to see it: over, press, release at a rectangle's centre,
// one frame each (the caller's frame routine polls the pushed events).
#pragma once
#include <SDL.h>

#include "host/ui_backend.h"

template <class Frame>
void gui_click(const UiRectF& r, Frame frame) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = (int)(r.x + r.w / 2);
    e.motion.y = (int)(r.y + r.h / 2);
    SDL_PushEvent(&e);
    frame();
    SDL_Event d{};
    d.type = SDL_MOUSEBUTTONDOWN;
    d.button.button = SDL_BUTTON_LEFT;
    d.button.state = SDL_PRESSED;
    d.button.x = e.motion.x;
    d.button.y = e.motion.y;
    SDL_PushEvent(&d);
    frame();
    d.type = SDL_MOUSEBUTTONUP;
    d.button.state = SDL_RELEASED;
    SDL_PushEvent(&d);
    frame();
}
