// The 3D pipeline as main sees it: the 3D ROMs, the software picture switch and the
// counters of the exit report.
#pragma once

// Loads the point, tile-map and texture ROMs from the ROM folder; 1 when done.
int mb_raster_load_roms(const char* rom_folder);
// BW2_NO_RASTER: the render thread draws no software picture.
void mb_raster_set_software(int on);

struct Mb3dCounters {
    unsigned long frames, model_entries, immediate_polys, polys_drawn, unknown_commands;
};
Mb3dCounters mb_3d_counters();

// Per frame (frame hook): the hand-off of the frame's video state to the render thread,
// and the wait for it.
#include <cstdint>
void mb_render_submit_frame();
void mb_render_wait();
// The finished 640 x 480 picture (0x00RRGGBB) of the newest rendered frame.
void mb_render_finished_picture(uint32_t* picture);

// ---- The software rasteriser (render thread) ----
// One frame's video state (the snapshot's head) becomes the Gorin summary, the projected
// polygon records in drawing order, the fog table and the text layer as words. Every
// input is passed explicitly, so the render thread, the GPU gate and tests each use
// their own renderer object and results.
#include "boards/mips/mb_render.h"
#include "boards/mips/mb_rlist.h"
#include "boards/mips/mb_video.h"

// What the rasteriser and the compositor read of one frame: the snapshot's head.
struct MbFrameInput {
    const uint8_t* gorin_regs;  // the 32 Gorin registers, 64 bytes, big-endian words
    const uint8_t (*gamma)[256];  // red, green, blue ramps
    const uint32_t* palette;    // 32768 x 0x00RRGGBB
    MbVideoState video;         // the text render and layer mix's view of the same frame
    const uint8_t* ram3d_c;     // window C, big-endian words (mb_ram3d_word.h)
    const MbRenderEntry* entries;
    int32_t entry_count;
    const uint16_t* pcz_bank;   // 256 entries
    int32_t ram3d_ctl_bit0;
    uint32_t frame;             // board frame counter
    int32_t depth;              // depth pre-pass and test on
    float depth_tolerance;
    int32_t gun_flash_pct;      // 0..100; -1: the process's setting
};

// Where mb_raster_render_frame writes (the snapshot's render results, or MbRasterResults).
struct MbRasterOut {
    uint8_t* gorin_regs;  // 64 bytes: the registers as rendered (gun-flash dimming applied)
    MbGorinState* gorin;
    int32_t* count;
    MbPolyRecord* records;   // MB_POLY_MAX
    uint32_t* order;         // drawing order, MB_POLY_MAX
    uint16_t* text_words;    // 640 x 480: colour index; bit 15 = covered by text
    uint8_t* fog_table;      // MB_FOG_SLOTS
    int16_t* line_table;     // 480
};

// Render results of their own (tests, the GPU gate).
struct MbRasterResults {
    uint8_t gorin_regs[64];
    MbGorinState gorin;
    int32_t record_count;
    MbPolyRecord records[MB_POLY_MAX];
    uint32_t order[MB_POLY_MAX];
    uint16_t text_words[MB_PIC_W * MB_PIC_H];
    uint8_t fog_table[MB_FOG_SLOTS];
    int16_t line_table[MB_PIC_H];
    MbRasterOut out() { return {gorin_regs, &gorin, &record_count, records, order, text_words, fog_table, line_table}; }
};

struct MbRenderer;  // frame context, pairing tables, gun-flash state (mb_composite.h)

// Zeroed, or null when out of memory; never freed by the pipeline.
MbRasterResults* mb_raster_results_new();

// Renders one frame; in_between: an in-between (no gun flash, no diagnostics, no counters).
void mb_raster_render(MbRenderer* r, const MbFrameInput& frame, const MbRasterOut& out, int in_between);

// The steps, for tests. Records are appended to out (nothing once MB_POLY_MAX exist).
void mb_raster_model_entry(const MbRenderEntry& e, int entry_index, const MbRasterOut& out);
void mb_raster_polygon_entry(const MbRenderEntry& e, int entry_index, const MbRasterOut& out);
void mb_raster_direct_entry(const MbRenderEntry& e, int entry_index, const MbRasterOut& out);
// Projects nv vertices (x, y, z, u, v, s) into rec and sets its key; 0 when culled. The
// depth bias is bits 0..sign_bit of depth_word as a two's-complement number.
int mb_raster_project(MbPolyRecord* rec, const MbRenderEntry& e, const float (*v)[6], int nv, int mode,
                      uint32_t depth_word, int sign_bit);
// Keeps z >= near, adding the crossing points; at most 8 out. Returns the count out.
int mb_clip_polygon_z(int count, const float (*in)[6], float (*out)[6], float near_z);
void mb_entry_transform_vertex(const MbRenderEntry& e, int32_t x, int32_t y, int32_t z, float out[3]);
// The PCZ depth-fog table (lurem): fog amount by depth slot; 1 when any slot is not 0.
int mb_raster_pcz_fog(const uint16_t* pcz_bank, uint8_t fog[MB_FOG_SLOTS]);
// Drawing order: larger zkey first, then the record made first.
bool mb_rlist_compare(const MbPolyRecord& a, const MbPolyRecord& b);

// Gun flash percent (0..100; ENG_GUN_FLASH at first use, default 100).
void mb_gun_flash_set_pct(int pct);
int mb_gun_flash_pct();
// The render thread's switches, as the snapshot carries them (in place of the environment).
void mb_raster_use_switches(const MbRenderSwitches& sw);
// Test aid: the cached switches are read again at next use.
void mb_raster_reset_switches_for_test();
