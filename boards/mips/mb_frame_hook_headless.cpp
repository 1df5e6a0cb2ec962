// Headless body of the frame hook: nothing runs at vblank start yet.
#include "boards/mips/mb_frame_hook.h"

void mb_frame_hook(uint32_t) {}
