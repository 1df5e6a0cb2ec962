// Pointer devices read one by one, beside the window system's own pointer: every mouse and
// light gun with its own position, movement and buttons. Three sources: a fake that tests
// fill, XInput2 on a connection of its own (X11) and the evdev files (Wayland). Pointer
// devices only, never keyboards; nothing here asks for more rights than the user has.
// Main thread only.
#pragma once
#include <cstdint>

enum { GUN_ID_SIZE = 128, GUN_STATUS_SIZE = 200 };

// Button bits of a report.
enum GunButton : uint32_t {
    GUN_BUTTON_LEFT = 1u << 0,
    GUN_BUTTON_MIDDLE = 1u << 1,
    GUN_BUTTON_RIGHT = 1u << 2,
    GUN_BUTTON_4 = 1u << 3,
    GUN_BUTTON_5 = 1u << 4,
};

struct GunDevice {
    uint64_t handle;       // the source's own number for it, never 0
    char id[GUN_ID_SIZE];  // "xi2:VID_046D&PID_C52B:12", "evdev:VID_046D&PID_C52B:event5"
    int absolute;          // reports absolute positions
    int readable;          // 0: listed, but its reports cannot be read
};

enum GunReportFlags : uint32_t { GUN_REPORT_ABSOLUTE = 1 };
struct GunReport {
    uint64_t handle;
    uint32_t flags;
    float x, y;              // with GUN_REPORT_ABSOLUTE: the position, fractions of the range
                             // (below 0: that axis did not change)
    int32_t dx, dy;          // relative movement
    uint32_t down, up;       // buttons pressed and released (GunButton bits)
};

struct GunSource;
struct GunSourceOps {
    const char* kind;  // "fake", "xi2", "evdev"
    // Lists at most max devices into out; the count.
    int (*enumerate)(GunSource* s, GunDevice* out, int max);
    // One device by its handle; false when it is not there (any more).
    bool (*describe)(GunSource* s, uint64_t handle, GunDevice* out);
    // The reports that came since the last poll, at most max (the rest wait); the count.
    int (*poll)(GunSource* s, GunReport* out, int max);
    void (*close)(GunSource* s);
};
struct GunSource {
    const GunSourceOps* ops;  // null: closed
    void* state;
    char status[GUN_STATUS_SIZE];  // why nothing can be read; empty when something can
};

// Each open fills s (closed first by the caller) and returns false with s->status set
// when the source cannot be read at all; s can then still be enumerated (no devices).
bool gun_source_open_fake(GunSource* s);
// display: an X display name, null for $DISPLAY.
bool gun_source_open_xi2(GunSource* s, const char* display);
// The input class folder and the device folder: null for "/sys/class/input", "/dev/input".
bool gun_source_open_evdev(GunSource* s, const char* sys_root, const char* dev_root);
// The source for the window system SDL runs on ("x11", "wayland"; others have none).
bool gun_source_open_for(GunSource* s, const char* video_driver);
void gun_source_close(GunSource* s);

int gun_source_enumerate(GunSource* s, GunDevice* out, int max);
bool gun_source_describe(GunSource* s, uint64_t handle, GunDevice* out);
int gun_source_poll(GunSource* s, GunReport* out, int max);

// The fake's devices and reports (tests): adding returns the new handle (0 when full).
uint64_t gun_fake_add(GunSource* s, const char* id, int absolute, int readable);
void gun_fake_remove(GunSource* s, uint64_t handle);
void gun_fake_push(GunSource* s, const GunReport* r);

// "<kind>:VID_%04X&PID_%04X:<tail>", or "<kind>:<tail>" when the ids are unknown (< 0).
void gun_make_id(char* out, const char* kind, long vendor, long product, const char* tail);
