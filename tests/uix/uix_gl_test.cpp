// The shared menu drawn through the GL table over a picture, under Xvfb with Mesa's
// software rasteriser: the open Display page shows the bar with the amber selection, the
// item rows and the resolutions list; a crosshair picture is drawn as a texture.
#include <gtest/gtest.h>

#include <SDL.h>
#include <stdlib.h>

#include <string>

#include "core/m68k_runtime.h"
#include "games/zv/zv_descriptor.h"
#include "host/display_settings.h"
#include "host/host.h"
#include "host/settings_store.h"
#include "host/ui_backend.h"
#include "host/uix_menu.h"
#include "host/uix_pages.h"
#include "host/xhair_draw.h"
#include "host/xhair_image.h"
#include "render/gl_functions.h"
#include "tests/host/gui_window.h"
#include "tests/host/picture.h"
#include "tests/host/scratch_cwd.h"

const GameDescriptor* game_desc = &zv_descriptor;
const M68kDispatchTable m68k_program_table = {nullptr, nullptr, nullptr, 0};

namespace {

constexpr int kW = 1280, kH = 720;
const Rgb kAmber = {240, 170, 40};
const Rgb kBlack = {0, 0, 0};
const Rgb kGame = {0, 0, 102};

void draw_picture() {
    const GlFunctions& g = gl_funcs;
    g.glViewport(0, 0, kW, kH);
    g.glClearColor(0.0f, 0.0f, 0.4f, 1.0f);
    g.glClear(0x4000);
}

class UixGl : public ::testing::Test {
protected:
    ScratchCwd scratch;
    GuiWindow gui;
    void SetUp() override {
        unsetenv("ENG_SET");
        unsetenv("ENG_UI_OPEN");
        cfgx_load_display("settings.cfg", 0, false);
        ASSERT_EQ(gui.open("uix test", kW, kH), "");
        uix_reset();
        uix_set_light_gun(true);
        ASSERT_EQ(uix_init(gui.window, "uix test"), 1);
    }
    void TearDown() override {
        uix_reset();
        xhair_draw_reset();
        gui.close();
    }
    // The back buffer of one frame: the picture, then the menu.
    SDL_Surface* frame() {
        uix_input_begin();
        draw_picture();
        uix_draw(nullptr);
        return own(host_read_screen_surface(kW, kH));
    }
};

TEST_F(UixGl, TheOpenDisplayPageShowsTheBarTheSelectionAndTheResolutions) {
    uix_set_open(true);
    uix_select(UIX_PAGE_DISPLAY, 0);
    SDL_Surface* s = frame();
    ASSERT_NE(s, nullptr);
    if (const char* keep = getenv("ENG_KEEP_MENU_PICTURES")) SDL_SaveBMP(s, (std::string(keep) + "/uix_display.bmp").c_str());
    // The bar across the top: dark, not the picture, to the right edge.
    EXPECT_FALSE(near(at(s, kW - 20, 14), kGame, 8));
    EXPECT_TRUE(near(at(s, kW - 20, 40), kGame, 8));
    // The Display title (x 74..167) is the amber selection with black text; File is not.
    EXPECT_GT(count(s, 76, 6, 165, 22, kAmber, 24), 600);
    EXPECT_GT(count(s, 76, 6, 165, 22, kBlack, 40), 20);
    EXPECT_LT(count(s, 6, 6, 68, 22, kAmber, 24), 5);
    // The drop-down under it (x 74, 440 wide, 10 rows and the panel: 596 high): item 0's
    // name is amber.
    EXPECT_GT(count(s, 84, 40, 190, 60, kAmber, 24), 600);
    EXPECT_LT(count(s, 84, 72, 190, 90, kAmber, 24), 5);
    EXPECT_TRUE(near(at(s, 530, 300), kGame, 8));  // right of the panel
    EXPECT_FALSE(near(at(s, 300, 620), kGame, 8));  // inside its bottom
    EXPECT_TRUE(near(at(s, 300, 632), kGame, 8));   // below it
    // The resolutions list near the bottom: light radio labels on the dark group.
    int light = 0;
    for (int y = 440; y < 560; y++)
        for (int x = 90; x < 500; x++) {
            Rgb c = at(s, x, y);
            if (c.r > 180 && c.g > 180 && c.b > 180) light++;
        }
    EXPECT_GT(light, 200);
    SDL_FreeSurface(s);
}

TEST_F(UixGl, ClosedMenuDrawsNothingButTheMessage) {
    SDL_Surface* s = frame();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(count(s, 0, 0, kW, kH, kGame, 8), kW * kH);
    SDL_FreeSurface(s);
    ui_osd_message("hello", 5);
    s = frame();
    EXPECT_LT(count(s, 0, kH - 36, kW, kH - 8, kGame, 8), (kW - 440) * 28 + 10);
    SDL_FreeSurface(s);
}

TEST_F(UixGl, ACrosshairPictureIsDrawnCentredAtItsScale) {
    ASSERT_EQ(system("mkdir -p crosshairs && convert -size 64x64 xc:'rgb(255,0,0)' PNG24:crosshairs/red.png"), 0);
    xhair_scan_bases(nullptr);
    xhair_cycle(1);
    ASSERT_STREQ(xhair_current_name(), "red.png");
    draw_picture();
    const GlFunctions& g = gl_funcs;
    g.glMatrixMode(0x1701);
    g.glLoadIdentity();
    g.glOrtho(0, kW, kH, 0, -1, 1);
    g.glMatrixMode(0x1700);
    g.glLoadIdentity();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(xhair_draw(400.0f, 300.0f, 540.0f));  // 64 x 64 on a 540 picture: 32 x 32
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[HOST] crosshair image crosshairs/red.png (64 x 64)\n"), std::string::npos) << out;
    SDL_Surface* s = own(host_read_screen_surface(kW, kH));
    ASSERT_NE(s, nullptr);
    EXPECT_GT(count(s, 384, 284, 416, 316, {255, 0, 0}, 16), 32 * 32 - 70);
    EXPECT_EQ(count(s, 370, 270, 430, 330, {255, 0, 0}, 16), count(s, 382, 282, 418, 318, {255, 0, 0}, 16));
    SDL_FreeSurface(s);
    // A file that cannot be read: logged once, the built-in cross from then on.
    write_file("crosshairs/red.png", "not a picture at all, not a picture at all");
    xhair_draw_reset();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(xhair_draw(400.0f, 300.0f, 540.0f));
    EXPECT_FALSE(xhair_draw(400.0f, 300.0f, 540.0f));
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[HOST] crosshair image crosshairs/red.png: not a PNG -- the built-in cross is used\n");
    // The built-in cross chosen: the caller draws it.
    xhair_cycle(1);
    EXPECT_FALSE(xhair_draw(400.0f, 300.0f, 540.0f));
}

}  // namespace
