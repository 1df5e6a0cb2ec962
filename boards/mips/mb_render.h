// The frame snapshot and the render thread. Once a frame (at vblank start) the main thread
// copies what the picture depends on, and the render list of the previous interval, into
// the free one of two snapshot buffers; a render thread rasterises and composes it while the
// guest runs the next frame. The rasteriser and compositor are reached through MbRenderOps,
// so tests can put a recording stub in their place.
//
// Threads: everything here is main thread, except what MbRenderOps' render, compose and
// midframe do (render thread, on the snapshot they are given). A snapshot carries its own
// settings and switches: the render thread reads nothing the main thread writes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "boards/mips/mb_frame.h"
#include "boards/mips/mb_rlist.h"

constexpr int MB_POLY_MAX = 30000;
constexpr int MB_FOG_SLOTS = 8192;
constexpr int MB_SNAP_W = 640, MB_SNAP_H = 480;
constexpr int MB_SNAP_PIXELS = MB_SNAP_W * MB_SNAP_H;

// The Gorin video registers as the rasteriser sums them up (low bytes unless computed).
struct MbGorinState {
    int32_t gain_r, gain_g, gain_b;
    int32_t alpha_colour, alpha_pen, alpha;
    int32_t fade_r, fade_g, fade_b, fade, fade_ctl;
    int32_t layer_ctl;   // bit 0: 3D layer on, bit 2: text layer on
    int32_t background;  // 0x00RRGGBB
    int32_t fog_on;
    int32_t fog_r, fog_g, fog_b;
};

// One projected polygon.
struct MbPolyRecord {
    float verts[8][6];  // sx, sy, q = 1/z, u*q, v*q, s*q
    int32_t nverts;
    uint32_t zkey;      // bits 0-20 depth (larger = farther), 21 and up the priority band
    int32_t order;
    int32_t stencil, cmode, tbase, colour, blend, layer, translucent;
    int32_t vp_x, vp_y, off_x, off_y;
    int32_t entry, model, fog;
};

// Switches marked "read once" of the 3D pipeline, read on the main thread (through
// platform/env, names from the game's switch prefix) before the render thread starts, and
// copied into every snapshot. -1 marks "unset" where unset means off.
struct MbRenderSwitches {
    // Snapshot (main thread).
    int32_t gamma_tables;   // GAMMA unset or not starting with '0': the guest's gamma tables
    int32_t pic_set;        // PIC given as "%d,%d,%d"
    MbPicPercent pic;       //   its three values, clamped to the settings' ranges
    int32_t gorinram;       // GORINRAM: the submit (from 1) that dumps the Gorin window; 0 off
    int32_t rllog;          // RLLOG set
    int32_t smooth_env;     // SMOOTH: -1 unset, 1 starting with '1', else 0
    // Rasteriser.
    int32_t gun_flash_env;  // ENG_GUN_FLASH: -1 unset, else the percent (0..100)
    int64_t gorinframes_first, gorinframes_last;  // GORINFRAMES "%ld:%ld"; first -1: off
    int64_t gorindump;      // GORINDUMP: the rendered snapshot (from 1); 0 off
    int32_t zjitter;        // ZJITTER; 0 off
    int32_t zfight;         // ZFIGHT: the depth distance; -1 off
    int64_t polydump;       // POLYDUMP: the rendered snapshot, or the board frame (below); -1 off
    int32_t polydump_by_frame;  //   given as "f<board frame>"
    float zreject;          // ZREJECT; below 0: off
    float znear;            // ZNEAR, default 0.0001
    float xycull;           // XYCULL, default 4096
    int32_t xycull_all;     // XYCULL_ALL set
    int32_t hidemodel_set;  // HIDEMODEL given (a number)
    int32_t hidemodel;
    int32_t onlymodel;      // ONLYMODEL; -1 unset (or negative)
    // Compositor.
    int32_t depth_env;      // DEPTH: -1 unset, 1 starting with '1', else 0
    float depth_tolerance;  // DEPTH_TOL p: 1 - p/100, default 0.98
    int32_t seamtest;       // SEAMTEST (a number); 0 off
    int32_t seammodel_set;  // SEAMMODEL given (a number)
    int32_t seammodel;
    char midshots_folder[256];  // MIDSHOTS "folder:N" (N after the last colon)
    int32_t midshots_every;     //   N; 0 off
};

// The picture settings as they stood at the submit.
struct MbRenderSettings {
    int32_t soft_picture;   // compose the software picture
    int32_t smooth;         // make in-between snapshots
    int32_t inbetweens;     // 1 or 2 per frame
    MbPicPercent pic;       // already applied to the gamma ramps
    // Filled by MbRenderOps::settings (the renderer's own settings).
    int32_t depth;
    float depth_tolerance;
    int32_t gun_flash_pct;  // 0..100
};

// One snapshot buffer: a single zero-filled allocation kept for the process.
struct MbFrameSnapshot {
    uint8_t gorin_regs[64];         // guest 0x6A08000..: 32 registers, big-endian
    uint8_t gamma[3][256];          // red, green, blue ramps
    uint32_t palette[MB_PALETTE_ENTRIES];  // 0x00RRGGBB
    uint8_t text_ram[0x20000];      // guest 0x6800000..
    uint16_t scroll[1024];          // as mb_scroll_table_copy fills them
    uint32_t scroll_base;
    uint16_t ram3d_c[0x20000];      // window C of the 3D RAM port, guest byte order
    int32_t entry_count;
    MbRenderEntry entries[MB_RLIST_MAX];
    uint16_t pcz_bank[256];
    int32_t ram3d_ctl_bit0;
    uint32_t snapshot_no;           // 1 for the first submit
    uint32_t board_frame;           // the board's frame counter at the submit
    MbRenderSettings settings;
    MbRenderSwitches sw;
    // ---- Render results (render thread). Everything above is the head an in-between copies.
    MbGorinState gorin;
    int32_t poly_count;
    MbPolyRecord polys[MB_POLY_MAX];
    uint32_t poly_order[MB_POLY_MAX];
    uint16_t text_words[MB_SNAP_PIXELS];  // colour index; bit 15: covered by the text layer
    uint8_t fog_table[MB_FOG_SLOTS];
    int16_t line_table[MB_SNAP_H];
};
static_assert(std::is_trivially_copyable_v<MbFrameSnapshot>, "snapshots are copied as raw records");
constexpr size_t MB_SNAPSHOT_HEAD = offsetof(MbFrameSnapshot, gorin);

// ---- The seam: what the render thread calls ----
struct MbRenderOps {
    // Rasterise one snapshot (records, Gorin summary, fog, text words, line table).
    void (*render)(MbFrameSnapshot* s);
    // Compose the 640 x 480 software picture (0x00RRGGBB) of a rendered snapshot.
    void (*compose)(const MbFrameSnapshot* s, uint32_t* picture);
    // The in-between of prev and cur at fraction t into *slot (allocated zeroed on first
    // use and kept); 1, or 0 when it cannot be made.
    int (*midframe)(MbFrameSnapshot** slot, const MbFrameSnapshot* prev, const MbFrameSnapshot* cur, double t);
    // Main thread, at each submit: the renderer's own settings into the snapshot's record.
    void (*settings)(MbRenderSettings* s);
};
// The rasteriser's and compositor's entry points, the ops used unless a test sets others.
void mb_raster_render_frame(MbFrameSnapshot* s);
void mb_composite_frame(const MbFrameSnapshot* s, uint32_t* picture);
struct MbRenderer;
// The same composition with a renderer of the caller's own (the GPU gate, main thread,
// while the render thread is idle); the compositor's switches as last taken.
void mb_composite_snapshot(MbRenderer* r, const MbFrameSnapshot* s, uint32_t* picture);
int mb_render_midframe(MbFrameSnapshot** slot, const MbFrameSnapshot* prev, const MbFrameSnapshot* cur, double t);
void mb_render_renderer_settings(MbRenderSettings* s);
// Null puts the real ones back; a null entry skips its phase. Taken when the render thread
// starts: set them before the first submit (or after mb_frame_reset_for_test).
void mb_render_set_ops(const MbRenderOps* ops);

// ---- Main thread ----
// Copies the frame's state into the free buffer and hands it over (waits while the
// previous snapshot is still rendering). The first call starts the render thread.
void mb_frame_snapshot_submit();

// The newest finished snapshot with its picture and in-betweens, taken under one lock.
// Valid until the caller's next submit.
struct MbFrameView {
    const MbFrameSnapshot* snapshot;  // null before the first render finishes
    const uint32_t* picture;          // its software picture (null with the snapshot)
    int midframes;                    // valid in-betweens
    const MbFrameSnapshot* midframe[2];
    uint32_t generation;              // the submit count when taken
};
MbFrameView mb_frame_latest();
// The same after waiting until no snapshot is pending.
MbFrameView mb_frame_latest_wait();
// True while no submit happened since the view was taken.
bool mb_frame_view_current(const MbFrameView& v);
#ifdef NDEBUG
inline void mb_frame_view_check(const MbFrameView&) {}
#else
void mb_frame_view_check(const MbFrameView& v);  // asserts mb_frame_view_current
#endif

// The newest software picture (640 x 480 x 4 bytes); zeros before the first render
// finishes; the GPU path's read-back when the software picture is off.
void mb_picture_copy(uint32_t* dst);
void mb_picture_copy_wait(uint32_t* dst);
// The GPU path's read-back (host glue); null: zeros.
void mb_render_set_gpu_reader(void (*read_picture)(uint32_t* dst));

// Settings (copied into the next snapshot).
void mb_render_set_soft_picture(int on);
int mb_smooth_enabled();
void mb_smooth_set(int on);                 // no effect while SMOOTH is set
void mb_smooth_set_display_hz(int hz);      // 2 in-betweens from 150 Hz, else 1
// "pic_gorin", "pic_gamma", "pic_bright" through the settings store's integer reader.
void mb_picture_settings_load(int (*get_int)(const char* key, int dflt));

// The switches as read (main thread; reads them on first use).
const MbRenderSwitches& mb_render_switches();
// Snapshots submitted so far: the frame count of the exit report.
unsigned long mb_frame_snapshot_count();

// Tests: stops the render thread, frees nothing, and clears every state and setting; the
// switches are read again at the next use.
void mb_frame_reset_for_test();
// Tests: the next first submit finds no memory for the snapshots.
void mb_frame_fail_alloc_for_test();
