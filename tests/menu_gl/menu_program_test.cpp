// The test game in a window on a virtual X display: the scripted menu test's pictures
// and log lines, and the menu opened and left by keys.
#include <gtest/gtest.h>

#include <SDL.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/run_program.h"
#include "tests/host/picture.h"

namespace {

const std::string kTestGame = ENG_TESTGAME_BIN;
const std::string kTestGameDir = ENG_TESTGAME_DIR;
using Env = std::vector<std::pair<std::string, std::string>>;

int run_on_screen(const ProgramFolder& pf, const Env& env, int timeout_s = 90) {
    return pf.run_on_screen(1920, 1080, {}, env, timeout_s);
}

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// Pixels near amber (240, 170, 40) inside a rectangle of a saved picture.
int amber_in(const std::string& path, int x0, int y0, int x1, int y1) {
    SDL_Surface* s = own(SDL_LoadBMP(path.c_str()));
    if (!s) return -1;
    int n = count(s, x0, y0, x1, y1, {240, 170, 40}, 23);
    SDL_FreeSurface(s);
    return n;
}

struct TitleBox {
    int x0, x1;
};
const TitleBox kFileTitle = {6, 50}, kDisplayTitle = {60, 136}, kControlsTitle = {218, 304};

TEST(MenuProgram, ScriptedMenuTestPicturesAndLines) {
    struct Case {
        const char* name;
        Env env;
        TitleBox step0_title;
        bool menu_after_step1;  // File > Resume closes it
    } const kCases[] = {
        {"Controls page by default", {{"TG_MENU_TEST", "10"}}, kControlsTitle, true},
        {"File page chosen", {{"TG_MENU_TEST", "10"}, {"TG_MENU_TEST_TAB", "0"}}, kFileTitle, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ProgramFolder pf(kTestGame, "testgame.log");
        ASSERT_TRUE(pf.copy_folder(kTestGameDir + "/extracted", "extracted"));
        Env env = c.env;
        env.push_back({"ENG_HOST_CLOSE_AT", "70"});
        EXPECT_EQ(run_on_screen(pf, env), 0);
        std::string log = pf.read_file("testgame.log");
        for (int step = 0; step < 5; step++) {
            std::string line = "[HOST] menu test step " + std::to_string(step) + " -> menu_test_" + std::to_string(step) + ".bmp\n";
            EXPECT_TRUE(has(log, line)) << line << log;
            EXPECT_TRUE(pf.exists("menu_test_" + std::to_string(step) + ".bmp"));
        }
        // Step 0: the chosen title is the amber selection; the others are not.
        EXPECT_GT(amber_in(pf.path("menu_test_0.bmp"), c.step0_title.x0, 6, c.step0_title.x1, 22), 400);
        TitleBox other = c.step0_title.x0 == kFileTitle.x0 ? kControlsTitle : kFileTitle;
        EXPECT_LT(amber_in(pf.path("menu_test_0.bmp"), other.x0, 6, other.x1, 22), 5);
        // Step 1: Controls' Free play toggled with the menu open; File's Resume closed it.
        int bar1 = amber_in(pf.path("menu_test_1.bmp"), 0, 0, 640, 28);
        if (c.menu_after_step1) {
            EXPECT_GT(bar1, 400);
            EXPECT_TRUE(has(log, "[HOST] free play (saved to testgame_controls.cfg)\n")) << log;
        } else {
            EXPECT_LT(bar1, 5);
        }
        // Step 4: back closed the menu.
        EXPECT_LT(amber_in(pf.path("menu_test_4.bmp"), 0, 0, 640, 28), 5);
        if (c.menu_after_step1) {
            EXPECT_GT(amber_in(pf.path("menu_test_3.bmp"), kDisplayTitle.x0, 6, kDisplayTitle.x1, 22), 300);
        }
    }
}

TEST(MenuProgram, KeysOpenCloseAndQuitThroughTheMenu) {
    ProgramFolder pf(kTestGame, "testgame.log");
    ASSERT_TRUE(pf.copy_folder(kTestGameDir + "/extracted", "extracted"));
    auto t0 = std::chrono::steady_clock::now();
    // Escape is the quit action: it opens the menu; Backspace leaves it; in the menu,
    // Escape asks to quit and the program ends long before the close frame. A run that
    // missed the quit lasts until that frame, at least 100 s on the game's timer, while
    // the quit comes after about a second: far apart even on a loaded machine.
    int status = run_on_screen(pf, {{"ENG_HOST_CLOSE_AT", "6000"},
                                    {"TG_KEYS_TEST", "20:Escape+30:Backspace+50:Escape+60:Escape"}},
                               150);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(status, 0);
    std::string log = pf.read_file("testgame.log");
    size_t open1 = log.find("[HOST] menu open\n");
    size_t closed = log.find("[HOST] menu closed\n");
    ASSERT_NE(open1, std::string::npos) << log;
    ASSERT_NE(closed, std::string::npos) << log;
    EXPECT_LT(open1, closed);
    EXPECT_NE(log.find("[HOST] menu open\n", closed), std::string::npos) << log;
    EXPECT_LT(seconds, 60.0);
}

}  // namespace
