// The scripted host of the frame-driver tests (see host_script.h). Unscripted, it reads
// ENG_HOST_CLOSE_AT and ENG_HOST_PAUSE ("A-B") at host_init.
#include "tests/host/host_script.h"

#include <cstdio>
#include "host/host.h"
#include "platform/env.h"

namespace {
HostHeadlessScript g_script;
bool g_scripted;
HostHeadlessCounts g_counts;
}  // namespace

// Counts restart with each script, so close_at and the pause range count from the first host_frame
// after this call.
void host_headless_set_script(const HostHeadlessScript* script) {
    g_scripted = script != nullptr;
    g_script = script ? *script : HostHeadlessScript{};
    g_counts = HostHeadlessCounts{};
}

const HostHeadlessCounts* host_headless_counts() { return &g_counts; }

int host_init(int window_scale) {
    g_counts.inits++;
    g_counts.last_scale = window_scale;
    // A script takes the place of the environment variables, which are not read at all here.
    if (g_scripted) return g_script.init_fails ? 0 : 1;
    g_script = HostHeadlessScript{};
    g_script.close_at = (uint32_t)env_decimal("ENG_HOST_CLOSE_AT", 0);
    if (const char* p = env_text("ENG_HOST_PAUSE")) {
        unsigned a = 0, b = 0;
        // "5-9" pauses after calls 5 to 9; a single number, a start of 0 or a reversed range such
        // as "9-5" leaves the pause off.
        if (sscanf(p, "%u-%u", &a, &b) == 2 && a > 0 && b >= a) {
            g_script.pause_from = a;
            g_script.pause_to = b;
        }
    }
    return 1;
}

int host_frame() {
    g_counts.frames++;
    // With close_at 3, calls 1 and 2 return 1, and the third and later ones 0.
    if (g_script.close_at && g_counts.frames >= g_script.close_at) return 0;
    return 1;
}

int host_is_paused() {
    return g_script.pause_from && g_counts.frames >= g_script.pause_from && g_counts.frames <= g_script.pause_to;
}

void host_shutdown() { g_counts.shutdowns++; }
