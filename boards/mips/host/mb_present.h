// The MIPS picture in the window: the newest picture of the render thread uploaded once a
// game frame, drawn with the display settings and the light-gun border, the mouse cursor,
// the game-area rectangle and the half-screen placement of two copies. Main thread, with
// the window's context current.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/display_geometry.h"

struct SDL_Window;

void mb_present_start(SDL_Window* window);  // the 640x480 picture texture
// Pacing's locked rate (0: none) and picture period, before each upload.
void mb_present_set_pacing(int locked_rate, uint64_t period_ns);
// A game frame's host frame has begun: its snapshot view is not drawn from any more.
void mb_present_frame_begins();
bool mb_present_has_between();
void mb_host_upload_picture();
// Makes the list entry for fraction f the picture on screen (GPU path with in-betweens).
void mb_host_gpu_midframe_pick(double f);
// The GPU renderer's picture at its full internal size; false without it.
int mb_present_read_gpu(unsigned char* rgb, size_t size, int* w, int* h);
void mb_host_draw_picture();
void mb_host_draw_gun_cursor();
// The chosen crosshair picture centred on (x, y) in drawable pixels, scaled for a picture
// height pixels high; 0 when the caller draws the built-in cross (host/xhair_draw.h).
int mb_crosshair_draw(float x, float y, float height);
// 1 with the game area in window coordinates; 0 without a window or before a draw.
int mb_host_picture_rect(float* x, float* y, float* w, float* h);
void mb_host_two_player_half(int side);
int mb_host_window_display();
void mb_host_picture_fetch(uint32_t* dst);
uint64_t mb_host_now_ns();
// The software picture as the last upload took it (0x00RRGGBB, 640 x 480).
const uint32_t* mb_present_picture();
const char* mb_present_label();

// The arithmetic, on plain numbers: the widescreen extra of a drawable (0..400 board
// pixels a side), the game-area rectangle of a picture rectangle, the list entry for a
// fraction, and the largest scale whose window fits twice side by side.
int mb_wide_extra(int drawable_w, int drawable_h);
PictureRect mb_game_area(PictureRect picture, int picture_w, int extra);
int mb_midframe_pick(const double* fractions, int count, double f);
int mb_two_player_scale(int bounds_w, int bounds_h, int widescreen);
