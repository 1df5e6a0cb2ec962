// The older board's video: sprite ROMs, sprite RAM and its mirrors, sprite evaluation and
// drawing, the polygon sink with its software rasteriser and double buffer, the published
// quad list for the GL picture, and the software mixer into a 496 x 480 RGB picture.
#pragma once
#include <cstdint>

#include "boards/older/dsp_pair.h"

constexpr int kObScreenW = 496;
constexpr int kObScreenH = 480;
constexpr int kObScreenPixels = kObScreenW * kObScreenH;
constexpr int kObRgbBytes = kObScreenPixels * 3;
constexpr int kObMaxQuads = 16384;
constexpr int kObMaxSprites = 256;
constexpr uint32_t kObSpriteRomBytes = 0x400000;  // 16384 tiles of 16 x 16 pens
constexpr uint16_t kObLayerEmpty = 0xFFFF;

// Compose flags.
constexpr int kObComposeSoftware = 1;
constexpr int kObComposeGl = 2;

// Layer ids of the mixer, per pixel.
constexpr uint8_t kObLayerPolygon = 8;
constexpr uint8_t kObLayerDepthSprite = 1;
constexpr uint8_t kObLayerShadeBit = 0x10;  // the sprite pen was 0 or 1

struct ObSpriteTile {
    uint16_t code;      // tile-map word (bit 15: no tile)
    int32_t x, y;       // start, 16.16
    int32_t sx, sy;     // scale, 16.16: screen pixels per source pixel
};

// The per-sprite record, rebuilt every frame.
struct ObSprite {
    bool off;
    bool hflip, vflip;
    int tiles;
    int clip_x0, clip_x1, clip_y0, clip_y1;  // scroll applied, inclusive
    uint16_t bank;
    int colour, priority;
    int map_index;
    int shift;  // wide-HUD shift in columns (0: drawn into the 496-column layer)
    ObSpriteTile tile[256];
};

void ob_video_bind(const uint16_t* palette_a, const uint16_t* palette_b, const uint16_t* sprite_ram,
                   const uint16_t* sprite_regs, const uint16_t* video_enable);
// Reads one ROM file of len bytes ("[ORVV] cannot open %s", "[ORVV] short %s").
bool ob_video_read_rom(const char* folder, const char* name, uint8_t* buf, uint32_t len);
// The eight 512 KB sprite ROMs, interleaved into the 4 MB image; false at the first failure.
bool ob_video_load_sprite_roms(const char* folder, const char* const names[8]);
// The tile image (allocated on first use), pens of tile t at t * 256.
uint8_t* ob_video_sprite_rom();
void ob_video_sprite_ram_write(uint16_t* sprite_ram, uint32_t word, uint16_t value, uint16_t mask);

void ob_video_set_software(bool on);
bool ob_video_software();
void ob_video_on_polygon(const ObPolyQuad* q);
void ob_video_on_frame_end();
const ObPolyQuad* ob_video_quads(int* count, const uint16_t** colours, const int32_t** depths);
int ob_video_quad_count();
uint32_t ob_video_quad_overflow();

void ob_video_draw_sprites();
void ob_video_compose(int flags);
const uint8_t* ob_video_rgb();
bool ob_video_write_ppm(const char* path);

void ob_video_set_wide_backdrop(int columns);
int ob_video_wide_backdrop();
void ob_video_set_wide_hud(bool on);

// Read access for the GL picture, statistics and tests.
const ObSprite* ob_video_sprites(int* count);
const uint16_t* ob_video_sprite_layer();
const uint16_t* ob_video_picture_index();
const uint8_t* ob_video_layer_ids();
const uint8_t* ob_video_polygon_flags();
const uint16_t* ob_video_polygon_colour();  // the finished set
const uint16_t* ob_video_polygon_depth();
// Mixer tables shared with the GL picture.
extern const uint16_t kObDepthSpriteThreshold[16];
bool ob_video_depth_sprite_mode();
// The bound video-enable word and palettes (0 = A, 1 = B); null when not bound.
const uint16_t* ob_video_bound_enable();
const uint16_t* ob_video_bound_palette(int which);
const uint16_t* ob_video_bound_sprite_ram();
// LV_SPRLIST's text: "a", "a:b" or "a:b:c" (first and last frame, every c-th; c below 1
// is 1). False when it lists nothing.
bool ob_video_parse_sprlist(const char* text, uint32_t* first, uint32_t* last, uint32_t* every);
// One present tile of s into dst (stride columns, column xmin first), moved by xoff and
// clipped to the sprite's clip window (moved too), to columns xmin..xmax and rows 0..479.
void ob_video_draw_tile(uint16_t* dst, int stride, int xoff, int xmin, int xmax, const ObSprite& s,
                        const ObSpriteTile& t);
// Columns (or rows) of a tile at a 16.16 scale: round(16 x scale).
int ob_video_tile_size(int32_t scale);
// Fills the triangle (vertex pairs in screen pixels) into the drawing set.
void ob_video_fill_triangle(const double* xy, uint16_t colour, int32_t z);
