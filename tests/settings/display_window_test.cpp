// Display settings on a real window under Xvfb (1920x1080): an oversized scale shrinks for
// the run, a refused exclusive mode falls back to desktop fullscreen, and the setters move
// the window while saving their keys.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <string>

#include "host/display_settings.h"
#include "host/host_window.h"
#include "tests/settings/settings_fixture.h"

namespace {

const DisplaySettings& d() { return *cfgx_display(); }

struct WindowTest : SettingsTest {
    SDL_Window* window = nullptr;
    WindowTest() { EXPECT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError(); }
    ~WindowTest() {
        cfgx_attach_window(nullptr);
        if (window) SDL_DestroyWindow(window);
        hostwin_set_exclusive_fn(nullptr);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // Loads the file, opens the window the way a host does and binds it; the log of both.
    std::string start(const std::string& file) {
        EXPECT_TRUE(write("s.cfg", file));
        return captured([&] {
            cfgx_load_display("s.cfg", 0, false);
            window = hostwin_create("display test", d().window_scale, d().widescreen,
                                    d().window_mode == WINDOW_MODE_DESKTOP);
            ASSERT_NE(window, nullptr) << SDL_GetError();
            cfgx_attach_window(window);
        });
    }
    void size(int* w, int* h) {
        SDL_PumpEvents();
        SDL_GetWindowSize(window, w, h);
    }
};

int refuse(SDL_Window*) { return SDL_SetError("refused by the test"); }

TEST(DisplayWindow, OversizedScaleShrinksForTheRun) {
    WindowTest t;
    std::string log = t.start("window_scale = 4\n");
    EXPECT_NE(log.find("[DISPLAY] 4x does not fit this display; using 2x\n"), std::string::npos) << log;
    int w = 0, h = 0;
    t.size(&w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 960);
    EXPECT_EQ(d().window_scale, 4);
    EXPECT_EQ(t.read("s.cfg"), "window_scale = 4\n");
    // A setter: the key takes 3, the window stays at the scale that fits.
    log = captured([] { cfgx_set_window_scale(3); });
    EXPECT_EQ(log, "[DISPLAY] 3x does not fit this display; using 2x\n");
    EXPECT_EQ(t.read("s.cfg"), "window_scale = 3\n");
    log = captured([] { cfgx_set_window_scale(1); });
    EXPECT_EQ(log, "");
    t.size(&w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // Widescreen widens the window: 854 x 480 at scale 1.
    captured([] { cfgx_set_widescreen(1); });
    t.size(&w, &h);
    EXPECT_EQ(w, 854);
    EXPECT_EQ(t.read("s.cfg"), "window_scale = 1\nwidescreen = 1\n");
    int rw = 0, rh = 0;
    cfgx_render_size(&rw, &rh);
    EXPECT_EQ(rh, 480);  // the stored 640x480 resolution's height
}

TEST(DisplayWindow, RefusedExclusiveFallsBackToDesktopForTheRun) {
    WindowTest t;
    hostwin_set_exclusive_fn(refuse);
    const std::string file = "window_mode = 2\nresolution = 1280x720\n";
    std::string log = t.start(file);
    EXPECT_NE(log.find("[DISPLAY] exclusive 1920x1080 failed (refused by the test), using desktop fullscreen\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(d().window_mode, WINDOW_MODE_DESKTOP);
    EXPECT_TRUE(hostwin_is_desktop_fullscreen(t.window));
    EXPECT_EQ(t.read("s.cfg"), file);
    // Through the setter: refused again, the key keeps 2.
    log = captured([] { cfgx_set_window_mode(2); });
    EXPECT_NE(log.find("[DISPLAY] exclusive 1920x1080 failed"), std::string::npos) << log;
    EXPECT_EQ(d().window_mode, WINDOW_MODE_DESKTOP);
    EXPECT_EQ(t.read("s.cfg"), "window_mode = 2\nresolution = 1280x720\nfullscreen = 1\n");
    // Allowed: exclusive fullscreen at the display's closest mode.
    hostwin_set_exclusive_fn(nullptr);
    log = captured([] { cfgx_set_window_mode(2); });
    EXPECT_NE(log.find("[DISPLAY] exclusive fullscreen 1920x1080 @ "), std::string::npos) << log;
    EXPECT_EQ(d().window_mode, WINDOW_MODE_EXCLUSIVE);
    log = captured([] { cfgx_toggle_fullscreen(); });
    EXPECT_EQ(d().window_mode, WINDOW_MODE_WINDOWED);
    EXPECT_FALSE(SDL_GetWindowFlags(t.window) & SDL_WINDOW_FULLSCREEN);
    EXPECT_EQ(t.read("s.cfg"), "window_mode = 0\nresolution = 1280x720\nfullscreen = 0\n");
}

TEST(DisplayWindow, DesktopFullscreenRendersAtTheDrawable) {
    WindowTest t;
    std::string log = t.start("fullscreen = 1\nresolution = native\nwidescreen = 1\n");
    EXPECT_EQ(log, "");
    EXPECT_EQ(d().window_mode, WINDOW_MODE_DESKTOP);
    SDL_PumpEvents();
    int rw = 0, rh = 0;
    cfgx_render_size(&rw, &rh);
    int dw = 0, dh = 0;
    hostwin_drawable_size(t.window, &dw, &dh);
    EXPECT_EQ(rh, dh);
    EXPECT_EQ(rw, ((int)(dh * ((double)dw / dh > 4.0 / 3.0 ? (double)dw / dh : 4.0 / 3.0) + 0.5) + 1) / 2 * 2);
}

}  // namespace
