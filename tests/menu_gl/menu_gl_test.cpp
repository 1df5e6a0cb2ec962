// The menu and the on-screen message drawn through the GL table over a game picture,
// under Xvfb with Mesa's software rasteriser: the scripted menu test's five pictures and
// log lines, the amber selection with black text, the item rows, and the message window.
#include <gtest/gtest.h>

#include <SDL.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/m68k_runtime.h"
#include "games/zv/zv_descriptor.h"
#include "host/host.h"
#include "host/host_window.h"
#include "host/ui_backend.h"
#include "host/ui_menu.h"
#include "host/ui_menu_test.h"
#include "render/render.h"
#include "render/gl_functions.h"
#include "tests/host/gui_window.h"
#include "tests/host/picture.h"

const GameDescriptor* game_desc = &zv_descriptor;
const M68kDispatchTable m68k_program_table = {nullptr, nullptr, nullptr, 0};

namespace {

constexpr unsigned kColorBit = 0x4000;


// The "game picture": a dark green field with a red square.
void draw_game_picture() {
    const GlFunctions& g = gl_funcs;
    g.glViewport(0, 0, 640, 480);
    g.glClearColor(0.0f, 0.4f, 0.0f, 1.0f);
    g.glClear(kColorBit);
    g.glMatrixMode(0x1701);
    g.glLoadIdentity();
    g.glOrtho(0, 1, 0, 1, -1, 1);
    g.glMatrixMode(0x1700);
    g.glLoadIdentity();
    g.glColor3f(0.8f, 0.0f, 0.0f);
    g.glBegin(0x0007 /*QUADS*/);
    g.glVertex2f(0.8f, 0.05f);
    g.glVertex2f(0.95f, 0.05f);
    g.glVertex2f(0.95f, 0.2f);
    g.glVertex2f(0.8f, 0.2f);
    g.glEnd();
    g.glColor3f(1, 1, 1);
}

class MenuGl : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/eng_menugl_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) old_ = cwd;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        ASSERT_EQ(gui_.open("menu test", 640, 480), "");
        window_ = gui_.window;
        ui_menu_reset();
        ui_menu_test_reset();
    }
    void TearDown() override {
        gui_.close();
        unsetenv("ZV_MENU_TEST");
        unsetenv("ZV_MENU_TEST_TAB");
        if (!old_.empty() && chdir(old_.c_str()) != 0) ADD_FAILURE();
        if (getenv("ENG_KEEP_MENU_PICTURES") == nullptr) {
            std::string cmd = "rm -rf '" + dir_ + "'";
            if (system(cmd.c_str()) != 0) ADD_FAILURE();
        } else {
            printf("pictures kept in %s\n", dir_.c_str());
        }
    }
    // One host frame as the host builds it: events, test step, picture, overlay, snapshot.
    void frame() {
        ui_input_begin();
        SDL_Event e;
        while (SDL_PollEvent(&e)) ui_menu_event(&e);
        ui_input_end();
        ui_menu_test_step();
        draw_game_picture();
        if (ui_menu_is_open() || ui_osd_visible()) ui_menu_draw(nullptr);
        ui_menu_test_snapshot(window_);
        SDL_GL_SwapWindow(window_);
    }
    std::string dir_, old_;
    GuiWindow gui_;
    SDL_Window* window_ = nullptr;
};

const Rgb kAmber = {240, 170, 40};
const Rgb kBlack = {0, 0, 0};
const Rgb kGame = {0, 102, 0};

TEST_F(MenuGl, ScriptedMenuTestWritesFivePicturesWithTheMenuOverTheGame) {
    setenv("ZV_MENU_TEST", "5", 1);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 60; i++) frame();
    std::string out = testing::internal::GetCapturedStdout();
    for (int step = 0; step < 5; step++) {
        char line[64];
        snprintf(line, sizeof line, "[HOST] menu test step %d -> menu_test_%d.bmp\n", step, step);
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    }
    SDL_Surface* p0 = own(SDL_LoadBMP("menu_test_0.bmp"));
    ASSERT_NE(p0, nullptr);
    EXPECT_EQ(p0->w, 640);
    EXPECT_EQ(p0->h, 480);
    // Menu bar: the Controls title (x 216..306) is the amber selection with black text.
    int amber_title = count(p0, 218, 6, 304, 22, kAmber, 24);
    int black_title = count(p0, 218, 6, 304, 22, kBlack, 40);
    EXPECT_GT(amber_title, 400);
    EXPECT_GT(black_title, 20);
    // The File title is not selected: no amber there.
    EXPECT_LT(count(p0, 6, 6, 50, 22, kAmber, 24), 5);
    // Drop-down of Controls at x 216, 340 wide: item 0's label is amber; item 1's is not.
    EXPECT_GT(count(p0, 224, 38, 330, 56, kAmber, 24), 300);
    EXPECT_LT(count(p0, 224, 62, 330, 78, kAmber, 24), 5);
    // The game picture shows around the menu.
    EXPECT_TRUE(near(at(p0, 100, 300), kGame, 8));
    EXPECT_TRUE(near(at(p0, 600, 440), {204, 0, 0}, 8));
    SDL_FreeSurface(p0);

    // Step 3: Display page, item 3 (Window size) selected.
    SDL_Surface* p3 = own(SDL_LoadBMP("menu_test_3.bmp"));
    ASSERT_NE(p3, nullptr);
    EXPECT_GT(count(p3, 60, 6, 136, 22, kAmber, 24), 300);  // the Display title
    SDL_FreeSurface(p3);
    // Step 4: back closed the menu: the game picture only.
    SDL_Surface* p4 = own(SDL_LoadBMP("menu_test_4.bmp"));
    ASSERT_NE(p4, nullptr);
    EXPECT_LT(count(p4, 0, 0, 640, 28, kAmber, 24), 5);
    EXPECT_TRUE(near(at(p4, 300, 14), kGame, 8));
    SDL_FreeSurface(p4);
}

TEST_F(MenuGl, OnScreenMessageAppearsInItsRectangleForItsFrames) {
    ui_osd_message("Menu: R3 (right stick click) or hold Start", 2);
    frame();
    SDL_Surface* s = host_read_screen_surface(640, 480);  // the front buffer after the swap is not kept
    SDL_FreeSurface(s);
    // Draw once more without swapping to read the back buffer.
    ui_input_begin();
    ui_input_end();
    draw_game_picture();
    ASSERT_TRUE(ui_osd_visible());
    ui_menu_draw(nullptr);
    s = own(host_read_screen_surface(640, 480));
    ASSERT_NE(s, nullptr);
    SDL_SaveBMP(s, "osd.bmp");
    // The rectangle: x 100..540, y 444..472 (window units = pixels here).
    Rgb inside = at(s, 104, 448);
    EXPECT_FALSE(near(inside, kGame, 8));
    EXPECT_LT(inside.r + inside.g + inside.b, 100);  // the dark window background
    int light = 0;
    for (int y = 448; y < 468; y++)
        for (int x = 110; x < 530; x++) {
            Rgb c = at(s, x, y);
            if (c.r > 180 && c.g > 180 && c.b > 180) light++;
        }
    EXPECT_GT(light, 50);  // the text
    EXPECT_TRUE(near(at(s, 96, 448), kGame, 8));   // left of the rectangle
    EXPECT_TRUE(near(at(s, 300, 440), kGame, 8));  // above it
    SDL_FreeSurface(s);
    EXPECT_FALSE(ui_osd_visible());  // two frames drawn
}

// Light (text) pixels of s in the rectangle: their count and the outermost columns.
struct Ink {
    int n = 0, left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};
Ink ink(SDL_Surface* s, int x0, int y0, int x1, int y1) {
    Ink k;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            Rgb c = at(s, x, y);
            if (c.r < 150 || c.g < 150 || c.b < 150) continue;
            k.n++;
            k.left = std::min(k.left, x);
            k.right = std::max(k.right, x);
            k.top = std::min(k.top, y);
            k.bottom = std::max(k.bottom, y);
        }
    return k;
}

// At 640 wide the bar's hint is a form that fits its field whole, and a value too long
// for its field ends in the GUI's ellipsis inside the field.
TEST_F(MenuGl, HintAndValuesFitTheirFieldsAt640) {
    host_settings.frame_rate = 0;  // "Auto (default: the display's rate)": wider than the field
    const std::string value = "Auto (default: the display's rate)";
    ui_text_log_enable(true);
    ui_menu_set_open(true);
    ui_menu_select_page(UI_PAGE_DISPLAY, 8);
    frame();
    ui_text_log_clear();
    ui_input_begin();
    ui_input_end();
    draw_game_picture();
    ui_menu_draw(nullptr);
    SDL_Surface* s = own(host_read_screen_surface(640, 480));
    ASSERT_NE(s, nullptr);
    SDL_SaveBMP(s, "fit640.bmp");
    // The hint field: from the end of the last title to the bar's right padding.
    const int field = 640 - (int)ui_menu_hint_width(640) - 4;
    Ink hint = ink(s, field, 4, 640, 24);
    ASSERT_GT(hint.n, 20);
    EXPECT_GT(hint.left, field + 2) << "the hint starts at its field's edge: cut";
    EXPECT_LE(hint.right, 636);
    // The value's button: its text ends in three dots on the baseline before the edge.
    UiRectF r;
    ASSERT_TRUE(ui_text_log_find(value.c_str(), 0, &r)) << ui_text_log();
    const int x0 = (int)r.x, x1 = (int)(r.x + r.w), y0 = (int)r.y, y1 = (int)(r.y + r.h);
    Ink text = ink(s, x0 + 2, y0 + 2, x1 - 2, y1 - 2);
    ASSERT_GT(text.n, 50);
    EXPECT_LT(text.right, x1 - 2);
    // The last 7 columns hold only the dots: a band two pixels high on the baseline.
    Ink tail = ink(s, text.right - 6, y0 + 2, text.right + 1, y1 - 2);
    EXPECT_GE(tail.n, 3);
    EXPECT_LE(tail.bottom - tail.top, 2) << "the value is cut in mid-letter, not by an ellipsis";
    EXPECT_GT(tail.top, text.top + 5);
    SDL_FreeSurface(s);
    ui_text_log_enable(false);
}

TEST_F(MenuGl, ClipboardCallbacksCopyTheGivenBytesAndIgnoreAnEmptyCopy) {
    ASSERT_EQ(SDL_SetClipboardText("kept"), 0) << SDL_GetError();
    ui_clipboard_copy_cb(nullptr, "ignored", 0);
    EXPECT_STREQ(ui_clipboard_paste_cb(nullptr), "kept");
    ui_clipboard_copy_cb(nullptr, "abcdef", 3);  // no NUL at the cut: only the bytes given
    EXPECT_STREQ(ui_clipboard_paste_cb(nullptr), "abc");
}

}  // namespace
