// A host without a window: every call succeeds and does nothing visible. Tests script
// the window close and a pause; unscripted window runs are paced to the game's rate.
#include <cstdio>
#include <cstdlib>
#include "host/host.h"
#include "host/host_headless.h"
#include "platform/clock.h"
#include "platform/env.h"

HostSettings host_settings = {
    160, 160, 8000, 0,   // steering
    -1, -1,              // free_play, car
    100, 0, 1, 0,        // force feedback
    100,                 // volume
    0, -1, 640, 480, 0,  // fullscreen, window_mode, resolution, frame_rate
    0, 0, 1, 0, 1, 2, 0, // wide_aspect, widescreen, wide_hud, draw_distance, aspect, scale, scaling
    "", "",
};

namespace {
HostHeadlessScript g_script;
bool g_scripted;
bool g_paced;
uint64_t g_next_ns;
HostHeadlessCounts g_counts;
constexpr uint64_t kFrameNs = 16693000;  // 59.906 frames a second
}  // namespace

void host_headless_set_script(const HostHeadlessScript* script) {
    g_scripted = script != nullptr;
    g_script = script ? *script : HostHeadlessScript{};
    g_counts = HostHeadlessCounts{};
}

const HostHeadlessCounts* host_headless_counts() { return &g_counts; }

int host_init(int window_scale) {
    g_counts.inits++;
    g_counts.last_scale = window_scale;
    if (g_scripted) return g_script.init_fails ? 0 : 1;
    g_script = HostHeadlessScript{};
    g_script.close_at = (uint32_t)env_decimal("ENG_HOST_CLOSE_AT", 0);
    if (const char* p = env_text("ENG_HOST_PAUSE")) {
        unsigned a = 0, b = 0;
        if (sscanf(p, "%u-%u", &a, &b) == 2 && a > 0 && b >= a) {
            g_script.pause_from = a;
            g_script.pause_to = b;
        }
    }
    g_paced = true;
    g_next_ns = 0;
    return 1;
}

int host_frame() {
    g_counts.frames++;
    if (g_paced) {
        uint64_t now = clock_now_ns();
        if (g_next_ns == 0 || now > g_next_ns + 5 * kFrameNs) g_next_ns = now;
        if (g_next_ns > now) clock_sleep_ns(g_next_ns - now);
        g_next_ns += kFrameNs;
    }
    if (g_script.close_at && g_counts.frames >= g_script.close_at) return 0;
    return 1;
}

int host_is_paused() {
    return g_script.pause_from && g_counts.frames >= g_script.pause_from &&
           g_counts.frames <= g_script.pause_to;
}

void host_shutdown() { g_counts.shutdowns++; }
