// testgame_older in a window on a virtual X display with SDL's disk audio: the host's
// start-up, the software picture in the window shot, and the NVRAM saved at the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/run_program.h"

namespace {

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

TEST(TestGameOlderWindow, RunsInAWindowAndSavesItsNvram) {
    ProgramFolder pf(ENG_TO_BIN, "testgame_older.log");
    ASSERT_TRUE(pf.copy_folder(std::string(ENG_TO_DIR) + "/extracted", "extracted"));
    int st = pf.run_on_screen(1920, 1080, {"extracted", "--window", "--frames", "60"},
                              {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", pf.path("audio.raw")},
                               {"TO_WINSHOT", "30"}},
                              60);
    std::string log = pf.read_file("testgame_older.log");
    EXPECT_EQ(st, 0) << log;
    EXPECT_TRUE(has(log, "[HOST] OpenGL: ")) << log;
    EXPECT_TRUE(has(log, "[TO] NVRAM saved to testgame_older.nv\n")) << log;
    EXPECT_EQ(pf.file_size("testgame_older.nv"), 8192);
    EXPECT_GT(pf.file_size("audio.raw"), 0);
    EXPECT_TRUE(has(log, "[HOST] saved screenshots/")) << log;
    EXPECT_TRUE(has(log, "[ORVGL] GL picture: on (engine quads + GLSL mixer)\n")) << log;
}

// Widescreen on (for this run only): 83 extra columns a side, the sky chain carried into both.
TEST(TestGameOlderWindow, WidescreenExtendsTheSkyIntoTheMargins) {
    ProgramFolder pf(ENG_TO_BIN, "testgame_older.log");
    ASSERT_TRUE(pf.copy_folder(std::string(ENG_TO_DIR) + "/extracted", "extracted"));
    int st = pf.run_on_screen(1920, 1080, {"extracted", "--window", "--frames", "20"},
                              {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", pf.path("audio.raw")},
                               {"ENG_WIDESCREEN", "1"}, {"TO_WIDELOG", "1"}},
                              60);
    std::string log = pf.read_file("testgame_older.log");
    EXPECT_EQ(st, 0) << log;
    EXPECT_TRUE(has(log, "[WIDE2D] E 83: sky chain 8 slices, neighbours drawn left 0 right 0, guessed left 1 right 1, "
                         "missing left 0 right 0\n"))
        << log;
    EXPECT_FALSE(has(pf.read_file("testgame_older_controls.cfg"), "widescreen")) << "the override was saved";
}

// Headless GL: the hidden context, and the gate against the software picture.
TEST(TestGameOlderWindow, GlGateComparesWithTheSoftwarePicture) {
    ProgramFolder pf(ENG_TO_BIN, "testgame_older.log");
    ASSERT_TRUE(pf.copy_folder(std::string(ENG_TO_DIR) + "/extracted", "extracted"));
    int st = pf.run_on_screen(640, 480, {"extracted", "--frames", "20", "--glgate", "10", "gate"}, {}, 60);
    std::string log = pf.read_file("testgame_older.log");
    EXPECT_EQ(st, 0) << log;
    EXPECT_TRUE(has(log, "[GL] headless: llvmpipe")) << log;
    EXPECT_TRUE(has(log, "mean error 0.0000/255, identical 100.000 % (0 px differ)\n")) << log;
    EXPECT_TRUE(has(log, "[GLGATE] 2 frames: mean error 0.0000/255")) << log;
    EXPECT_EQ(pf.file_size("gate/f00009_gl.ppm"), 15 + 714240);
    EXPECT_EQ(pf.file_size("gate/f00009_sw.ppm"), 15 + 714240);
    EXPECT_TRUE(pf.exists("gate/f00019_quads.txt"));
    // Every frame, no folder: one line a frame with its counts, then the totals.
    st = pf.run_on_screen(640, 480, {"extracted", "--frames", "3", "--glgate", "1"}, {}, 60);
    log = pf.read_file("testgame_older.log");
    EXPECT_EQ(st, 0) << log;
    for (const char* f : {"f00000", "f00001", "f00002"})
        EXPECT_TRUE(has(log, std::string("[GLGATE] ") + f + " quads ")) << f << "\n" << log;
    EXPECT_TRUE(has(log, " zmix 0 shadow-px ")) << log;
    EXPECT_TRUE(has(log, "[GLGATE] 3 frames: mean error 0.0000/255, identical 100.0000 % of 714240 px; worst frame f"))
        << log;
}

// Headless GL shots take ENG_WIDESCREEN and ENG_WIDE_HUD for the run; no settings file is
// written. The HUD sprite at the top left moves into the left margin only with the wide HUD.
TEST(TestGameOlderWindow, HeadlessRunsTakeTheWideOverrides) {
    for (const char* hud : {"1", "0"}) {
        ProgramFolder pf(ENG_TO_BIN, "testgame_older.log");
        ASSERT_TRUE(pf.copy_folder(std::string(ENG_TO_DIR) + "/extracted", "extracted"));
        int st = pf.run_on_screen(640, 480, {"extracted", "--frames", "10", "--glshots", "gl", "10", "1920x1080"},
                                  {{"ENG_WIDESCREEN", "1"}, {"ENG_WIDE_HUD", hud}, {"TO_WIDELOG", "1"}}, 60);
        std::string log = pf.read_file("testgame_older.log");
        EXPECT_EQ(st, 0) << log;
        EXPECT_TRUE(has(log, "[WIDE2D] E 83: sky chain 8 slices")) << log;
        EXPECT_FALSE(pf.exists("testgame_older_controls.cfg"));
        const std::string ppm = pf.read_file("gl/f00009_gl.ppm");
        const std::string head = "P6\n1920 1080\n255\n";
        ASSERT_EQ(ppm.size(), head.size() + 1920 * 1080 * 3) << hud;
        // Board column -70, row 16 (2.90 x 2.25 pixels each).
        const unsigned char* p = (const unsigned char*)ppm.data() + head.size() + (37 * 1920 + 37) * 3;
        if (hud[0] == '1') EXPECT_TRUE(p[0] >= 200 && p[2] <= 60) << hud << " " << (int)p[0] << " " << (int)p[2];
        else EXPECT_GE(p[2], 200) << "sky expected";
    }
}

// No arguments: a window on the ROMs of "roms" (the "extracted" folder is incomplete), no
// frame limit; SIGTERM ends the run through the host's quit and the NVRAM is saved.
TEST(TestGameOlderWindow, NoArgumentsRunUntilSigtermAndSaveTheNvram) {
    ProgramFolder pf(ENG_TO_BIN, "testgame_older.log");
    ASSERT_TRUE(pf.copy_folder(std::string(ENG_TO_DIR) + "/extracted", "roms"));
    ASSERT_TRUE(pf.copy_folder(std::string(ENG_TO_DIR) + "/extracted", "extracted"));
    ASSERT_TRUE(pf.write_file("extracted/to_drixo.bin", "short"));
    // $$ is the shell that becomes the program.
    const std::string term =
        "until grep -q 'GL picture: on' testgame_older.log 2>/dev/null; do sleep 0.2; done; sleep 2; kill -TERM $$";
    int st = pf.run_on_screen(1024, 768, {}, {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", pf.path("audio.raw")}},
                              60, term);
    std::string log = pf.read_file("testgame_older.log");
    EXPECT_EQ(st, 0) << log;
    EXPECT_TRUE(has(log, "[HOST] OpenGL: ")) << log;
    EXPECT_TRUE(has(log, "[TO] NVRAM saved to testgame_older.nv\n")) << log;
    EXPECT_EQ(pf.file_size("testgame_older.nv"), 8192);
    EXPECT_FALSE(pf.exists("testgame_older.nv.tmp"));
}

// The software picture drawn at 1000 x 960: LV_SCALE=nearest shows every board pixel
// unblended; the automatic pre-scale (x3 by x2, then linear) blends at pixel edges.
TEST(TestGameOlderWindow, ScaleModesOfTheSoftwarePicture) {
    for (const char* scale : {"nearest", ""}) {
        ProgramFolder pf(ENG_TO_BIN, "testgame_older.log");
        ASSERT_TRUE(pf.copy_folder(std::string(ENG_TO_DIR) + "/extracted", "extracted"));
        std::vector<std::pair<std::string, std::string>> env = {{"TO_PICTURE", "sw"}};
        if (*scale) env.push_back({"LV_SCALE", scale});
        int st = pf.run_on_screen(640, 480,
                                  {"extracted", "--frames", "10", "--glshots", "gl", "10", "1000x960", "--shots", "sw", "10"},
                                  env, 60);
        ASSERT_EQ(st, 0) << pf.read_file("testgame_older.log") << pf.dir();
        const std::string gl = pf.read_file("gl/f00009_gl.ppm"), sw = pf.read_file("sw/f00009.ppm");
        const size_t gh = std::string("P6\n1000 960\n255\n").size(), sh = 15;
        ASSERT_EQ(gl.size(), gh + 1000 * 960 * 3) << scale;
        ASSERT_EQ(sw.size(), sh + 496 * 480 * 3) << scale;
        long differ = 0;
        for (int y = 0; y < 960; y++)
            for (int x = 0; x < 1000; x++) {
                // A pixel centre exactly on a texel edge may take either texel.
                int bx = (2 * x + 1) * 496 / 2000, by = (2 * y + 1) * 480 / 1920;
                bool edge = (2 * x + 1) * 496 % 2000 == 0;
                auto same = [&](int tx) {
                    return gl.compare(gh + ((size_t)y * 1000 + x) * 3, 3, sw, sh + ((size_t)by * 496 + tx) * 3, 3) == 0;
                };
                differ += !same(bx) && !(edge && same(bx - 1));
            }
        if (*scale) EXPECT_EQ(differ, 0) << scale;
        else EXPECT_GT(differ, 1000) << "no blending in the automatic mode";
    }
}

}  // namespace

namespace {

// The Controls and Debug pages of the shared menu over the held game: the menu opened on
// the page by the host's script, one window shot each, the page's title highlighted. On
// Controls, Right on the dead zone row is saved in the settings file.
TEST(TestGameOlderWindow, ControlsAndDebugPagesInTheMenu) {
    struct Case {
        const char* open;  // frame:page:item
        const char* keys;
        int title_x0, title_x1;  // the page's title on the bar (1280 x 960)
        int item_x0, item_y;     // the selected item's name cell
    } cases[] = {{"10:3:19", "r", 250, 350, 260, 503}, {"10:4:0", "", 356, 430, 370, 50}};
    for (const Case& c : cases) {
        ProgramFolder pf(ENG_TO_BIN, "testgame_older.log");
        ASSERT_TRUE(pf.copy_folder(std::string(ENG_TO_DIR) + "/extracted", "extracted"));
        pf.run_on_screen(1280, 1024, {"extracted", "--window", "2"}, {{"TO_MENU_AT", c.open}, {"TO_MENU_KEYS", c.keys}, {"TO_WINSHOT", "40"}}, 6);
        std::string log = pf.read_file("testgame_older.log");
        ASSERT_TRUE(has(log, "[HOST] saved screenshots/to_window_40.ppm (1280x960)\n")) << log;
        std::string ppm = pf.read_file("screenshots/to_window_40.ppm");
        ASSERT_EQ(ppm.compare(0, 15, "P6\n1280 960\n255"), 0);
        const unsigned char* px = (const unsigned char*)ppm.data() + 16;
        // Orange pixels along a row from x0 to x1 (the highlight behind the text).
        auto orange = [&](int x0, int x1, int y) {
            int n = 0;
            for (int x = x0; x < x1; x++) {
                const unsigned char* p = px + ((size_t)y * 1280 + x) * 3;
                n += p[0] > 200 && p[1] > 120 && p[2] < 100;
            }
            return n;
        };
        EXPECT_GT(orange(c.title_x0, c.title_x1, 12), 20) << c.open;
        EXPECT_EQ(orange(c.title_x1 + 60, c.title_x1 + 160, 12), 0) << c.open << ": one title lit";
        EXPECT_GT(orange(c.item_x0, c.item_x0 + 160, c.item_y), 50) << c.open;
        if (c.keys[0]) {
            EXPECT_TRUE(has(pf.read_file("testgame_older_controls.cfg"), "ts_deadzone = 20\n"));
        }
    }
}

}  // namespace
