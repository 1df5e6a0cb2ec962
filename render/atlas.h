// The texture atlas: texel rectangles of the video ROMs baked through a palette bank into
// RGBA regions of a few large GL textures, a hashed cache of them, and the per-frame
// budget of baked texels with its placeholder and deferred bakes.
#pragma once
#include <cstdint>
#include "render/render.h"

constexpr int kAtlasFreeMax = 512;
constexpr int kAtlasDirtyMax = 128;
constexpr int kAtlasMaxPages = 28;
constexpr int kAtlasCacheSlots = 65536;
constexpr int kAtlasRequestMax = 8192;

struct AtlasRect {
    uint16_t x, y, w, h;
};

struct AtlasPage {
    uint32_t texture;
    int32_t shelf_x, shelf_y, shelf_h;
    AtlasRect free_rects[kAtlasFreeMax];
    int32_t free_count;
    uint8_t* shadow;  // page x page RGBA; null when it could not be allocated
    AtlasRect dirty_rects[kAtlasDirtyMax];
    int32_t dirty_count;  // -1: more than 128, upload the bounds
    int32_t dirty_x0, dirty_y0, dirty_x1, dirty_y1;
};

// On-screen size of the quad being looked up (the quad drawer sets it around a lookup).
extern int atlas_screen_size;
// Set by a frame build that does its own pacing: the per-frame budget step is skipped.
extern int atlas_budget_suspend;

// The frame number the budget steps on; the scene walk's counter unless a board's
// frame build installs its own (null restores it).
void atlas_set_frame_source(uint32_t (*source)());

int atlas_enabled();
uint32_t atlas_lookup_budgeted(int us, int vs, int w, int h, int bank, int palette, int format, float* su,
                               float* sv, float* ou, float* ov);
uint32_t atlas_bake(int us, int vs, int w, int h, int bank, int palette, int format, float* su, float* sv,
                    float* ou, float* ov, int placeholder, int lookup_only);
void atlas_reset();
void atlas_choose_page_size();
void atlas_page_create(int n);
void atlas_mark_dirty(int page, int x, int y, int w, int h);
void atlas_page_upload(uint32_t texture);
void atlas_set_flush_hook(void (*hook)(uint32_t texture));
uint32_t atlas_first_texture();
uint32_t atlas_page_texture(int page);
void atlas_set_budget(long budget, long deferred_budget);
uint8_t atlas_texel_fetch(int u, int v, int bank);

// Inspection for tests and reports.
int atlas_page_size();
int atlas_page_count();
int atlas_most_pages();
const AtlasPage* atlas_page(int n);
int atlas_queue_depth();
int atlas_live_entries();
// Test aid: frees everything and forgets the switches read once and the chosen page size.
void atlas_reset_for_tests();
