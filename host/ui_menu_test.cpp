// The scripted menu test: it drives the menu through its public calls only, so the
// pictures show what a player would see after the same inputs.
#include "host/ui_menu_test.h"

#include <SDL.h>

#include <cstdio>

#include "core/core_main.h"
#include "host/host.h"
#include "host/ui_menu.h"
#include "platform/env.h"

namespace {

// Plays a fixed series of menu inputs on chosen host frames and saves a picture after each.
// ui_menu_test_step counts frames and runs the step that is due; ui_menu_test_snapshot, called
// after drawing, reads the screen. They share g_mt, where step_due hands the step number from one
// to the other, so the step call must come first in a frame.
struct MenuTestState {
    bool read;
    long start;  // -1: off
    int tab;
    long counter;
    int step_due;  // step run in this frame, -1 none
};
MenuTestState g_mt = {false, -1, UI_PAGE_CONTROLS, 0, -1};

void read_switches() {
    g_mt.read = true;
    const char* prefix = core_switch_prefix();
    char name[64];
    g_mt.start = env_decimal(env_name(name, sizeof name, prefix, "MENU_TEST"), -1);
    // Must run before the next env_name call reuses the buffer: name still holds the start switch,
    // and with that unset the test stays off.
    if (!env_text(name)) g_mt.start = -1;
    long tab = env_decimal(env_name(name, sizeof name, prefix, "MENU_TEST_TAB"), UI_PAGE_CONTROLS);
    g_mt.tab = tab >= 0 && tab < UI_PAGE_COUNT ? (int)tab : UI_PAGE_CONTROLS;
}

}  // namespace

void ui_menu_test_reset() { g_mt = {false, -1, UI_PAGE_CONTROLS, 0, -1}; }

void ui_menu_test_step() {
    if (!g_mt.read) read_switches();
    g_mt.step_due = -1;
    if (g_mt.start < 0) return;
    // With start at 100, frames 100, 110, 120, 130 and 140 give d = 0, 10, 20, 30 and 40, hence
    // steps 0 to 4.
    long d = ++g_mt.counter - g_mt.start;
    if (d < 0 || d > 49 || d % 10 != 0) return;
    int step = (int)(d / 10);
    switch (step) {
    case 0:
        ui_menu_select_page(g_mt.tab, 0);
        ui_menu_set_open(true);
        break;
    case 1: ui_menu_command(UI_CMD_SELECT); break;
    case 2: ui_menu_select_page(UI_PAGE_DISPLAY, 0); break;
    case 3:
        ui_menu_command(UI_CMD_DOWN);
        ui_menu_command(UI_CMD_DOWN);
        ui_menu_command(UI_CMD_DOWN);
        ui_menu_command(UI_CMD_RIGHT);
        break;
    case 4: ui_menu_command(UI_CMD_BACK); break;
    default: return;
    }
    g_mt.step_due = step;
}

void ui_menu_test_snapshot(SDL_Window* window) {
    if (g_mt.step_due < 0) return;
    int step = g_mt.step_due;
    // Cleared before the read, so a failed read is not tried again.
    g_mt.step_due = -1;
    int w = 0, h = 0;
    if (window) SDL_GL_GetDrawableSize(window, &w, &h);
    if (w <= 0 || h <= 0) w = 640, h = 480;
    char path[32];
    snprintf(path, sizeof path, "menu_test_%d.bmp", step);
    SDL_Surface* s = host_read_screen_surface(w, h);
    if (!s) return;
    if (SDL_SaveBMP(s, path) == 0) printf("[HOST] menu test step %d -> %s\n", step, path);
    SDL_FreeSurface(s);
    fflush(stdout);
}
