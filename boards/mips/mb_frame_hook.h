// The per-frame hook the video timing runs at vblank start: scripted inputs, subtitles,
// dumps, the snapshot to the render thread, outputs, host pump, link frame, backup saves,
// recording or replay, the GPU comparison gate and shots. Switches are read on the first
// frame. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

void mb_frame_hook(uint32_t frame);

// "P6\n<w> <h>\n255\n" then red, green, blue per 0x00RRGGBB pixel; false when not written.
bool mb_write_ppm(const char* path, const uint32_t* pixels, int w, int h);

// The gate's comparison of two 640 x 480 pictures.
struct MbGateStats {
    long long sum;     // all channel differences
    long differ;       // pixels with a largest channel difference above 0
    long over16;       // ... above 16
    int max;           // the largest channel difference
};
MbGateStats mb_gate_compare(const uint32_t* a, const uint32_t* b);
// The "[GATE] frame ..." line and the two pictures "<folder>/soft_%05u.ppm", "gpu_%05u.ppm".
void mb_gate_report(const char* folder, uint32_t frame, int polygons, const uint32_t* soft, const uint32_t* gpu);

// The gate's GPU start (hidden window, context, GPU renderer), installed by the GL glue
// (boards/mips/host); 0 with the reason in err. Without one the gate turns off.
typedef int (*MbGateStartFn)(char* err, size_t err_size);
void mb_frame_hook_set_gate_start(MbGateStartFn fn);
// The gate's GPU side once started: draw draws the snapshot and reads the 640 x 480
// picture back (0 when it cannot); full gives the last drawn picture's RGB rows at the
// renderer's full size and its size, or null when it draws at native size.
struct MbFrameSnapshot;
struct MbGateGpu {
    int (*draw)(const MbFrameSnapshot* s, uint32_t* picture);
    const uint8_t* (*full)(int* w, int* h);
};
void mb_frame_hook_set_gate_gpu(const MbGateGpu* gpu);  // null: none

// Test aids: forget every cached switch and close the files; treat the host window as
// present; read replay lines from f (taken over) as from <prefix>_REPLAY.
void mb_frame_hook_reset_for_test();
void mb_frame_hook_force_window(int on);
void mb_frame_hook_replay_from(FILE* f);
// One frame of the replay alone (the fuzz target).
void mb_replay_step(uint32_t frame);
