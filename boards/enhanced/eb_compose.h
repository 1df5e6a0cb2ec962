// The enhanced board's picture compositor: the finished picture, its edges and textures.
#pragma once
#include <cstdint>

// The picture's horizontal span in picture x units (0..640 on a 4:3 target, wider
// beyond), set at the start of every picture; read by the text edge extension.
void eb_video_set_picture_edges(float left, float right);
float eb_video_left_edge();
float eb_video_right_edge();

// The compositor's textures (0 until made).
struct EbVideoTextures {
    uint32_t sprite, text, shade;
};
EbVideoTextures* eb_video_textures();
// A new 640 x 480 RGBA texture, bound, nearest filtering, clamped at the edges.
void eb_video_make_texture(uint32_t* name);

// The finished picture into the current GL target of w x h: background, quads and sprite
// blocks by key, fade, text layer, colour tables.
void eb_video_compose(int width, int height);

// Test counters: text rasters made and text-texture uploads done.
struct EbComposeCounters {
    long text_rasters, text_uploads;
};
const EbComposeCounters* eb_compose_counters();
// The text step alone (cache key, raster, split, edges), as the compositor runs it; for
// the benchmark. Returns 1 when the layer was rasterised anew.
int eb_compose_text_prepare();
// Test aid: forget the switches read once.
void eb_compose_reset_for_tests();
