// OpenGL context creation on an SDL window, the fallback to a Mesa library kept in the
// "mesa" folder beside the program, and the hidden window for runs without a window.
// The public calls (gl_set_attributes, gl_create_context, gl_init_headless) are declared
// in render/render.h; these are the extras the hosts use.
#pragma once
#include "render/render.h"

// The Mesa library, relative to the program's folder.
constexpr const char* kMesaLibrary = "mesa/libGL.so.1";

// Renderer strings of software rasterisers ("llvmpipe", "softpipe", "swrast", ...).
bool gl_is_software_renderer(const char* renderer);
// GL_RENDERER of the current context, "" when unknown.
const char* gl_renderer_text();
// Hidden window of the given title and size with a working context (gl_init_headless is
// this with the program's name); false after one "[GL]" line. The "[GL] headless" line
// names the renderer, or the GL version with version_line. attributes, when given, sets
// the family's GL attributes in place of gl_set_attributes.
bool gl_open_hidden(const char* title, int width, int height, bool version_line = false,
                    void (*attributes)() = nullptr);
// The hidden window of gl_init_headless (null when none).
SDL_Window* gl_headless_window();
