// A GL window with the menu GUI on it, for the window tests on a virtual screen.
#pragma once
#include <SDL.h>

#include <string>

#include "host/host_window.h"
#include "host/ui_backend.h"
#include "host/ui_menu.h"
#include "render/render.h"

struct GuiWindow {
    SDL_Window* window = nullptr;
    void* context = nullptr;

    // "" when the window, its GL context and the GUI are up; else what failed.
    std::string open(const char* title, int w, int h) {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return std::string("SDL_Init: ") + SDL_GetError();
        gl_set_attributes();
        window = hostwin_create_sized(title, w, h, false);
        if (!window) return std::string("window: ") + SDL_GetError();
        const char* missing = nullptr;
        context = gl_create_context(&window, &missing);
        if (!context) return std::string("GL context: ") + (missing ? missing : SDL_GetError());
        SDL_GL_MakeCurrent(window, (SDL_GLContext)context);
        if (!ui_init(window)) return "ui_init failed";
        return "";
    }

    void close() {
        ui_menu_close();
        ui_shutdown();
        if (context) SDL_GL_DeleteContext((SDL_GLContext)context);
        if (window) SDL_DestroyWindow(window);
        context = nullptr;
        window = nullptr;
        SDL_Quit();
    }
};
