// The shared host's state, owned by hostx.cpp (start-up, frame loop) and read and written
// by hostx_picture.cpp (the picture). Main thread only.
#pragma once
#include <cstdint>

#include "host/hostx.h"
#include "host/pacing.h"

struct SDL_Window;

struct HostxState {
    const HostxConfig* config;
    SDL_Window* window;
    void* context;
    int quit_code;
    int offscreen_w;
    bool offscreen;
    bool light_gun;
    bool menu_up;  // uix_init succeeded
    bool paused;
    bool drawn;
    PictureClock clock;  // rate_locked: ENG_FPS fixed the rate; screenshot_pending: F12
    PaceStats pace;
    bool pace_attached;  // hostx_draw_frame measures work for [PACE]
    int start_frames;
    bool start_latch;
    int script_frame;  // -2 not read, -1 off
    int script_page, script_item;
    const char* script_keys;
    int script_calls;
    HostxGunRect gun;
    int shots;
    int pictures;
};
extern HostxState g_hostx;
extern const PaceOps g_hostx_pace;

// Writes the current framebuffer's w x h to path through "<path>.tmp" and a rename.
bool hostx_write_ppm(const char* path, int w, int h);
// A switch named "<tag>_<suffix>".
const char* hostx_tag_switch(const char* suffix);
