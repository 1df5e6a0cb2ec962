// ux's wide cull angle.
#include "games/ux/ux_hooks.h"

#include <cmath>

#include "platform/env.h"
#include "render/widescreen.h"

namespace {
// Widens a culling angle to match the picture's width, unless a switch, read from the environment
// on first use and then cached, turns it off.
enum WideCull { WIDE_CULL_UNREAD, WIDE_CULL_ON, WIDE_CULL_OFF };
WideCull g_wide_cull = WIDE_CULL_UNREAD;

bool wide_cull_on() {
    if (g_wide_cull == WIDE_CULL_UNREAD) {
        const char* v = env_text("ENG_WIDE_CULL");
        g_wide_cull = (v && v[0] == '0') ? WIDE_CULL_OFF : WIDE_CULL_ON;
    }
    return g_wide_cull == WIDE_CULL_ON;
}
}  // namespace

uint32_t gp_ux_wide_cull_angle(uint32_t angle) {
    const double x = ((double)render_wide_right() - (double)render_wide_left()) / 640.0;
    if (!wide_cull_on() || !(x > 1.0001)) return angle;
    // The game's view spans 60 degrees at 4:3; widen the half-angle to the wider picture.
    const double half = M_PI / 6.0;
    // Angles count 65536 to a turn: at x = 4/3 the half-angle grows from 30 to about 37.59
    // degrees, which adds about 1382, so 7424 becomes 8806.
    const double r = (std::atan(x * std::tan(half)) - half) * 65536.0 / (2.0 * M_PI) + (double)angle + 0.5;
    // The cap keeps the result positive as a signed 16-bit value.
    if (r >= 32767.0) return 0x7FFF;
    return (uint32_t)r;
}

void ux_wide_cull_reset_for_tests() { g_wide_cull = WIDE_CULL_UNREAD; }
