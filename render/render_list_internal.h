// Renderer-private: the list append in two halves, so that a producer inside the
// renderer can build its quad straight in the list's next slot instead of copying it in.
#pragma once
#include "render/render_list.h"

// The next free slot (grown as the append grows it), or null when the growth failed.
// Its contents are stale: the producer writes every field it hands over.
RenderQuad* render_list_reserve();
// Appends the slot that render_list_reserve gave, as render_list_append does with a copy.
uint32_t render_list_commit();
