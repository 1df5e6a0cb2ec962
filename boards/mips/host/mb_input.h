// The MIPS controls as the host calls them: the gun and rod control tables on the shared
// input (host/inputx.h), the per-frame input into the I/O board's record, the rest
// position, hot-plug, the gun's aim for the crosshair, gun flash and mouse speed, and the
// seam through which the raw light guns come in. Main thread.
#pragma once
#include <cstdint>

struct InputxControls;

enum MbControlSet { MB_CONTROLS_GUN = 0, MB_CONTROLS_REEL = 1 };

// The control table of a set (gun: bw2, hexfall; rod: lurem).
const InputxControls* mb_controls_table(int control_set);
// Reads the settings and opens the devices for the table the profile selects.
void mb_controls_load(int control_set);
// Reads the controls into the I/O board's inputs (a game frame in play).
void mb_input_frame();
// Controls to rest: nothing held, held buttons swallowed until released (menu open, paused).
void mb_input_menu_release();
// Every event no overlay took (an SDL_Event): hot-plug.
void mb_input_device_event(const void* event);
// The gun's aim as fractions of the game area; true when it is on the picture.
bool mb_gun_aim(float* x, float* y);
// Next (direction >= 0) or previous of 100, 75, 50, 25, 0 percent; saved.
void mb_gun_flash_cycle(int direction);
int mb_gun_flash_get();  // 0..100
void mb_gun_flash_set(int pct);  // saved as gun_flash_pct
// Next (direction >= 0) or previous of 100, 125, 150, 200, 300 percent; saved and shown.
void mb_mouse_speed_cycle(int direction);
void mb_ffb_close();

// The game area in window coordinates (the presenter's); 0 when there is none yet.
void mb_input_set_picture_rect(int (*rect)(float* x, float* y, float* w, float* h));

// The raw light guns: devices read on their own, one of them picked as the gun. The gun
// mapping module hands its table in; without it the system pointer aims.
struct MbRawGunOps {
    void (*enumerate)();                  // rebuilds the device table, keeps the selection by id
    int (*select)(const char* text);      // "2", an id or a piece of a name; index or -1
    int (*count)();
    int (*selected)();                    // -1: the system pointer
    const char* (*name)(int index);       // "Mouse VID_046D PID_C52B"
    const char* (*id)(int index);
    bool (*readable)(int index);          // false: seen but its reports cannot be read
    uint32_t (*events)(int index);        // reports so far
    const char* (*status)();              // why nothing can be read; empty when fine
    void (*set_map_mode)(int mode);       // 0 desktop, 1 the window's monitor, 2 the window
    // The selected device: false when none; else its place as fractions of the game area,
    // on-picture flag, buttons (bit 0 left, 1 middle, 2 right, 3 side) and reports since
    // the last call.
    bool (*map)(float* x, float* y, bool* on_picture, uint32_t* buttons, uint32_t* events);
};
void mb_input_set_raw_guns(const MbRawGunOps* ops);
const MbRawGunOps* mb_input_raw_guns();  // null without
// The table's device count and chosen device (0 and -1 without it), a device's id (null).
int mb_input_gun_count();
int mb_input_gun_selected();
const char* mb_input_gun_id(int index);
int mb_input_gun_map_mode();
void mb_input_set_gun_map_mode(int mode);  // clamped to 0..2, saved as gun_map
