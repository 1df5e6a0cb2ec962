// Test double of the host for the frame-driver tests: no window; host_frame calls are
// numbered from 1; a script makes the window "close" at one call and the game pause for
// a range of calls. Link host_script.cpp into the test binary in place of the SDL host.
#pragma once
#include <cstdint>

struct HostHeadlessScript {
    uint32_t close_at;    // host_frame call that reports the window closed; 0 = never
    uint32_t pause_from;  // host_is_paused is 1 after calls pause_from..pause_to; 0 = never
    uint32_t pause_to;
    bool init_fails;
};
void host_headless_set_script(const HostHeadlessScript* script);  // null: back to unscripted

struct HostHeadlessCounts {
    uint32_t inits;
    uint32_t frames;  // host_frame calls
    uint32_t shutdowns;
    int32_t last_scale;
};
const HostHeadlessCounts* host_headless_counts();
