// The base board's frame draw (frame_draw.cpp): background, the sorted quads through the
// batcher, the two text layers and the final colour table, the fog and seam-test callbacks
// of the quad drawer. The board-free pieces (layer_draw.cpp): the palette cache the atlas
// bakes from, fog density, the layer quads, the picture state and the PPM writer.
// render_draw_frame and render_write_ppm are declared in render/render.h.
#pragma once
#include <cstdint>
#include "render/quad_draw.h"

struct PaletteCache {
    uint8_t rgb[128][256][3];
    uint16_t version[128];  // grows by one (wrapping) when the bank changes
    int valid;
};
const PaletteCache* render_palette_cache();

void render_palette_update(const uint8_t* palette_ram, int plane_size);
int render_fog_cb(const RenderQuad* q, FogSample* out);
int render_fog_density(const FogSample* f, int depth);
int render_seamtest_colour_cb(const RenderQuad* q, float* r, float* g, float* b, float* a);
void render_upload_layer_texture(uint32_t* texture, const uint8_t* rgba, uint8_t** shadow_copy);
void render_draw_layer_texture(uint32_t texture);
// The picture's GL state: viewport w x h, picture space left..right x 480 (y down), no
// depth, culling, scissor or blending, alpha test above 0.1, modulate, all colours.
void render_picture_state(int w, int h, float left, float right);
// One textured quad of a layer (inside glBegin(GL_QUADS)).
void render_layer_quad(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1);
// The texture as the HUD split's runs: each text-layer blob moved with the HUD shift.
void render_draw_layer_hud_split(uint32_t texture);

// Builds the two 640 x 480 text layers and the HUD mask from the board's text memory;
// the results say which layer got pixels.
void render_build_text_layers(bool* colour_used, bool* shadow_used);
const uint8_t* render_text_colour_layer();  // 640 x 480 RGBA
const uint8_t* render_text_shadow_layer();
const uint8_t* render_hud_mask();           // 640 x 480 bytes
// The final colour table from the gamma ROMs and the mixer gains (768 bytes: r, g, b).
void render_build_final_lut(uint8_t* table);
// Layer uploads made so far (diagnostics and tests).
int render_layer_upload_count();

// Test aid: forget the switches read once and the first-draw reset.
void render_frame_reset_for_tests();
