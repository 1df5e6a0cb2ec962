// The GPU comparison gate's hidden 64 x 64 "bw2 gate" window with an OpenGL 2.1 context,
// through the shared hidden-context helper.
#pragma once
#include <cstddef>

// Opens the window and starts the GPU renderer; 0 with SDL's error, or the reason the
// renderer cannot start, in err. Installs itself with mb_gate_gl_install.
int mb_gate_gl_start(char* err, size_t err_size);
void mb_gate_gl_install();
