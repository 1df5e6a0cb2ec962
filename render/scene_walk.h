// The per-frame scene walk: DSP quads, then the display list in polygon RAM (camera,
// matrix, attribute and object packets), each object's model decoded from the DSP's
// point memory, transformed, shaded, culled, clipped and projected into quads. The walk
// and decode are board-neutral: word readers and the emit operation are parameters.
#pragma once
#include <cstdint>
#include "render/render_list.h"

// Reads a 24-bit word sign-extended to 32 bits.
typedef int32_t (*RenderWordReader)(uint32_t addr);
// Receives one finished quad; the result is handed back to the decode's caller.
typedef uint32_t (*RenderEmitFn)(const RenderQuad* quad, void* ctx);

struct ObjectMatrix {
    int32_t rot[3][3];
    int32_t trans[3];
    int32_t focal;
    int32_t focal_shift;
    int32_t centre_dx, centre_dy;
    float win_left, win_right, win_top, win_bottom;
    int32_t win_valid;
    uint32_t objshift;
    uint32_t cz;
    int32_t band_base;
    int32_t mirror_parity;
    int32_t view[3][3];
    int32_t light[3];
    int32_t shade_offset, shade_scale;
    int32_t colour_mode;
};

struct WalkParams {
    uint32_t start;
    bool colour_mode;         // type-16 packets set the colour mode
    int32_t* focal;           // optional results: the last camera's values
    int32_t* focal_shift;
    int32_t* centre_dx;
    int32_t* centre_dy;
};

constexpr uint32_t kDisplayListStart = 0x2FF;
constexpr int kWalkMaxPackets = 4096;
constexpr int kObjectMaxEntries = 4096;
constexpr int kShadeMax = 512;
// Object code 5's table lives in point RAM.
constexpr uint32_t kObjectPointRamTable = 0xF00000;

// Word sources. Polygon RAM of the board memory (address & 0x7FFF).
int32_t render_polyram_read_cb(uint32_t addr);
// Point memory: words below count come from rom, the rest from other (0 without one).
void render_set_point_memory(const int32_t* rom, uint32_t count, RenderWordReader other);
int32_t render_point_read(uint32_t addr);

// The list append in emit form.
uint32_t render_list_emit(const RenderQuad* quad, void* ctx);

int render_walk_display_list(RenderWordReader rd, const WalkParams* params, RenderEmitFn emit,
                             void* ctx);
void render_set_object_matrix(const ObjectMatrix* m);
const ObjectMatrix* render_object_matrix();
void render_decode_object(int code, RenderEmitFn emit, void* ctx);
void render_vertex_shade(uint32_t point_addr);
uint32_t render_decode_polygon(int32_t colour_b, uint32_t data_addr, int32_t word_c, int32_t word_a,
                               int32_t flags, RenderEmitFn emit, void* ctx);
void render_decode_scaled(int32_t word, int32_t* mantissa, int32_t* shift);

// Shade table (tests and diagnostics).
void render_shade_reset();
int render_shade_count();

// The frame's latched mixer values and HUD detection, for the frame draw.
struct SceneFrameState {
    uint32_t frame;       // walks while the video ROMs are loaded
    int bg_bank;
    int text_bank;
    int shadow_on;
    bool hud_detected;
    bool list_walked;     // the gate let the display list in
};
const SceneFrameState* render_scene_state();
// The base board's frame walk (base_scene.cpp) fills it.
SceneFrameState* render_scene_state_edit();
// Forgets the frame state and the object and cull logs' switches.
void render_scene_walk_state_reset();

// Test aid: forget the switches read once and the frame counter.
void render_scene_reset_for_tests();
