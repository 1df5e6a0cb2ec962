// The reel I/O board's reel: a position that bounces between -120 and 120 and the
// encoder word the I/O board reads.
#pragma once
#include <cstdint>

struct MbReel {
    int32_t position;
    int32_t direction;  // +1 or -1
    uint16_t encoder;   // low 16 bits of the position
};

void mb_reel_init(MbReel* r);
// Turns by |step| (at most 100) in the current direction, bouncing off the ends; the
// applied step (old direction × size). The step's sign is not used.
int32_t mb_reel_step(MbReel* r, int32_t step);
