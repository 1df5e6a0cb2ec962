// The input recording's replay reader on any text, stepped over a range of frames.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "boards/mips/mb_frame_hook.h"
#include "boards/mips/mb_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::vector<uint8_t> copy(data, data + size);
    FILE* f = fmemopen(copy.data(), size, "r");
    if (!f) return 0;
    mb_frame_hook_reset_for_test();
    mb_frame_hook_replay_from(f);
    for (uint32_t frame = 0; frame < 64; frame++) mb_replay_step(frame);
    mb_replay_step(0xFFFFFFFFu);
    mb_frame_hook_reset_for_test();
    if (mb_inputs.gun_off != 0 && mb_inputs.gun_off != 1) abort();
    return 0;
}
