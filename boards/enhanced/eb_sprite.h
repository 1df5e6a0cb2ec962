// The enhanced board's sprite chip: the sprite list in spr and the two vics groups become
// zoomed, clipped, tile-built rectangles (sprite blocks) with a 24-bit priority key, and
// each block is rasterised from the sprite ROM into an RGBA image of its own size.
#pragma once
#include <cstdint>

struct EbMixerState;

constexpr int kEbSprMaxEntries = 4096;
constexpr uint32_t kEbSprTileBytes = 1024;  // 32 x 32 pattern bytes, row-major

// Six words of one sprite (list words 0-3 and 4-5).
struct EbSpriteEntry {
    uint32_t w[6];
};

struct EbSpriteState {
    uint32_t* spr;  // host-order words of spr
    uint32_t spr_words;
    uint32_t* vics;  // host-order words of vics
    uint32_t vics_words;
    uint32_t vicsctl[32];
    int valid;
    const uint8_t* pal;  // three planes of 32768 bytes
    int loaded;
};

struct EbSpriteBlock {
    int32_t key;  // w4 & 0xFFFFFF
    int32_t x, y, width, height;
    int32_t index;  // position in the entry list
    int32_t prio;   // w5 low byte 0xFE: drawn over the text layer
    int32_t tile;   // w3 >> 16
};

// The target of one tile: the block's buffer and rectangle.
struct EbSpriteTarget {
    uint8_t* rgba;  // width x height RGBA pixels, row after row
    int x, y, width, height;
};

// Per-sprite parameters of the raster, with the sprite's clip window.
struct EbSpriteParams {
    int shade;        // 0 = none
    int fade;         // 0 = none
    int alpha;        // 255 - translucency
    int alpha_all;    // the alpha applies to every pen
    int alpha_pen;
    uint8_t shade_colour[3];
    uint8_t fade_colour[3];
    int clip_left, clip_right, clip_top, clip_bottom;
    int mode;  // 1: own buffer
};

// The sprite ROM buffer, its size (0: none) and the descriptor's sprite_list_option.
void eb_spr_set_rom(const uint8_t* rom, uint64_t size, int list_option);

// Copies spr and vics (big-endian images) into the state's host-order words; 0 when the
// word buffers cannot be allocated.
int eb_spr_load(EbSpriteState* st, const uint8_t* spr, uint64_t spr_size, const uint8_t* vics, uint64_t vics_size,
                const uint32_t vicsctl[32], const uint8_t* pal);
// Parses the list and writes at most max blocks, sorted; returns their count. The mixer
// is not used.
int eb_spr_build_blocks(EbSpriteState* st, const EbMixerState* mix, EbSpriteBlock* blocks, int max);
// Draws the block's sprite into rgba (width x height pixels, cleared first).
void eb_spr_raster_block(const EbSpriteState* st, const EbMixerState* mix, const EbSpriteBlock* block,
                         uint8_t* rgba, int mode);
// Draws one tile with origin (ox, oy) and signed size sw x sh.
void eb_spr_blit_zoomed(const EbSpriteTarget* target, const uint8_t* pal, int pal_base, uint32_t tile, int flip_x,
                        int flip_y, int ox, int oy, int sw, int sh, const EbSpriteParams* params);
// Sort order of blocks (qsort form): key descending, then list position descending.
int eb_spr_cmp_block(const void* a, const void* b);

// The entries of the last build.
int eb_spr_entry_count();
const EbSpriteEntry* eb_spr_entries();
