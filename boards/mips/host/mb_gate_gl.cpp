/*
 * Supplies the frame hook with a pair of GPU callbacks, one drawing a snapshot into a board-size
 * picture and one returning the full-size picture, after mb_gate_gl_start has chosen the renderer
 * both use.
 */
#include "boards/mips/host/mb_gate_gl.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <vector>

#include "boards/mips/host/mb_gpu.h"
#include "boards/mips/mb_frame_hook.h"
#include "boards/mips/mb_host.h"
#include "render/gl_context.h"

namespace {

MbGpu* g_gpu;  // the renderer the gate draws with
std::vector<uint8_t> g_full;

int draw(const MbFrameSnapshot* s, uint32_t* picture) {
    if (!mb_gpu_is_active(g_gpu)) return 0;
    mb_gpu_draw(g_gpu, s);
    mb_gpu_picture(g_gpu, picture);
    return 1;
}

// Null when the target is already board size, at scale 1 without margins, or when the read fails.
// The pointer refers to g_full and holds until the next call.
const uint8_t* full(int* w, int* h) {
    if (mb_gpu_scale_of(g_gpu) == 1 && mb_gpu_wide_extra_of(g_gpu) == 0) return nullptr;
    mb_gpu_size(g_gpu, w, h);
    g_full.resize((size_t)*w * *h * 3);
    return mb_gpu_rgb(g_gpu, g_full.data(), g_full.size()) ? g_full.data() : nullptr;
}

const MbGateGpu kGate = {draw, full};

}  // namespace

int mb_gate_gl_start(char* err, size_t err_size) {
    if (mb_host_has_window()) {
        g_gpu = mb_gpu_host();
        if (!mb_gpu_is_active(g_gpu)) {
            snprintf(err, err_size, "the window's GPU renderer is off");
            return 0;
        }
    } else {
        if (!gl_open_hidden("bw2 gate", 64, 64)) {
            snprintf(err, err_size, "%s", SDL_GetError());
            return 0;
        }
        // Made only after the hidden window has opened, as starting the renderer needs a current
        // context.
        g_gpu = mb_gpu_new();
        if (!mb_gpu_start(g_gpu)) {
            mb_gpu_delete(g_gpu);
            g_gpu = nullptr;
            snprintf(err, err_size, "the GPU renderer did not start");
            return 0;
        }
    }
    mb_frame_hook_set_gate_gpu(&kGate);
    return 1;
}

void mb_gate_gl_install() { mb_frame_hook_set_gate_start(mb_gate_gl_start); }
