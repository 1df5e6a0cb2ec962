// Slice timing that the base and enhanced boards' schedulers share: the DSP's vertical-
// blank window after each vblank and the DSP timer interrupt at 100/960 of a slice.
#pragma once
#include <cstdint>

// Steps of a slice of per steps that run with the vblank window up, with window slices
// left (2 right after the vblank): the window covers 45 of the frame's 525 lines, that is
// total x 45 / 525 steps from the vblank on (14285 of 166667: the whole first slice and
// 3869 steps of the second).
inline int32_t slice_vblank_window_steps(int32_t per, int32_t window, int32_t total) {
    int64_t w = (int64_t)per * (window - 2) + (int64_t)total * 45 / 525;
    if (w < 0) w = 0;
    if (w > per) w = per;
    return (int32_t)w;
}

// The DSP timer's phase: +100 a slice, an interrupt each time it passes 959 (five every
// 48 slices, on slices 10, 20, 29, 39 and 48). True when the interrupt is due.
inline bool slice_timer_tick(int32_t* phase) {
    *phase += 100;
    if (*phase > 959) {
        *phase -= 960;
        return true;
    }
    return false;
}
