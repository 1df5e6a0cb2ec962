// Light guns as raw pointer devices: a table of up to 16 devices (in the order first seen)
// with their latest position, movement and buttons, the choice of one of them as this
// copy's gun, and the mapping of its position onto the game picture. The devices come from
// platform/gun_source (XInput2 under X11, evdev under Wayland) on a connection of their
// own; the controls read the mapping once a frame. Main thread only.
#pragma once
#include <cstdint>

struct SDL_Window;
struct GunSource;

enum { MB_GUN_MAX_DEVICES = 16 };

// The game area in window coordinates (mb_host_picture_rect); 0 while there is none.
typedef int (*MbGunAreaFn)(float* x, float* y, float* w, float* h);

// Opens the raw source for the window's video driver (when not open yet) and keeps the
// window and the game-area query for the mapping. Without a window it does nothing.
void mb_rawinput_register(SDL_Window* window, MbGunAreaFn area);
// Tests: reads this (open) source instead of the window system's; null forgets it. The
// table, selection, status and mapping state start again.
void mb_rawinput_use_source(GunSource* source);
void mb_rawinput_close();
// Takes the waiting reports into the table (the reads and queries below do it first).
void mb_rawinput_poll();
// Rebuilds the table from the source and selects the remembered choice again (by id).
void mb_rawinput_enumerate();
// Empty while something can be read; else why the system pointer is used.
const char* mb_rawinput_status();

// Selection by user text: a number n (the n-th device), an id, or part of a display name
// or id (any case). The index, or -1 (the system pointer).
int mb_gun_select_device(const char* text);
// The table index of a source handle, adding a new device; -1 when the table is full.
int mb_gun_device_name(uint64_t handle);
int mb_gun_device_count();
const char* mb_gun_device_id(int index);     // null out of range
const char* mb_gun_device_label(int index);  // display name "Mouse VID_046D PID_C52B"; null out of range
bool mb_gun_device_readable(int index);      // false out of range or when its reports cannot be read
uint32_t mb_gun_device_events(int index);    // 0 out of range
int mb_gun_selected_index();                 // -1: none
const char* mb_gun_selected_id();            // "" when none
uint32_t mb_gun_buttons();                   // of the selected device (GunButton bits)
// The first device other than this copy's chosen one (for a second copy's gun); -1 none.
int mb_gun_other_device();

struct MbGunReading {
    float x, y;       // last absolute position, fractions 0..1
    int32_t dx, dy;   // relative movement since the last read
    uint32_t buttons;
    uint32_t events;  // reports since the last read
    int absolute, primary;
};
// The selected device, clearing its movement; 0 when none is selected.
int mb_gun_read(MbGunReading* out);

// 0 whole desktop (as the system pointer), 1 the window's monitor, 2 the window.
void mb_gun_set_map_mode(int mode);  // clamped to 0..2
int mb_gun_map_mode();

// This frame's aim of the selected device: false without a window, a game area or a
// device; else its place as fractions of the game area (outside 0..1 beside it), whether
// it points at the picture, its buttons and the reports since the last call.
bool mb_gun_map(float* x, float* y, bool* on_picture, uint32_t* buttons, uint32_t* events);

// The union of every display's bounds; 0, 0, 640, 480 when none reports them.
void mb_host_desktop_bounds(int* x, int* y, int* w, int* h);

// The mapping on plain numbers.
struct MbGunAim {
    float x, y;
    bool on_picture;
    uint32_t buttons, events;
};
struct MbGunRect {
    int x, y, w, h;
};
struct MbGunView {
    int window_w, window_h;      // SDL units
    int drawable_w, drawable_h;  // pixels
    int window_x, window_y;      // on the desktop (under Wayland: its display's corner)
    bool window_display_known;   // bounds of the window's display, else display 0
    MbGunRect window_display;
    bool display0_known;
    MbGunRect display0;
    MbGunRect desktop;           // union of the displays
    float area_x, area_y, area_w, area_h;  // game area in drawable pixels
};
// cursor: the relative cursor in window coordinates (x below 0: not placed yet), moved by
// the reading's dx, dy. win_x, win_y (may be null): the window position worked out.
void mb_gun_map_view(const MbGunView* v, int mode, const MbGunReading* r, float cursor[2], MbGunAim* out,
                     float* win_x, float* win_y);
