#include "boards/enhanced/host/eb_host.h"

#include "core/game_descriptor.h"
#include "host/hostx.h"
#include "render/gl_context.h"
#include "render/render.h"

// The shared layers under the host (widescreen rules, audio device) look for the base
// board's descriptor and do without one; an enhanced program has none.
const GameDescriptor* game_desc = nullptr;

bool eb_gl_open_headless(int width, int height) { return gl_open_hidden("engine", width, height, true); }

void eb_host_roles(HostxConfig* c) {
    c->gl_attributes = gl_set_attributes;
    c->compose = eb_video_compose;
    c->open_hidden = eb_gl_open_headless;
}
