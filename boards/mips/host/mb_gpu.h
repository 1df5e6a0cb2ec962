// The MIPS GPU renderer: a finished frame snapshot drawn with GLSL 1.30 into textures of
// 1 to 4 times the board's size and optionally wider than 4:3, with the software
// compositor's rules in integer shader maths. One renderer object belongs to one GL
// context (its textures, programs and framebuffers are that context's names); call it
// only with that context current, on its thread. The mb_gpu_* calls without an object
// act on the window host's renderer.
#pragma once
#include <cstddef>
#include <cstdint>

struct MbFrameSnapshot;
struct MbGpu;

// A renderer not yet started (null when out of memory); lives for the process.
MbGpu* mb_gpu_new();
// Frees a renderer that will not be used again (one that did not start, or a test's); its
// GL names stay with their context.
void mb_gpu_delete(MbGpu* g);
// Starts it on the current context: switches, GL version checks, entry points, programs,
// ROM textures, targets. Every failure prints its "[GPU]" line; 1 when active.
int mb_gpu_start(MbGpu* g);
int mb_gpu_is_active(const MbGpu* g);
// Draws the snapshot (none or inactive: nothing) and returns the output texture.
unsigned mb_gpu_draw(MbGpu* g, const MbFrameSnapshot* snapshot);
// 640 x 480 x 0x00RRGGBB sampled from the output at each board pixel's centre; zeros when
// inactive.
void mb_gpu_picture(MbGpu* g, uint32_t* dst);
// The output as W x H RGB rows from the board's top; W, or 0 when inactive or short.
int mb_gpu_rgb(MbGpu* g, unsigned char* buffer, size_t size);
void mb_gpu_size(const MbGpu* g, int* w, int* h);
int mb_gpu_scale_of(const MbGpu* g);
int mb_gpu_wide_extra_of(const MbGpu* g);
void mb_gpu_set_scale_of(MbGpu* g, int scale);  // clamped to 1..4; 0 or less: 1
void mb_gpu_set_wide_of(MbGpu* g, int extra);   // clamped to 0..400 board pixels a side

// ---- The window host's renderer ----
// After the window's GL context exists; 1 when the GPU path is active (it then also
// serves the render thread's picture read-back).
int mb_gpu_init();
MbGpu* mb_gpu_host();  // null before mb_gpu_init
int mb_gpu_active();
unsigned mb_gpu_draw_frame(const MbFrameSnapshot* snapshot);
void mb_gpu_read_picture(uint32_t* dst);
int mb_gpu_read_rgb(unsigned char* buffer, size_t size);
int mb_gpu_scale();
int mb_gpu_wide_extra();
void mb_gpu_set_scale(int scale);
void mb_gpu_set_wide(int extra);

// ---- Building blocks (the renderer's own steps) ----
// A compiled shader, or 0 after its "[GPU] shader:" line.
unsigned mb_gl_compile_shader(unsigned type, const char* src);
// A linked program with attributes[i] at location i, or 0 after its "[GPU] shader:" or
// "[GPU] link:" line.
unsigned mb_gl_link_program(const char* vs_src, const char* fs_src, const char* const* attributes, int n);
// The renderer's targets at its scale and width; false when a colour target is incomplete.
bool mb_gl_make_targets(MbGpu* g);
// A nearest-filtered, clamped texture (data may be null).
unsigned mb_gl_make_texture(int w, int h, int internal_format, unsigned format, unsigned type, const void* data);
void mb_gl_draw_quad(MbGpu* g);
// Text pass 0 (coverage), 1 (under the 3D) or 2 (over covering 3D) into the bound target.
void mb_gl_composite_pass(MbGpu* g, const MbFrameSnapshot* s, int pass);
