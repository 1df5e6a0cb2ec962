// The renderer's per-frame list of quads, the DSP's polygon records with the gate that
// decides whether the display list belongs to the frame, and the depth sort. The
// records are board-neutral: the enhanced board's frame build and the older board's
// mixer fill and draw the same RenderQuad.
#pragma once
#include <cstdint>
#include "render/render.h"

// One vertex: screen position in 1/16 pixel (saturated), view depth, texel u/v,
// brightness and whether it was projected.
struct RenderVertex {
    int32_t sx, sy;
    int32_t z;
    int32_t u, v;
    int32_t bri;
    int32_t valid;
};

constexpr int kQuadMaxVerts = 10;

struct RenderQuad {
    RenderVertex src[4];                 // corners before clipping
    RenderVertex vtx[kQuadMaxVerts];     // clipped polygon in drawing order
    int nvtx;                            // < 3: nothing drawn
    RenderVertex gb_vtx[kQuadMaxVerts];  // re-clipped to the guard band
    int gb_nvtx;                         // 0 unused, -1 nothing left, else 3..10
    uint32_t colour;                     // bits 8-14 bank, 15 no fog, 16-23 flat brightness
    uint8_t tex_bank;                    // 4 bits
    uint8_t tex_format;                  // 4 bits
    uint8_t fog_table;                   // 2 bits
    uint32_t zsort;                      // bits 21-23 band, 0-20 depth
    uint32_t cz;                         // 24 bits
    uint16_t fog_depth;                  // 13 bits
    int id;
    int pick;
    int clip_x0, clip_x1, clip_y0, clip_y1;
    uint16_t u_min, u_max, v_min, v_max;
    uint8_t colour_mode;                 // 3 bits
    uint8_t direct;                      // 1 from a DspPolyRecord
};

// Bounds of q's drawn corners in whole pixels (rounded down); x0 > x1 when it has none.
inline void render_quad_pixel_bounds(const RenderQuad* q, int* x0, int* x1, int* y0, int* y1) {
    int lx = 1 << 30, hx = -(1 << 30), ly = 1 << 30, hy = -(1 << 30);
    for (int i = 0; i < q->nvtx && i < kQuadMaxVerts; i++) {
        const int x = q->vtx[i].sx >> 4, y = q->vtx[i].sy >> 4;
        if (x < lx) lx = x;
        if (x > hx) hx = x;
        if (y < ly) ly = y;
        if (y > hy) hy = y;
    }
    *x0 = lx;
    *x1 = hx;
    *y0 = ly;
    *y1 = hy;
}

struct RenderSortKey {
    int32_t zsort, id, index;
};

struct RenderList {
    RenderQuad* quads;
    int count;
    int capacity;
    int next_id;
    RenderSortKey* sort_keys;
    int sort_capacity;
};

constexpr int kDspPolyMax = 4096;
constexpr int kRenderListFirstCapacity = 8192;

// The renderer's one list, reused from frame to frame.
RenderList* render_list();
// count and next_id back to 0; the storage stays.
void render_list_reset();
// Copies the quad in (growing by doubling; a failed growth drops it and gives 0), sets
// its id and, for non-direct quads, its pick from the current object code.
uint32_t render_list_append(const RenderQuad* quad);
// Sorts for drawing: larger zsort first, then larger id first (smaller with ids_ascending).
void render_list_sort(RenderQuad* quads, int count, bool ids_ascending);

// The code of the display-list object being decoded, -1 outside one.
void render_set_current_object(int code);
int render_current_object();

// A quad with zeroed corners and fields, no vertices, the full-screen clip window and
// no pick; the vtx and gb_vtx slots are left for the producer to fill.
void render_quad_init(RenderQuad* q);

// ---- DSP polygon list and gate ----
struct DspGateState {
    uint64_t frames_seen;
    uint64_t armed_until;
    bool block_started;
    bool enabled;
};
int render_dsp_poly_count();
const DspPolyRecord* render_dsp_poly_get(int i);
void render_dsp_poly_clear();
bool render_dsp_frame_gate(bool want);
const DspGateState* render_dsp_gate_state();
// Test aid: the gate back to its start state and the record list empty.
void render_dsp_reset();

// The depth of a DSP vertex from its exponent (bits 0-5 of the word) and mantissa.
int32_t render_dsp_depth(uint32_t exponent, uint32_t mantissa);
// One DSP record as a direct quad (not appended).
void render_dsp_record_to_quad(const DspPolyRecord* rec, RenderQuad* out);
// Converts and appends every held record, then empties the record list.
void render_dsp_convert_all();
