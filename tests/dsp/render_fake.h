// Fakes of the renderer's DSP hand-off: the DSP tests link these in place of the
// renderer and read what the board handed over.
#pragma once
#include <cstdint>
#include <vector>

#include "render/render.h"

struct RenderLog {
    std::vector<uint8_t> arms;
    int block_begins = 0;
    std::vector<DspPolyRecord> records;
};
extern RenderLog g_render;
