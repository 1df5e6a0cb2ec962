// Renderer state that belongs to no single module.
#include "render/render.h"

int wide_hud = 1;
