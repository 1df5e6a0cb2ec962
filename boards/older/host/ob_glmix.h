// The older board's GL picture: the published quads drawn as packed palette index and
// depth, copied into a texture, and mixed with the sprite-layer texels and the palette
// by a GLSL 1.20 fragment program.
#pragma once

// Draws the mixed picture into the viewport; false when the mixer is unavailable (one
// "[ORVGL]" reason on the first try) or the viewport is empty.
bool ob_glmix_draw(int x, int y, int width, int height);
// The picture fills a wider-than-4:3 viewport.
void ob_glmix_set_wide(bool on);
// LV_GLEPS's "%lf,%lf": the projection's offsets in board pixels; false (values kept) when
// the text is absent, not two numbers, or not finite.
bool ob_glmix_parse_eps(const char* text, double* ex, double* ey);
// Tests: the next first use fails as a shader compile would.
void ob_glmix_force_failure();
