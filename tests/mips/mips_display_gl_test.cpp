// The MIPS display settings on a real window under Xvfb (1920x1080, usable 1920x1040 is
// what the fit rule leaves): the window modes, the fit and ENG_DISP_NOFIT, render sizes,
// the 16:9 keys widescreen ignores, and exclusive requests.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "boards/mips/host/mb_display.h"
#include "host/display_settings.h"
#include "host/host_window.h"
#include "tests/host/captured.h"
#include "tests/host/scratch_cwd.h"

namespace {

const DisplaySettings& d() { return *cfgx_display(); }

std::string slurp(const char* path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct MipsDisplay : testing::Test {
    ScratchCwd cwd;
    SDL_Window* window = nullptr;
    void SetUp() override { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError(); }
    // The window is detached before it is destroyed, so the display code is not left holding a
    // dead pointer. The exclusive hook and ENG_DISP_NOFIT belong to the whole process and would
    // otherwise carry over into the next test.
    void TearDown() override {
        mb_display_attach_window(nullptr);
        if (window) SDL_DestroyWindow(window);
        hostwin_set_exclusive_fn(nullptr);
        unsetenv("ENG_DISP_NOFIT");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // Writes the text to tm.cfg, loads it and opens the window from the loaded values, then
    // returns the output captured from those steps. The load comes first because d() supplies the
    // window's size and mode. The ASSERT inside the lambda leaves only the lambda, so a test goes
    // on after a failed creation.
    std::string start(const std::string& file, int scale = 0) {
        std::ofstream("tm.cfg") << file;
        return captured([&] {
            mb_display_load_settings("tm.cfg", scale, 0);
            window = hostwin_create_sized("mips display test", cfgx_window_width(d().window_scale),
                                          480 * d().window_scale, d().window_mode != WINDOW_MODE_WINDOWED);
            ASSERT_NE(window, nullptr) << SDL_GetError();
            mb_display_attach_window(window);
            SDL_PumpEvents();
        });
    }
    void size(int* w, int* h) {
        SDL_PumpEvents();
        SDL_GetWindowSize(window, w, h);
    }
};

// SDL_SetError returns -1, so this both fails and leaves the text that the fallback message
// quotes.
int refuse(SDL_Window*) { return SDL_SetError("refused by the test"); }

TEST_F(MipsDisplay, OlderFullscreenKeyAloneGivesDesktopFullscreen) {
    EXPECT_EQ(start("fullscreen = 1\n"), "");
    EXPECT_EQ(d().window_mode, WINDOW_MODE_DESKTOP);
    EXPECT_TRUE(hostwin_is_desktop_fullscreen(window));
    // Reading the older key does not rewrite the file.
    EXPECT_EQ(slurp("tm.cfg"), "fullscreen = 1\n");
}

TEST_F(MipsDisplay, Scale4ShrinksToTheFitAndTheKeyKeeps4UnlessNoFit) {
    std::string log = start("window_scale = 4\n");
    EXPECT_NE(log.find("[DISPLAY] 4x does not fit this display; using 2x\n"), std::string::npos) << log;
    int w = 0, h = 0;
    size(&w, &h);
    // The usable height is 1040: 4x needs 480 * 4 = 1920 lines and 3x needs 1440, so 2x with 960
    // is the largest that fits.
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 960);
    EXPECT_EQ(d().window_scale, 4);
    EXPECT_EQ(slurp("tm.cfg"), "window_scale = 4\n");
    // ENG_DISP_NOFIT: no fitting at attach time nor in the applier.
    mb_display_attach_window(nullptr);
    SDL_DestroyWindow(window);
    window = nullptr;
    // Set before the second start, because the attach inside it already applies the fit.
    setenv("ENG_DISP_NOFIT", "1", 1);
    log = start("window_scale = 4\n");
    EXPECT_EQ(log.find("does not fit"), std::string::npos) << log;
    log = captured([] { mb_display_apply_mode(); });
    EXPECT_EQ(log.find("does not fit"), std::string::npos) << log;
}

TEST_F(MipsDisplay, RenderSizesAndTheIgnored169Keys) {
    // Width follows height and shape. Native in 4:3 gives 1080 * 4 / 3 = 1440, and 1280x720 keeps
    // its 720 lines and narrows to 960. In widescreen 960 * 16 / 9 is 1706.67, and the expected
    // width is 1708, an even number just above.
    struct Case {
        const char* file;
        int w, h;
    } cases[] = {
        {"fullscreen = 1\nwidescreen = 1\nresolution = 1280x720\n", 1280, 720},
        {"fullscreen = 1\nwidescreen = 1\nresolution = native\n", 1920, 1080},
        {"fullscreen = 1\nwidescreen = 0\nresolution = native\n", 1440, 1080},
        {"fullscreen = 1\nwidescreen = 0\nresolution = 1280x720\n", 960, 720},
        // The family has no 16:9 render key: widescreen follows the window.
        {"fullscreen = 1\nwidescreen = 1\nwide_aspect = 16:9\nresolution = 1280x960\n", 1708, 960},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // start overwrites window, so the previous case's window has to be detached and destroyed
        // here first.
        if (window) {
            mb_display_attach_window(nullptr);
            SDL_DestroyWindow(window);
            window = nullptr;
        }
        start(c.file);
        int rw = 0, rh = 0;
        mb_display_render_size(&rw, &rh);
        EXPECT_EQ(rw, c.w);
        EXPECT_EQ(rh, c.h);
    }
    EXPECT_EQ(d().wide_aspect, 0);
    // aspect 16:9 is ignored in widescreen: the picture fills the 16:9 drawable either way
    // and keeps its own shape in a 4:3 one.
    cfgx_set_aspect(ASPECT_16_9);
    // The 4:3 source is limited by the drawable's height: 1080 lines give 1080 * 4 / 3 = 1440
    // columns, not the full 1920.
    PictureRect r = cfgx_picture_rect(1280, 960);
    EXPECT_EQ(r.h, 1080);
    EXPECT_EQ(r.w, 1440);
    EXPECT_STREQ(mb_aspect_name(3), "16:9");
}

TEST_F(MipsDisplay, ExclusiveRequestsFallBackOrTakeTheClosestMode) {
    hostwin_set_exclusive_fn(refuse);
    const std::string file = "window_mode = 2\nresolution = 720x400\n";
    std::string log = start(file);
    // The mode named is 1920x1080, not the 720x400 asked for: the request is matched to a mode of
    // the display before the hook gets to refuse it.
    EXPECT_NE(log.find("[DISPLAY] exclusive 1920x1080 failed (refused by the test), using desktop fullscreen\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(d().window_mode, WINDOW_MODE_DESKTOP);
    EXPECT_TRUE(hostwin_is_desktop_fullscreen(window));
    EXPECT_EQ(slurp("tm.cfg"), file);  // the user's choice stays saved
    // Allowed: the display's closest mode to 720x400 (Xvfb offers its one mode).
    hostwin_set_exclusive_fn(nullptr);
    log = captured([] { cfgx_set_window_mode(WINDOW_MODE_EXCLUSIVE); });
    EXPECT_NE(log.find("[DISPLAY] exclusive fullscreen 1920x1080 @ "), std::string::npos) << log;
    EXPECT_EQ(d().window_mode, WINDOW_MODE_EXCLUSIVE);
}

}  // namespace
