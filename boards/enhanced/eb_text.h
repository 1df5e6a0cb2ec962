// The enhanced board's text layer: a scrolling 64 x 64 map of 16 x 16 four-bit tiles
// rasterised into a 640 x 480 RGBA image with the spot table (pens turned into darkness
// masks), the layer fade and the mixer's translucency; and the layer's edge shades drawn
// into the side margins of wide pictures.
#pragma once
#include <cstdint>

struct EbMixerState;

constexpr uint32_t kEbTextCopyBytes = 0x20000;  // cgram (0x1E000) then the tile map
constexpr uint32_t kEbTextMapOffset = 0x1E000;
constexpr int kEbTextWidth = 640, kEbTextHeight = 480;

struct EbTextState {
    const uint8_t* text;  // the frame's text copy
    const uint8_t* pal;   // three planes of 32768 bytes
    uint16_t tmattr[8];
    int enabled;
};

// Binds the frame's text copy, palette and text registers. Returns 1.
int eb_text_init(EbTextState* st, const uint8_t* text_copy, const uint8_t* pal, const uint16_t tmattr[8]);
// The spot table (2048 control words) and its enable; active when enabled and non-null.
void eb_video_set_spot(const uint16_t* spot, int enable);
// The layer into rgba (640 x 480 x 4); fill 0 leaves unwritten pixels transparent.
void eb_text_raster(const EbTextState* st, const EbMixerState* mix, uint8_t* rgba, int fill);

// The margin extension, shared with the compositor: per row the left and right edge
// columns' shade pixels, the columns (-1 = none), and the strip texture.
struct EbTextEdges {
    uint8_t strip[kEbTextHeight][2][4];
    int upload_pending;
    int left_column, right_column;
    uint32_t texture;  // 0 until made
};
EbTextEdges* eb_text_edges();
// Finds the edge columns of a raster (more than 239 dark translucent pixels) and fills
// the strip from them; marks it for upload.
void eb_text_scan_edges(const uint8_t* rgba);
// A dark translucent shade pixel: alpha 1..254, red, green and blue at most 24.
inline bool eb_text_is_shade(const uint8_t* px) {
    return px[3] >= 1 && px[3] <= 254 && px[0] <= 24 && px[1] <= 24 && px[2] <= 24;
}
// Draws the edge strip into the margins with the current GL state (blending on).
void eb_text_extend();
