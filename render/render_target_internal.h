// Renderer-private: texture set-up shared by the render target, the atlas and the text
// layers.
#pragma once

// The bound 2D texture: nearest filtering, edges clamped (texels drawn as they are,
// nothing read past the edges).
void gl_texture_nearest_clamped();
