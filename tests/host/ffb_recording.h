// A force-feedback back end over no device that records every level it is sent. Tests
// take the table and replace the entries their case needs (which joysticks have haptics,
// what a device can do, what the platform calls itself).
#pragma once
#include <SDL.h>

#include <vector>

#include "host/ffb.h"

inline std::vector<int> g_levels;  // each new or updated effect's level, in order

inline FfbBackend ffb_recording_backend() {
    return {
        [] { return true; },
        [] { return true; },
        [](SDL_Joystick*) { return true; },
        [](SDL_Joystick* j) { return (int)SDL_JoystickInstanceID(j); },
        [](SDL_Joystick* j) { return SDL_JoystickName(j); },
        [](SDL_Joystick*) { return true; },
        [](SDL_Joystick* j) -> void* { return j; },
        [](void*) { return kFfbCapConstant | kFfbCapGain; },
        [](void*) { return 1; },
        [](void*, int) { return 0; },
        [](void*, int) { return 0; },
        [](void*, const FfbEffectParams* p) {
            g_levels.push_back(p->level);
            return 1;
        },
        [](void*, int) { return 0; },
        [](void*, int, const FfbEffectParams* p) {
            g_levels.push_back(p->level);
            return 0;
        },
        [](void*, int) { return 1; },
        [](void*, int) { return 0; },
        [](void*, int) {},
        [](void*) {},
        [](int* a, int* b, int* c) { *a = 2, *b = 26, *c = 5; },
        [] { return "test"; },
        [] { return ""; },
        [](void (*)()) {},
    };
}
