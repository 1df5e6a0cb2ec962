// The test game in a window on a virtual X display of a chosen size (Mesa's llvmpipe):
// start-up lines, picture rates, fitting, the key and display test modes, the F11 save.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>
#include "tests/e2e/run_program.h"

namespace {

const std::string kTestGame = ENG_TESTGAME_BIN;
const std::string kTestGameDir = ENG_TESTGAME_DIR;

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

struct WindowRun {
    int status;
    std::string log;
};

WindowRun window_run(ProgramFolder& pf, int w, int h, const std::vector<std::string>& args,
                     const std::vector<std::pair<std::string, std::string>>& env) {
    WindowRun r;
    r.status = pf.run_on_screen(w, h, args, env);
    r.log = pf.read_file("testgame.log");
    return r;
}

TEST(HostWindow, StartupLinesRatesAndFitting) {
    struct Case {
        const char* name;
        int screen_w, screen_h;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
        std::vector<std::string> lines;
        std::vector<std::string> absent;
    } cases[] = {
        {"defaults",
         1920,
         1080,
         {},
         {{"ENG_HOST_CLOSE_AT", "40"}},
         {"[HOST] OpenGL: llvmpipe", " (engine renderer)\n", "[HOST] display 0 Hz, timer-paced at 59.906 Hz\n",
          "[GL] WARNING: \"llvmpipe", "\" is a SOFTWARE renderer: the graphics card is not being used",
          "[HOST] pictures: timer-paced at 59.906 Hz\n", "[TG] window closed at frame 40\n"},
         {"does not fit"}},
        // Swaps under Xvfb never wait: either the swap interval is refused (timer pacing
        // from the start) or the detection falls back within the first 60 frames.
        {"a 60 Hz display whose vsync does not block",
         1920,
         1080,
         {},
         {{"ENG_HOST_CLOSE_AT", "80"}, {"ENG_DISPLAY_HZ", "60"}},
         {"[HOST] display 60 Hz, "},
         {}},
        {"TG_VSYNC=0 on 60 Hz",
         1920,
         1080,
         {},
         {{"ENG_HOST_CLOSE_AT", "30"}, {"ENG_DISPLAY_HZ", "60"}, {"TG_VSYNC", "0"}},
         {"[HOST] display 60 Hz, timer-paced at 59.906 Hz\n"},
         {}},
        {"locked rate with the figures",
         1920,
         1080,
         {},
         {{"ENG_HOST_CLOSE_AT", "610"}, {"ENG_FPS", "120"}, {"ENG_VSYNC_CHECK", "1"}},
         {"[HOST] pictures: locked at 120 pictures/s (game 59.906 Hz)\n",
          // Re-shown pictures come from the captured texture and match the shown one.
          "; re-shown pictures checked ", ", differing 0\n",
          "[HOST] display 0 Hz, locked at 120 pictures/s (game 59.906 Hz)\n", "[FPS] locked: ",
          "[PACE] testgame 600 frames: interval mean "},
         {"[HOST] pictures: timer-paced"}},  // ENG_FPS locks out the frame_rate setting
        {"4x on a small screen", 1366, 768, {"--window", "4"}, {{"ENG_HOST_CLOSE_AT", "10"}},
         {"[HOST] 4x does not fit this display; using 1x\n"}, {}},
        // Xvfb's one mode is the closest to 1280x720; the render size follows the setting.
        {"exclusive fullscreen", 1920, 1080, {"--set", "window_mode=2", "--set", "resolution=1280x720"},
         {{"ENG_HOST_CLOSE_AT", "10"}},
         {"[HOST] exclusive fullscreen 1920x1080 @ ", "[DISPLAY] render target 960x720\n"}, {}},
        {"draw distance reaches the replacement layer", 1920, 1080, {"--set", "draw_distance=maximum"},
         {{"ENG_HOST_CLOSE_AT", "5"}}, {"[RD] draw distance: 24 extra track pieces\n"}, {}},
        {"2x fits 1920x1080", 1920, 1080, {"--window", "2"}, {{"ENG_HOST_CLOSE_AT", "10"}}, {}, {"does not fit"}},
    };
    for (const Case& c : cases) {
        ProgramFolder pf(kTestGame, "testgame.log");
        ASSERT_TRUE(pf.copy_folder(kTestGameDir + "/extracted", "extracted"));
        WindowRun r = window_run(pf, c.screen_w, c.screen_h, c.args, c.env);
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.log;
        for (const auto& l : c.lines) EXPECT_TRUE(has(r.log, l)) << c.name << ": " << l << "\n" << r.log;
        for (const auto& l : c.absent) EXPECT_FALSE(has(r.log, l)) << c.name << ": " << l << "\n" << r.log;
        if (has(r.log, "[HOST] display 60 Hz, vsync\n")) {
            EXPECT_TRUE(has(r.log, "[HOST] vsync does not block here (")) << r.log;
        }
    }
}

TEST(HostWindow, KeyTestDrivesScreenshotPauseAndFullscreen) {
    ProgramFolder pf(kTestGame, "testgame.log");
    ASSERT_TRUE(pf.copy_folder(kTestGameDir + "/extracted", "extracted"));
    // F12 (screenshot), F11 (fullscreen, saved), then P (pause) with its key-up 3 frames on.
    WindowRun r = window_run(pf, 1920, 1080, {},
                             {{"ENG_HOST_CLOSE_AT", "90"}, {"TG_KEYS_TEST", "20:F12+30:F11+nonsense+40:NoSuchKey+60:P"}});
    EXPECT_EQ(r.status, 0) << r.log;
    for (const char* l : {"[HOST] key test f20: F12\n", "[HOST] key test f30: F11\n", "[HOST] key test f60: P\n",
                          "[HOST] paused\n", "[TG] window closed at frame 60\n"})
        EXPECT_TRUE(has(r.log, l)) << l << "\n" << r.log;
    EXPECT_FALSE(has(r.log, "NoSuchKey")) << r.log;
    EXPECT_FALSE(has(r.log, "[HOST] running")) << r.log;  // P's key-up does not toggle back
    EXPECT_TRUE(pf.exists("screenshots"));
    // The file itself comes from the renderer's PPM writer; when it wrote one, the log
    // names it and it is a binary PPM of the render size.
    size_t at = r.log.find("[HOST] saved screenshots/testgame_");
    if (at != std::string::npos) {
        std::string name = r.log.substr(at + 13, r.log.find('\n', at) - at - 13);
        EXPECT_EQ(pf.read_file(name).compare(0, 15, "P6\n640 480\n255\n"), 0) << name;
    }
    std::string cfg = pf.read_file("testgame_controls.cfg");
    EXPECT_TRUE(has(cfg, "fullscreen = 1\n")) << cfg;
    EXPECT_TRUE(has(cfg, "window_mode = 1\n")) << cfg;
}

TEST(HostWindow, DisplayTestWritesItsLinesAndPictures) {
    ProgramFolder pf(kTestGame, "testgame.log");
    ASSERT_TRUE(pf.copy_folder(kTestGameDir + "/extracted", "extracted"));
    WindowRun r = window_run(pf, 1920, 1080, {}, {{"ENG_HOST_CLOSE_AT", "280"}, {"TG_DISPLAY_TEST", "5"}});
    EXPECT_EQ(r.status, 0) << r.log;
    const char* lines[] = {
        "[DISPLAY] 1x smooth              window  640x480  drawable  640x480  picture 0,0 640x480 scale 1.0000 x 1.0000 fs=0\n",
        "[DISPLAY] 2x sharp               window 1280x960  drawable 1280x960  picture 0,0 1280x960 scale 2.0000 x 2.0000 fs=0\n",
        "[DISPLAY] 3x integer             window 1280x960 ",  // 3x does not fit 1080 lines: 2x
        "[DISPLAY] 4x smooth              window 1280x960 ",
        "[DISPLAY] odd 1000x500 integer   window 1000x500  drawable 1000x500  picture 180,10 640x480 ",
        "[DISPLAY] odd 1000x500 smooth    window 1000x500  drawable 1000x500  picture 166,0 667x500 ",
        "[DISPLAY] fullscreen             window 1920x1080 drawable 1920x1080 picture 240,0 1440x1080 scale 2.2500 x "
        "2.2500 fs=1\n",
        "[DISPLAY] back to window 2x      window 1280x960 ",
    };
    for (const char* l : lines) EXPECT_TRUE(has(r.log, l)) << l << "\n" << r.log;
    for (int k = 0; k < 8; k++) EXPECT_GT(pf.file_size("display_" + std::to_string(k) + ".bmp"), 1000) << k;
    // None of the test changes is saved.
    EXPECT_FALSE(pf.exists("testgame_controls.cfg"));
}

}  // namespace
