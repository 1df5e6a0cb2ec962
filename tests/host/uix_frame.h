// One frame of the shared menu on the current GL window, for the window tests: pending
// events routed, the caller's tick (the network client's idle poll), a cleared picture,
// the menu and its overlays drawn. Returns the back end's text log of the frame.
#pragma once
#include <SDL.h>

#include <string>

#include "host/ui_backend.h"
#include "host/uix_menu.h"
#include "render/gl_functions.h"

inline std::string uix_test_frame(int w, int h, void (*tick)()) {
    uix_input_begin();
    SDL_Event e;
    while (SDL_PollEvent(&e)) uix_handle_event(&e);
    ui_input_end();
    if (tick) tick();
    const GlFunctions& g = gl_funcs;
    g.glViewport(0, 0, w, h);
    g.glClearColor(0.0f, 0.0f, 0.4f, 1.0f);
    g.glClear(0x4000);
    ui_text_log_clear();
    uix_draw(nullptr);
    return ui_text_log();
}
