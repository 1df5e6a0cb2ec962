// The settings record until the settings file's owner defines it; the window host is in
// host_sdl.cpp.
#include <cstdio>
#include "host/host.h"

HostSettings host_settings = {
    160, 160, 8000, 0,   // steering
    -1, -1,              // free_play, car
    100, 0, 1, 0,        // force feedback
    100,                 // volume
    0, -1, 640, 480, 0,  // fullscreen, window_mode, resolution, frame_rate
    0, 0, 1, 0, 1, 2, 0, // wide_aspect, widescreen, wide_hud, draw_distance, aspect, scale, scaling
    "", "",
};

