// What the enhanced frame build leaves for the compositor, and the test seams around it.
#pragma once
#include <cstdint>

#include "boards/enhanced/eb_video.h"

struct RenderQuad;
struct FogSample;
struct EbSpriteBlock;
struct EbSpriteState;
struct EbTextState;

constexpr int kEbMaxBlocks = 1024;

// The frame's quads (sorted) and sprite blocks (sorted), both by descending key.
const RenderQuad* eb_video_quads(int* count);
const EbSpriteBlock* eb_video_blocks(int* count);
uint32_t eb_video_frame_number();
int eb_video_hud_detected();
const EbVideoLayout* eb_video_layout();
const uint16_t* eb_video_spot(int* in_force);
EbSpriteState* eb_video_sprite_state();
EbTextState* eb_video_text_state();
int eb_video_no_text();

// The walk's accept callback: the stored quad's id, 0 when dropped.
int eb_render_accept_quad(const RenderQuad* quad);
// Quad drawer callbacks: colour-zone fog and the polygon colour factors.
int eb_render_cz_hook(const RenderQuad* quad, FogSample* out);
void eb_render_fade_hook(float* r, float* g, float* b);
void eb_render_clip_log();

// The polygon point data handed to the renderer (the video-ROM load does it; tests too).
void eb_video_set_point_data(const int32_t* points, uint32_t count);
int eb_video_has_point_data();

// Test aids: the quad storage's allocation count, and everything back to the start.
int eb_video_quad_allocations();
void eb_video_reset_for_tests();
