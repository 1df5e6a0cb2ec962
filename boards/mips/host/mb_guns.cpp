/*
 * Keeps a table of raw pointing devices and turns the chosen one's state into an aim on the game
 * picture. Reports are drained from the open source into the table, a read hands over what the
 * chosen device gathered since the last read, and the mapping carries its position from desktop or
 * window units into fractions of the game area. All of it shares one global state without locks.
 * Registration opens the source and keeps the window, enumeration then fills the table and
 * restores the remembered choice, and polling alone does not open a source.
 */
#include "boards/mips/host/mb_guns.h"

#include <SDL2/SDL.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "boards/mips/mb_profile.h"
#include "platform/env.h"
#include "platform/gun_source.h"

namespace {

// One table row. The position keeps its last value, while dx and dy add up until mb_gun_read
// clears them. events only grows while the row lives and events_read marks the last read, so their
// unsigned difference stays right even when the counter wraps.
struct Device {
    char id[GUN_ID_SIZE];  // "?" when the source cannot describe it
    char name[64];
    int absolute;
    int primary;  // 0: absolute coordinates cover the whole desktop
    int readable;
    uint64_t handle;
    float x, y;
    int32_t dx, dy;
    uint32_t buttons;
    uint32_t events, events_read;
};

// source is null, own, or a test's, and that comparison decides who closes it. selection outlives
// the table: it holds the chosen id, or text that matched nothing, for the next enumeration to try
// again.
struct Guns {
    GunSource own;        // the window system's source
    GunSource* source;    // own or a test's
    bool tried;           // own opened once (or failed)
    Device dev[MB_GUN_MAX_DEVICES];
    int count;
    int selected;
    char selection[128];  // remembered for re-selection
    char status[200];
    int map_mode;
    float cursor[2];  // relative cursor in window coordinates; x < 0: not placed
    SDL_Window* window;
    MbGunAreaFn area;
    uint32_t map_calls;
    unsigned env_gen;
    bool env_read, gunlog;
};
// Two values cannot start at zero: 0 in selected would choose the first device, and 0 in cursor[0]
// would count as a cursor already placed at the left edge.
Guns g = [] {
    Guns s{};
    s.selected = -1;
    s.cursor[0] = -1.0f;
    return s;
}();

bool gunlog() {
    if (!g.env_read || g.env_gen != env_generation()) {
        char name[64];
        g.gunlog = env_flag(mb_switch_name(name, sizeof name, "GUNLOG"), ENV_IS_SET);
        g.env_read = true, g.env_gen = env_generation();
    }
    return g.gunlog;
}

GunSource* source() {
    if (!g.source && !g.tried) {
        // Set before the open, so a failed open is not repeated at each call; mb_rawinput_close
        // clears it again.
        g.tried = true;
        gun_source_open_for(&g.own, SDL_GetCurrentVideoDriver());
        g.source = &g.own;
        snprintf(g.status, sizeof g.status, "%s", g.own.status);
    }
    return g.source;
}

// "Mouse VID_xxxx PID_yyyy" from the eight characters at "VID_" and "PID_" in the id.
void display_name(const char* id, char* out, size_t size) {
    const char* v = strstr(id, "VID_");
    const char* p = strstr(id, "PID_");
    if (v && p) snprintf(out, size, "Mouse %.8s %.8s", v, p);
    else if (strstr(id, "RDP_MOU")) snprintf(out, size, "Remote desktop mouse");
    else snprintf(out, size, "Mouse");
}

bool contains_ci(const char* hay, const char* needle) {
    const size_t n = strlen(needle);
    for (const char* h = hay; *h; h++)
        if (strncasecmp(h, needle, n) == 0) return true;
    return n == 0;
}

// A positive decimal number (digits only), else 0.
long positive_number(const char* t) {
    // One character outside 0 to 9 turns the whole text into 0, so "2" is a device number while
    // "046D" goes on to the id and name search. The cap keeps n far from overflow even with a
    // 32-bit long.
    long n = 0;
    for (const char* p = t; *p; p++) {
        if (*p < '0' || *p > '9') return 0;
        n = n * 10 + (*p - '0');
        if (n > 1000000) return 0;
    }
    return n;
}

bool looks_like_path(const char* t) {
    return t[0] == '/' || t[0] == '\\' || (isalpha((unsigned char)t[0]) && t[1] == ':');
}

// Turns text into a table index and records the choice. user is false when enumeration replays
// g.selection, so a remembered id that looks like a path can still match. Empty text forgets the
// choice.
int select_text(const char* text, bool user) {
    if (!text || !*text) {
        g.selected = -1, g.selection[0] = 0;
        return -1;
    }
    int found = -1;
    if (user && looks_like_path(text)) {
        found = -1;
    } else if (long n = positive_number(text); n > 0) {
        if (n <= g.count) found = (int)n - 1;
    } else {
        // Strictest pass first: whole id, then part of a display name, then part of an id. The
        // lowest index wins within a pass, so devices sharing an id resolve to the first of them.
        for (int i = 0; i < g.count && found < 0; i++)
            if (strcmp(g.dev[i].id, text) == 0) found = i;
        for (int i = 0; i < g.count && found < 0; i++)
            if (contains_ci(g.dev[i].name, text)) found = i;
        for (int i = 0; i < g.count && found < 0; i++)
            if (contains_ci(g.dev[i].id, text)) found = i;
    }
    if (found >= 0) {
        g.selected = found;
        // The id is remembered, not the typed text: choosing "2" stores the second device's id,
        // which still finds it after the table is rebuilt in another order.
        snprintf(g.selection, sizeof g.selection, "%s", g.dev[found].id);
        if (gunlog()) printf("[GUN] using \"%s\" (%s)\n", g.dev[found].name, g.dev[found].id);
        return found;
    }
    g.selected = -1;
    // Unmatched text is kept for a later enumeration. The pointer test avoids copying g.selection
    // onto itself, which is undefined for snprintf.
    if (text != g.selection) snprintf(g.selection, sizeof g.selection, "%s", text);
    if (gunlog()) printf("[GUN] no device matches \"%s\": the system pointer\n", text);
    return -1;
}

void count_bits(Device& d, uint32_t bits, bool down) {
    // Bits above GUN_BUTTON_5 are ignored. An event is counted only when the held state changes,
    // so a repeated down for a held button adds nothing.
    for (uint32_t b = 1; b <= GUN_BUTTON_5; b <<= 1) {
        if (!(bits & b)) continue;
        const uint32_t before = d.buttons;
        d.buttons = down ? d.buttons | b : d.buttons & ~b;
        if (d.buttons != before) d.events++;
    }
}

// The index of a handle, adding the device (described by the list, else by the source).
int add_device(uint64_t handle, const GunDevice* listed) {
    for (int i = 0; i < g.count; i++)
        if (g.dev[i].handle == handle) return i;
    if (g.count >= MB_GUN_MAX_DEVICES) return -1;
    Device& d = g.dev[g.count];
    d = Device{};
    d.handle = handle;
    // Centre of the range until the first absolute report arrives.
    d.x = d.y = 0.5f;
    GunDevice info;
    if (!listed && gun_source_describe(g.source, handle, &info)) listed = &info;
    if (listed) {
        snprintf(d.id, sizeof d.id, "%s", listed->id[0] ? listed->id : "?");
        d.absolute = listed->absolute;
        d.readable = listed->readable;
    } else {
        snprintf(d.id, sizeof d.id, "?");
    }
    display_name(d.id, d.name, sizeof d.name);
    if (gunlog()) printf("[GUN] raw input device \"%s\" id %s\n", d.name, d.id);
    return g.count++;
}

void take(const GunReport& r) {
    const int i = add_device(r.handle, nullptr);
    if (i < 0) return;
    Device& d = g.dev[i];
    if (r.flags & GUN_REPORT_ABSOLUTE) {
        d.absolute = 1;
        d.primary = 0;  // the coordinates cover the desktop union
        // A negative coordinate leaves its axis at the last value; one above 1 is held at 1, which
        // the mapping counts as off the picture.
        if (r.x >= 0) d.x = r.x > 1 ? 1.0f : r.x;
        if (r.y >= 0) d.y = r.y > 1 ? 1.0f : r.y;
        d.events++;
    } else if (r.dx || r.dy) {
        d.dx += r.dx, d.dy += r.dy;
        d.events++;
    }
    // Down goes before up, so a press and release of a free button within one report counts two
    // events and ends released.
    count_bits(d, r.down, true);
    count_bits(d, r.up, false);
}

// False leaves *out as it was, so a caller needs the result or a rectangle it zeroed itself.
bool rect_known(int display, MbGunRect* out) {
    SDL_Rect b;
    if (display < 0 || SDL_GetDisplayBounds(display, &b) != 0 || b.w <= 0 || b.h <= 0) return false;
    *out = MbGunRect{b.x, b.y, b.w, b.h};
    return true;
}

}  // namespace

void mb_rawinput_register(SDL_Window* window, MbGunAreaFn area) {
    if (!window) return;
    g.window = window;
    g.area = area;
    source();
}

void mb_rawinput_use_source(GunSource* s) {
    // Must run while g.source still shows whether own is the open one; after the assignment own
    // would stay open.
    mb_rawinput_close();
    g.source = s;
    g.tried = s != nullptr;  // a test's source stands for the window system's
    g.count = 0, g.selected = -1, g.selection[0] = 0, g.status[0] = 0;
    g.map_mode = 0, g.cursor[0] = -1.0f, g.map_calls = 0;
    g.window = nullptr, g.area = nullptr;
}

void mb_rawinput_close() {
    // A source given by mb_rawinput_use_source is left for its owner to close. The table and the
    // choice stay as they are.
    if (g.source == &g.own) gun_source_close(&g.own);
    g.source = nullptr;
    g.tried = false;
}

void mb_rawinput_poll() {
    GunSource* s = g.source;  // polling never opens it
    if (!s) return;
    GunReport r[64];
    // At most 16 x 64 = 1024 reports, so a flood of movement cannot hold up the frame. A batch
    // short of 64 is taken as an empty queue.
    for (int round = 0; round < 16; round++) {  // a bounded drain a call
        const int n = gun_source_poll(s, r, 64);
        for (int i = 0; i < n; i++) take(r[i]);
        if (n < 64) break;
    }
}

void mb_rawinput_enumerate() {
    GunSource* s = source();
    g.status[0] = 0;
    // Positions, held buttons and event counts start over and indices may change, so do not keep
    // an index across this call.
    g.count = 0;
    g.selected = -1;
    GunDevice list[64];
    const int n = gun_source_enumerate(s, list, 64);
    for (int i = 0; i < n; i++) add_device(list[i].handle, &list[i]);
    bool readable = false;
    for (int i = 0; i < g.count; i++) readable = readable || g.dev[i].readable;
    if (s && s->status[0]) snprintf(g.status, sizeof g.status, "%s", s->status);
    else if (g.count > 0 && !readable)
        snprintf(g.status, sizeof g.status, "no pointing device can be read: the system pointer is used");
    if (g.selection[0]) select_text(g.selection, false);
}

const char* mb_rawinput_status() { return g.status; }

int mb_gun_select_device(const char* text) { return select_text(text, true); }

int mb_gun_device_name(uint64_t handle) { return add_device(handle, nullptr); }

int mb_gun_device_count() { return g.count; }
const char* mb_gun_device_id(int i) { return i >= 0 && i < g.count ? g.dev[i].id : nullptr; }
const char* mb_gun_device_label(int i) { return i >= 0 && i < g.count ? g.dev[i].name : nullptr; }
bool mb_gun_device_readable(int i) { return i >= 0 && i < g.count && g.dev[i].readable; }

uint32_t mb_gun_device_events(int i) {
    mb_rawinput_poll();
    return i >= 0 && i < g.count ? g.dev[i].events : 0;
}

int mb_gun_selected_index() { return g.selected; }
const char* mb_gun_selected_id() { return g.selected >= 0 ? g.dev[g.selected].id : ""; }

uint32_t mb_gun_buttons() {
    mb_rawinput_poll();
    return g.selected >= 0 ? g.dev[g.selected].buttons : 0;
}

int mb_gun_other_device() {
    for (int i = 0; i < g.count; i++)
        if (i != g.selected) return i;
    return -1;
}

int mb_gun_read(MbGunReading* out) {
    mb_rawinput_poll();
    if (g.selected < 0) return 0;
    Device& d = g.dev[g.selected];
    *out = MbGunReading{d.x, d.y, d.dx, d.dy, d.buttons, d.events - d.events_read, d.absolute, d.primary};
    // The event mark and the movement reset together, so the next read covers just what comes
    // after this one. Position and buttons are states, not sums, and stay.
    d.events_read = d.events;
    d.dx = d.dy = 0;
    return 1;
}

void mb_gun_set_map_mode(int mode) { g.map_mode = mode < 0 ? 0 : mode > 2 ? 2 : mode; }
int mb_gun_map_mode() { return g.map_mode; }

// Example in mode 0, desktop 3840 wide at 0, window 1920 wide at 1920: r->x 0.75 is 2880 on the
// desktop and 960 in the window. A drawable twice as wide makes it pixel 1920, and an area at 480
// of width 2880 gives (1920 - 480) / 2880 = 0.5.
void mb_gun_map_view(const MbGunView* v, int mode, const MbGunReading* r, float cursor[2], MbGunAim* out,
                     float* win_x, float* win_y) {
    float wx = 0, wy = 0;
    bool off = false;
    if (r->absolute) {
        // Exactly 0 and 1 count as off, because take clamps overshoot to 1 and an aim past that
        // edge looks the same as one on it.
        off = !(r->x > 0 && r->x < 1 && r->y > 0 && r->y < 1);
        if (mode == 2) {
            wx = v->window_w * r->x, wy = v->window_h * r->y;
        } else {
            MbGunRect a = v->desktop;
            // Falls back while bounds are unknown: the window's monitor, then display 0, then the
            // whole desktop.
            if (mode == 1) a = v->window_display_known ? v->window_display : v->display0_known ? v->display0 : v->desktop;
            else if (r->primary && v->display0_known) a = v->display0;
            wx = a.w * r->x + a.x - v->window_x;
            wy = a.h * r->y + a.y - v->window_y;
        }
    } else {
        // x alone can mark an unplaced cursor, since the clamp below keeps a placed one at 0 or
        // more.
        if (cursor[0] < 0) cursor[0] = v->window_w / 2.0f, cursor[1] = v->window_h / 2.0f;
        const float mx = v->window_w > 0 ? v->window_w - 1.0f : 0.0f, my = v->window_h > 0 ? v->window_h - 1.0f : 0.0f;
        cursor[0] += (float)r->dx, cursor[1] += (float)r->dy;
        cursor[0] = cursor[0] < 0 ? 0 : cursor[0] > mx ? mx : cursor[0];
        cursor[1] = cursor[1] < 0 ? 0 : cursor[1] > my ? my : cursor[1];
        // A cursor pushed against an edge is off: in a 640 wide window it is held within 0 to 639,
        // and both ends count as outside.
        off = cursor[0] <= 0 || cursor[0] >= mx || cursor[1] <= 0 || cursor[1] >= my;
        wx = cursor[0], wy = cursor[1];
    }
    const float dx = v->window_w > 0 ? wx * v->drawable_w / v->window_w : wx;
    const float dy = v->window_h > 0 ? wy * v->drawable_h / v->window_h : wy;
    out->x = v->area_w > 0 ? (dx - v->area_x) / v->area_w : 0;
    out->y = v->area_h > 0 ? (dy - v->area_y) / v->area_h : 0;
    out->on_picture = !off && out->x >= 0 && out->x <= 1 && out->y >= 0 && out->y <= 1;
    out->buttons = r->buttons;
    out->events = r->events;
    if (win_x) *win_x = wx;
    if (win_y) *win_y = wy;
}

bool mb_gun_map(float* x, float* y, bool* on_picture, uint32_t* buttons, uint32_t* events) {
    float ax = 0, ay = 0, aw = 0, ah = 0;
    // Leaving here, before mb_gun_read, keeps the gathered movement and events for the next call
    // that has a picture.
    if (!g.window || !g.area || !g.area(&ax, &ay, &aw, &ah) || aw <= 0 || ah <= 0) return false;
    MbGunReading r;
    if (!mb_gun_read(&r)) return false;
    MbGunView v{};
    SDL_GetWindowSize(g.window, &v.window_w, &v.window_h);
    SDL_GL_GetDrawableSize(g.window, &v.drawable_w, &v.drawable_h);
    const int display = SDL_GetWindowDisplayIndex(g.window);
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && strcmp(driver, "wayland") == 0) {
        MbGunRect d{};  // the window's place is unknown there: its display's corner
        if (rect_known(display, &d)) v.window_x = d.x, v.window_y = d.y;
    } else {
        SDL_GetWindowPosition(g.window, &v.window_x, &v.window_y);
    }
    v.window_display_known = rect_known(display, &v.window_display);
    v.display0_known = rect_known(0, &v.display0);
    mb_host_desktop_bounds(&v.desktop.x, &v.desktop.y, &v.desktop.w, &v.desktop.h);
    // The game area back in drawable pixels.
    const float s = v.window_w > 0 && v.drawable_w > 0 ? (float)v.drawable_w / (float)v.window_w : 1.0f;
    // The factor from the widths serves both axes: window 1280 and drawable 2560 give 2, so an
    // area at 100 of width 1000 becomes 200 and 2000.
    v.area_x = ax * s, v.area_y = ay * s, v.area_w = aw * s, v.area_h = ah * s;
    float wx = 0, wy = 0;
    MbGunAim aim{};
    MbGunAim* out = &aim;
    mb_gun_map_view(&v, g.map_mode, &r, g.cursor, out, &wx, &wy);
    if (gunlog() && g.map_calls++ % 60 == 0)
        printf("[GUN] map %d: device %.3f,%.3f -> window %.0f,%.0f of %dx%d (at %d,%d; desktop %d,%d %dx%d; picture "
               "%d,%d %dx%d) -> %.3f,%.3f%s\n",
               g.map_mode, r.x, r.y, wx, wy, v.window_w, v.window_h, v.window_x, v.window_y, v.desktop.x, v.desktop.y,
               v.desktop.w, v.desktop.h, (int)v.area_x, (int)v.area_y, (int)v.area_w, (int)v.area_h, out->x, out->y,
               out->on_picture ? "" : " (off)");
    *x = aim.x, *y = aim.y, *on_picture = aim.on_picture, *buttons = aim.buttons, *events = aim.events;
    return true;
}

void mb_host_desktop_bounds(int* x, int* y, int* w, int* h) {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // any makes the first known display seed the box instead of 0,0. With 1920 x 1080 at 0,0 and
    // 1280 x 1024 at -1280,0 the result is x -1280, width 3200, height 1080.
    bool any = false;
    const int n = SDL_GetNumVideoDisplays();
    for (int i = 0; i < n; i++) {
        MbGunRect b;
        if (!rect_known(i, &b)) continue;
        if (!any || b.x < x0) x0 = b.x;
        if (!any || b.y < y0) y0 = b.y;
        if (!any || b.x + b.w > x1) x1 = b.x + b.w;
        if (!any || b.y + b.h > y1) y1 = b.y + b.h;
        any = true;
    }
    if (!any) x0 = 0, y0 = 0, x1 = 640, y1 = 480;
    *x = x0, *y = y0, *w = x1 - x0, *h = y1 - y0;
}
