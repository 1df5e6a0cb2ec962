// Stand-in for the enhanced picture compositor until it is built: a plain dark-blue
// picture at the target size, so the window, menu and screenshots have something to show.
#include "boards/enhanced/host/eb_host.h"
#include "render/gl_functions.h"

void eb_video_compose(int width, int height) {
    const GlFunctions& g = gl_funcs;
    if (!g.glClear) return;
    g.glViewport(0, 0, width, height);
    g.glClearColor(0.05f, 0.08f, 0.25f, 1.0f);
    g.glClear(0x00004000 /*COLOR_BUFFER_BIT*/ | 0x00000100 /*DEPTH_BUFFER_BIT*/);
}
