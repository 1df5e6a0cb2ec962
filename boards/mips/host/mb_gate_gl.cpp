#include "boards/mips/host/mb_gate_gl.h"

#include <SDL2/SDL.h>

#include <cstdio>

#include "boards/mips/mb_frame_hook.h"
#include "render/gl_context.h"

int mb_gate_gl_start(char* err, size_t err_size) {
    if (!gl_open_hidden("bw2 gate", 64, 64)) {
        snprintf(err, err_size, "%s", SDL_GetError());
        return 0;
    }
    // The window and its context stand; the GPU renderer that draws into it is not built yet.
    snprintf(err, err_size, "the GPU renderer is not in this build");
    return 0;
}

void mb_gate_gl_install() { mb_frame_hook_set_gate_start(mb_gate_gl_start); }
