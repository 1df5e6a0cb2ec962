// wk's "Wexmoor Trail" page in the shared menu, drawn on Mesa under a virtual X display:
// the page's own drop-down (380 wide) with the "Time limit" row and its three help lines.
// ENG_KEEP_MENU_PICTURES=<folder> keeps the picture for a look.
#include <gtest/gtest.h>

#include <SDL.h>
#include <stdlib.h>

#include <string>

#include "boards/enhanced/eb_m68k.h"
#include "games/wk/wk_game.h"
#include "host/display_settings.h"
#include "host/host.h"
#include "host/settings_store.h"
#include "host/uix_menu.h"
#include "render/gl_functions.h"
#include "tests/host/gui_window.h"
#include "tests/host/picture.h"
#include "tests/host/scratch_cwd.h"

const M68kDispatchTable eb_m68k_program_table = {nullptr, nullptr, nullptr, 0};

namespace {

constexpr int kW = 1280, kH = 720;
const Rgb kGame = {0, 0, 102};

TEST(WkPageGl, TheTimeLimitPageShowsItsRowAndHelp) {
    ScratchCwd scratch;
    GuiWindow gui;
    unsetenv("ENG_SET");
    unsetenv("ENG_UI_OPEN");
    unsetenv("WK_NOTIMER");
    cfgx_load_display("settings.cfg", 0, false);
    ASSERT_EQ(gui.open("wk page test", kW, kH), "");
    uix_reset();
    gp_wk_reset_for_tests();
    uix_add_page(gp_wk_descriptor.extend_page());
    ASSERT_EQ(uix_init(gui.window, "wk page test"), 1);
    uix_set_open(true);
    uix_select(3, 0);  // File, Display, Audio, then the game's page
    uix_input_begin();
    gl_funcs.glViewport(0, 0, kW, kH);
    gl_funcs.glClearColor(0.0f, 0.0f, 0.4f, 1.0f);
    gl_funcs.glClear(0x4000);
    uix_draw(nullptr);
    SDL_Surface* s = own(host_read_screen_surface(kW, kH));
    ASSERT_NE(s, nullptr);
    if (const char* keep = getenv("ENG_KEEP_MENU_PICTURES")) SDL_SaveBMP(s, (std::string(keep) + "/wk_page.bmp").c_str());
    // Light text in the drop-down: the row and the three help lines under it.
    int light = 0;
    for (int y = 40; y < 300; y++)
        for (int x = 0; x < kW; x++) {
            const Rgb c = at(s, x, y);
            if (c.r > 180 && c.g > 180 && c.b > 180) light++;
        }
    EXPECT_GT(light, 400);
    EXPECT_TRUE(near(at(s, kW - 20, 300), kGame, 8));  // the picture beside the panel
    // The drop-down is the page's 380 wide from under its title: dark inside, the picture
    // just past its right edge.
    int inside = 0, past = 0;
    for (int x = 0; x < kW; x++) {
        if (!near(at(s, x, 140), kGame, 8)) inside++;
    }
    for (int x = 0; x < kW; x++)
        if (!near(at(s, x, 140), kGame, 8)) past = x;
    EXPECT_NEAR(inside, 380, 12);
    EXPECT_GT(past, 380);
    SDL_FreeSurface(s);
    uix_reset();
    gui.close();
}

}  // namespace
