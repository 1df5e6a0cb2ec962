// The GPU comparison gate's renderer: the window host's own when a window exists (its
// context is current on the main thread), else a hidden 64 x 64 "bw2 gate" window with an
// OpenGL 2.1 context and a renderer of its own. The two never share GL names.
#pragma once
#include <cstddef>

// Finds or opens the renderer; 0 with SDL's error, or the reason the renderer cannot
// draw, in err. Installs itself with mb_gate_gl_install.
int mb_gate_gl_start(char* err, size_t err_size);
void mb_gate_gl_install();
