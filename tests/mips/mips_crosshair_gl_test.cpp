// The MIPS crosshair picture on a real GL window under Xvfb: nothing without a chosen
// image, the picture's own size on a 1080-line picture and half of it on 540 lines, its
// top row on top, and a damaged file logged once.
#include <gtest/gtest.h>

#include <SDL.h>
#include <stdlib.h>

#include <string>
#include <utility>

#include "boards/mips/host/mb_present.h"
#include "host/display_settings.h"
#include "host/xhair_draw.h"
#include "host/xhair_image.h"
#include "render/gl_functions.h"
#include "host/host_window.h"
#include "render/render.h"
#include "tests/host/picture.h"
#include "tests/host/scratch_cwd.h"

namespace {

constexpr int kW = 1280, kH = 720;
const Rgb kRed = {255, 0, 0}, kGreen = {0, 255, 0}, kBlue = {0, 0, 102};

// The back buffer, top row first (the base host's reader is not linked here).
SDL_Surface* read_back() {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_ABGR8888);
    if (!s) return nullptr;
    gl_funcs.glReadPixels(0, 0, kW, kH, 0x1908, 0x1401, s->pixels);  // RGBA, bytes, bottom row first
    uint8_t* p = (uint8_t*)s->pixels;
    for (int y = 0; y < kH / 2; y++)
        for (int x = 0; x < s->pitch; x++) std::swap(p[y * s->pitch + x], p[(kH - 1 - y) * s->pitch + x]);
    return own(s);
}

struct MipsCrosshair : testing::Test {
    ScratchCwd scratch;
    SDL_Window* window = nullptr;
    void* context = nullptr;
    void SetUp() override {
        unsetenv("ENG_SET");
        cfgx_load_display("testgame_mips.cfg", 0, false);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        gl_set_attributes();
        window = hostwin_create_sized("mips crosshair test", kW, kH, false);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        const char* missing = nullptr;
        context = gl_create_context(&window, &missing);
        ASSERT_NE(context, nullptr) << (missing ? missing : SDL_GetError());
        SDL_GL_MakeCurrent(window, (SDL_GLContext)context);
        xhair_draw_reset();
    }
    void TearDown() override {
        xhair_draw_reset();
        if (context) SDL_GL_DeleteContext((SDL_GLContext)context);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
    // A cleared picture, then the crosshair at (400, 300) for a picture height high.
    int draw(float height, SDL_Surface** shot) {
        const GlFunctions& g = gl_funcs;
        g.glViewport(0, 0, kW, kH);
        g.glClearColor(0.0f, 0.0f, 0.4f, 1.0f);
        g.glClear(0x4000);
        g.glMatrixMode(0x1701);
        g.glLoadIdentity();
        g.glOrtho(0, kW, kH, 0, -1, 1);
        g.glMatrixMode(0x1700);
        g.glLoadIdentity();
        int r = mb_crosshair_draw(400.0f, 300.0f, height);
        *shot = read_back();
        return r;
    }
};

TEST_F(MipsCrosshair, NoImageDrawsNothingAndLoadsNothing) {
    ASSERT_EQ(system("mkdir -p crosshairs && convert -size 8x8 xc:red PNG24:crosshairs/a.png"), 0);
    xhair_scan_bases(nullptr);
    ASSERT_EQ(xhair_selected(), 0);  // crosshair_image is empty
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3; i++) {
        SDL_Surface* s = nullptr;
        EXPECT_EQ(draw(1080.0f, &s), 0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(count(s, 0, 0, kW, kH, kBlue, 8), kW * kH);
        SDL_FreeSurface(s);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(MipsCrosshair, DrawnAtItsOwnSizeOn1080LinesTopRowOnTop) {
    // Red top half, green bottom half.
    ASSERT_EQ(system("mkdir -p crosshairs && convert -size 64x32 xc:'rgb(255,0,0)' -size 64x32 "
                     "xc:'rgb(0,255,0)' -append PNG24:crosshairs/two.png"),
              0);
    xhair_scan_bases(nullptr);
    xhair_cycle(1);
    ASSERT_STREQ(xhair_current_name(), "two.png");
    struct Case {
        float height;
        int half;  // half the drawn size
    } cases[] = {{1080.0f, 32}, {540.0f, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        SDL_Surface* s = nullptr;
        ASSERT_EQ(draw(c.height, &s), 1);
        ASSERT_NE(s, nullptr);
        const int h = c.half, area = 2 * h * h;  // each half of the square
        EXPECT_GT(count(s, 400 - h, 300 - h, 400 + h, 300, kRed, 24), area - 4 * h);
        EXPECT_GT(count(s, 400 - h, 300, 400 + h, 300 + h, kGreen, 24), area - 4 * h);
        // Nothing outside the square (a margin of two for the edge's filtering).
        int inside = count(s, 400 - h - 2, 300 - h - 2, 400 + h + 2, 300 + h + 2, kBlue, 8);
        EXPECT_EQ(count(s, 0, 0, kW, kH, kBlue, 8) - inside, kW * kH - (2 * h + 4) * (2 * h + 4));
        SDL_FreeSurface(s);
    }
}

TEST_F(MipsCrosshair, ADamagedPngIsLoggedOnceAndTheCrossIsUsed) {
    ASSERT_EQ(system("mkdir -p crosshairs && convert -size 16x16 xc:red PNG24:crosshairs/bad.png && "
                     "truncate -s 60 crosshairs/bad.png"),
              0);
    xhair_scan_bases(nullptr);
    xhair_cycle(1);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3; i++) {
        SDL_Surface* s = nullptr;
        EXPECT_EQ(draw(1080.0f, &s), 0);
        SDL_FreeSurface(s);
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("[HOST] crosshair image crosshairs/bad.png: "), 0u) << out;
    EXPECT_NE(out.find(" -- the built-in cross is used\n"), std::string::npos) << out;
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;  // one line
}

}  // namespace
