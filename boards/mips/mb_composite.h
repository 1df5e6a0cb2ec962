// The software picture of one frame: background, text under the 3D, the polygons in
// drawing order (with a depth pre-pass), text again over covering 3D pixels, gamma; and
// the in-between frames of motion smoothing. The renderer object holds everything that
// lives from one composition to the next, so each user (render thread, GPU gate, tests)
// has its own. Render thread only, apart from the depth switch.
#pragma once
#include <cstdint>

#include "boards/mips/mb_raster.h"

constexpr int MB_PAIR_CHAINS = 16384;
constexpr int MB_PIXELS = MB_PIC_W * MB_PIC_H;

// What the triangle fill reads, set up for each composed frame.
struct MbFrameContext {
    uint32_t* picture;
    int depth_on, depth_pass;
    float tolerance;
    int fade_on;
    int32_t fade, fade_c[3];
    int32_t alpha, alpha_pen;
    int gain_on;
    int32_t gain[3];
    int fog_on;
    int32_t fog_c[3];
    const uint8_t* fog_table;
    const uint32_t* palette;
    const uint8_t* ram3d_c;
    int seam_test;
    int seam_model;  // -1 none
};

struct MbRenderer {
    MbFrameContext fc;
    uint8_t layer_map[MB_PIXELS];  // bit 1 drawn by 3D, 4 text
    float nearest[MB_PIXELS];
    uint16_t owner[MB_PIXELS];
    uint8_t band[MB_PIXELS];
    uint16_t pens[MB_PIXELS];      // text colour indexes of the composition
    uint8_t text_map[MB_PIXELS];   // the text render's layer ids
    // In-between pairing over the previous frame's entries.
    uint64_t key[MB_RLIST_MAX];
    uint8_t used[MB_RLIST_MAX];
    int32_t link[MB_RLIST_MAX];
    int32_t head[MB_PAIR_CHAINS], tail[MB_PAIR_CHAINS];
    // Gun flash: the kind of fade of the last rendered frame and the flash's frames so far.
    int32_t last_fade_kind;  // 0 none, 1 white, 2 other
    int32_t flash_frames;    // 0 no flash running
    // BW2_ZFIGHT: the entry pairs reported for the last frame and this one, in report order.
    int32_t zfight_prev[4096][2], zfight_cur[4096][2];
    int32_t zfight_prev_n, zfight_cur_n;
    uint32_t scratch[MB_PIXELS];  // in-between picture of BW2_MIDSHOTS
    uint8_t video_palette[MB_PALETTE_ENTRIES * 4];  // the layer mix's palette layout (00 RR GG BB)
};

// Zeroed, or null when out of memory; never freed by the pipeline.
MbRenderer* mb_renderer_new();

// Composes frame (rendered into res) into picture (640 x 480, 0x00RRGGBB).
void mb_composite(MbRenderer* r, const MbFrameInput& frame, const MbRasterOut& res, uint32_t* picture);

// An in-between: cur's head with entries placed at fraction t (0 < t < 1) from prev.
struct MbMidframe {
    MbFrameInput view;  // cur's, with entries pointing here
    int32_t entry_count;
    MbRenderEntry entries[MB_RLIST_MAX];
    MbRasterResults results;
};
// Builds and renders the in-between into *slot (allocated zeroed on first use); index is
// its place among the frame's in-betweens (0 = first). 0 when it cannot be allocated.
int mb_midframe(MbRenderer* r, MbMidframe** slot, const MbFrameInput& prev, const MbFrameInput& cur, double t,
                int index);
// The steps: cur's entries (count entry_count) placed at t into out; then the render of
// the in-between made of them, and its BW2_MIDSHOTS picture when it is a frame's first.
void mb_midframe_entries(MbRenderer* r, const MbFrameInput& prev, const MbFrameInput& cur, double t,
                         MbRenderEntry* out);
void mb_midframe_finish(MbRenderer* r, const MbFrameInput& mid, const MbRasterOut& res, int index);

// Depth switch: BW2_DEPTH when set (first character "1"), else the profile's default;
// mb_depth_set changes it unless the environment decides.
int mb_depth_enabled();
float mb_depth_tolerance();
void mb_depth_set(int on);
// The compositor's switches as the snapshot carries them (in place of the environment).
void mb_composite_use_switches(const MbRenderSwitches& sw);
void mb_composite_reset_switches_for_test();
