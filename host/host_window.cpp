#include "host/host_window.h"

#include <SDL2/SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "host/display_geometry.h"
#include "render/gl_functions.h"

namespace {
constexpr unsigned kGlBgra = 0x80E1;
constexpr unsigned kGlUnsignedByte = 0x1401;
constexpr unsigned kGlPackAlignment = 0x0D05;

int sdl_exclusive(SDL_Window* window) { return SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN); }
HostwinExclusiveFn g_exclusive = sdl_exclusive;

int window_display(SDL_Window* window) {
    int d = window ? SDL_GetWindowDisplayIndex(window) : 0;
    return d < 0 ? 0 : d;
}
}  // namespace

SDL_Window* hostwin_create(const char* title, int scale, int widescreen, bool fullscreen) {
    return hostwin_create_sized(title, geom_window_width_for_scale(scale, widescreen),
                                geom_window_height_for_scale(scale), fullscreen);
}

SDL_Window* hostwin_create_sized(const char* title, int width, int height, bool fullscreen) {
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    return SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
}

int hostwin_display_hz(SDL_Window* window) {
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(window_display(window), &mode) != 0) return 0;
    return mode.refresh_rate > 0 ? mode.refresh_rate : 0;
}

int hostwin_fitting_scale(SDL_Window* window, int widescreen, int max_scale) {
    SDL_Rect r;
    if (SDL_GetDisplayUsableBounds(window_display(window), &r) != 0) return max_scale;
    return geom_fitting_scale(r.w, r.h, widescreen ? 854 : 640, max_scale);
}

void hostwin_show_cursor(bool shown) {
    int now = SDL_ShowCursor(SDL_QUERY);
    if ((now == SDL_ENABLE) != shown) SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}

bool hostwin_is_desktop_fullscreen(SDL_Window* window) {
    return window &&
           (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
}

void hostwin_set_exclusive_fn(HostwinExclusiveFn fn) { g_exclusive = fn ? fn : sdl_exclusive; }

void hostwin_apply_mode(SDL_Window* window, const WindowModeSettings* s) {
    if (!window) return;
    int32_t& mode = *s->window_mode;
    int32_t& fs = *s->fullscreen;
    const char* tag = s->log_tag ? s->log_tag : "[HOST]";
    if (mode < 0 || mode > 2) {
        mode = fs = fs != 0;
        SDL_SetWindowFullscreen(window, fs ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    } else {
        fs = mode != 0;
        if (mode == 2) {
            int d = window_display(window);
            SDL_DisplayMode want{}, got{};
            bool found = false;
            if (s->resolution_h > 0) {
                want.w = s->resolution_w;
                want.h = s->resolution_h;
                found = SDL_GetClosestDisplayMode(d, &want, &got) != nullptr;
            }
            if (!found) SDL_GetDesktopDisplayMode(d, &got);
            SDL_SetWindowFullscreen(window, 0);
            if (SDL_SetWindowDisplayMode(window, &got) == 0 && g_exclusive(window) == 0) {
                printf("%s exclusive fullscreen %dx%d @ %d Hz\n", tag, got.w, got.h, got.refresh_rate);
            } else {
                printf("%s exclusive %dx%d failed (%s), using desktop fullscreen\n", tag, got.w, got.h, SDL_GetError());
                mode = 1;
                SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
            }
        } else {
            SDL_SetWindowFullscreen(window, mode == 1 ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        }
    }
    hostwin_show_cursor(!fs);
    if (fs) return;
    int fit = s->no_fit ? s->max_scale : hostwin_fitting_scale(window, s->widescreen, s->max_scale);
    int scale = s->window_scale;
    if (scale >= fit) {
        if (fit != scale) printf("%s %dx does not fit this display; using %dx\n", tag, s->window_scale, fit);
        scale = fit;
    }
    SDL_SetWindowSize(window, geom_window_width_for_scale(scale, s->widescreen), geom_window_height_for_scale(scale));
    SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED_DISPLAY(window_display(window)),
                          SDL_WINDOWPOS_CENTERED_DISPLAY(window_display(window)));
}

void hostwin_drawable_size(SDL_Window* window, int* w, int* h) {
    *w = *h = 0;
    if (!window) return;
    SDL_GL_GetDrawableSize(window, w, h);
}

SDL_Surface* hostwin_read_screen_surface(int w, int h) {
    if (w <= 0 || h <= 0 || !gl_funcs.glReadPixels) return nullptr;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGB888);
    if (!s) return nullptr;
    size_t row = (size_t)w * 4;
    uint8_t* pixels = (uint8_t*)malloc(row * (size_t)h);
    if (!pixels) {
        SDL_FreeSurface(s);
        return nullptr;
    }
    gl_funcs.glPixelStorei(kGlPackAlignment, 4);
    gl_funcs.glReadPixels(0, 0, w, h, kGlBgra, kGlUnsignedByte, pixels);
    for (int y = 0; y < h; y++)
        memcpy((uint8_t*)s->pixels + (size_t)y * s->pitch, pixels + (size_t)(h - 1 - y) * row, row);
    free(pixels);
    return s;
}
