// The GL picture's CPU side: the sprite layer turned into texels that say how each pixel
// combines with the polygon under it, the wide layer with the sky chain carried into its
// margins and the shifted HUD sprites, and the palette bytes. The GL mixer
// (boards/older/host) uploads and mixes them.
#pragma once
#include <cstdint>

constexpr int kObPaletteTexW = 256, kObPaletteTexH = 128;

// Texel ops (high 16 bits): below 0x8000 opaque; 0x8000 + value depth-tested.
constexpr uint16_t kObOpDepthHighlight = 0xFFFB, kObOpDepthShadow = 0xFFFC, kObOpHighlight = 0xFFFD,
                   kObOpShadow = 0xFFFE, kObOpPolygon = 0xFFFF;

// The texel of layer value v: low 16 bits the index shown without a polygon, high 16 the op.
uint32_t ob_video_texel_of(uint16_t v, bool depth_mode);
// Builds this frame's texels and palette bytes (draws the sprites first when the software
// mixer did not); nothing but the picture-on flag when the picture is off.
void ob_video_gl_frame(bool software_ran);
const uint32_t* ob_video_texels();
int ob_video_texel_width();
const uint8_t* ob_video_palette_bytes();  // 256 x 128 RGB
const uint16_t* ob_video_depth_thresholds();
bool ob_video_gl_picture_on();
bool ob_video_depth_mode();
