// The per-frame hook the video timing runs at vblank start (scripted inputs, dumps,
// snapshot to the render thread, outputs, host pump, link frame, saves, recording).
#pragma once
#include <cstdint>

void mb_frame_hook(uint32_t frame);
