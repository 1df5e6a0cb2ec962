// The reel of the reel I/O board.
#include "boards/mips/mb_reel.h"

// Moves a position to and fro within -120..120 and keeps its low 16 bits as the encoder word.
void mb_reel_init(MbReel* r) {
    r->position = 0;
    r->direction = 1;
    r->encoder = 0;
}

int32_t mb_reel_step(MbReel* r, int32_t step) {
    int64_t m = step < 0 ? -(int64_t)step : step;
    if (m > 100) m = 100;
    int32_t dir = r->direction;
    int64_t p = r->position + dir * m;
    if (p < -120 || p > 120) {
        // From 110 going up, 30 would reach 140, so it lands on 80.
        r->direction = -dir;
        p = r->position - dir * m;
    }
    r->position = (int32_t)p;
    r->encoder = (uint16_t)p;
    return (int32_t)(dir * m);
}
