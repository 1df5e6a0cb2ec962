// Pixels of a picture in the window tests (the back buffer read back, or a saved BMP).
#pragma once
#include <SDL.h>

#include <cstdint>
#include <cstdlib>

struct Rgb {
    int r, g, b;
};

// s as XRGB8888, the one layout at() reads; s is freed. Null for null.
inline SDL_Surface* own(SDL_Surface* s) {
    if (!s) return nullptr;
    SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_XRGB8888, 0);
    SDL_FreeSurface(s);
    return c;
}

inline Rgb at(SDL_Surface* s, int x, int y) {
    uint32_t p = ((const uint32_t*)((const uint8_t*)s->pixels + y * s->pitch))[x];
    return {(int)((p >> 16) & 255), (int)((p >> 8) & 255), (int)(p & 255)};
}

inline bool near(Rgb a, Rgb b, int tol) {
    return abs(a.r - b.r) <= tol && abs(a.g - b.g) <= tol && abs(a.b - b.b) <= tol;
}

// Pixels within tol of want in [x0, x1) x [y0, y1), the part inside the picture.
inline int count(SDL_Surface* s, int x0, int y0, int x1, int y1, Rgb want, int tol) {
    int n = 0;
    for (int y = y0 < 0 ? 0 : y0; y < y1 && y < s->h; y++)
        for (int x = x0 < 0 ? 0 : x0; x < x1 && x < s->w; x++)
            if (near(at(s, x, y), want, tol)) n++;
    return n;
}
