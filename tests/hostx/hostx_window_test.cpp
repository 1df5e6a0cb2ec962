// testgame_enhanced in a window on a virtual X display: the menu on Escape (seen in the
// window shot), the pause key, File > Exit ending the run with status 0, and the light
// gun following a pointer that xdotool moves.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/run_program.h"

namespace {

const std::string kBin = ENG_TE_BIN;
const std::string kDir = ENG_TE_DIR;

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

struct TeRun {
    int status;
    std::string log;
};

TeRun run(ProgramFolder& pf, const std::vector<std::pair<std::string, std::string>>& env, int timeout_s,
          const std::string& beside = "") {
    std::vector<std::pair<std::string, std::string>> e = env;
    bool driver = false;
    for (const auto& kv : e) driver = driver || kv.first == "SDL_AUDIODRIVER";
    if (!driver) e.push_back({"SDL_AUDIODRIVER", "dummy"});
    TeRun r;
    r.status = pf.run_on_screen(1920, 1080, {}, e, timeout_s, beside);
    r.log = pf.read_file("testgame_enhanced.log");
    return r;
}

TEST(HostxWindow, FileExitEndsTheRunWithStatusZero) {
    ProgramFolder pf(kBin, "testgame_enhanced.log");
    ASSERT_TRUE(pf.copy_folder(kDir + "/extracted", "extracted"));
    TeRun r = run(pf, {{"TE_MENU_AT", "20:0:2"}, {"TE_MENU_KEYS", "o"}}, 60);
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(has(r.log, "[HOST] OpenGL: ")) << r.log;
    EXPECT_TRUE(has(r.log, "[TE] quit at frame 20\n")) << r.log;
}

// Held in the menu or the pause, the game never returns: the run ends at the time limit.
TEST(HostxWindow, EscapeOpensTheMenuOverThePicture) {
    ProgramFolder pf(kBin, "testgame_enhanced.log");
    ASSERT_TRUE(pf.copy_folder(kDir + "/extracted", "extracted"));
    TeRun r = run(pf, {{"TE_MENU_AT", "10:-1:0"}, {"TE_MENU_PRESS", "Escape"}, {"TE_WINSHOT", "40"}}, 6);
    ASSERT_TRUE(has(r.log, "[HOST] saved screenshots/testgame_enhanced_window_40.ppm (1280x960)\n")) << r.log;
    std::string ppm = pf.read_file("screenshots/testgame_enhanced_window_40.ppm");
    ASSERT_EQ(ppm.compare(0, 15, "P6\n1280 960\n255"), 0);
    const unsigned char* px = (const unsigned char*)ppm.data() + 16;
    auto at = [&](int x, int y) { return px + ((size_t)y * 1280 + x) * 3; };
    // The menu opens on Display, its title highlighted orange; the frozen picture beside
    // the drop-down is the game's, not the menu's orange.
    const unsigned char* title = at(100, 12);
    EXPECT_GT(title[0], 200);
    EXPECT_GT(title[1], 120);
    EXPECT_LT(title[2], 100);
    const unsigned char* picture = at(800, 600);
    EXPECT_LT(picture[0], 120);
    EXPECT_FALSE(has(r.log, "[TE] quit at frame")) << r.log;
}

TEST(HostxWindow, PPauses) {
    ProgramFolder pf(kBin, "testgame_enhanced.log");
    ASSERT_TRUE(pf.copy_folder(kDir + "/extracted", "extracted"));
    TeRun r = run(pf, {{"TE_MENU_AT", "10:-1:0"}, {"TE_MENU_PRESS", "P"}}, 4);
    EXPECT_TRUE(has(r.log, "[HOST] paused\n")) << r.log;
    EXPECT_FALSE(has(r.log, "[HOST] running\n")) << r.log;
}

// The sound program's tone reaches the audio device: SDL's disk driver writes what the
// callback drained from the ring.
TEST(HostxWindow, DiskAudioDriverWritesTheTone) {
    ProgramFolder pf(kBin, "testgame_enhanced.log");
    ASSERT_TRUE(pf.copy_folder(kDir + "/extracted", "extracted"));
    TeRun r = run(pf,
                  {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", pf.path("audio.raw")},
                   {"SDL_DISKAUDIODELAY", "1"}, {"TE_MENU_AT", "240:0:2"}, {"TE_MENU_KEYS", "o"}},
                  60);
    EXPECT_EQ(r.status, 0) << r.log;
    std::string raw = pf.read_file("audio.raw");
    ASSERT_GT(raw.size(), 48000u) << r.log;  // at least a quarter second of 16-bit stereo
    size_t loud = 0;
    for (size_t i = 0; i + 1 < raw.size(); i += 2) {
        int16_t v = (int16_t)((uint8_t)raw[i] | (uint8_t)raw[i + 1] << 8);
        if (v > 1000 || v < -1000) loud++;
    }
    // The disk driver drains faster than real time (the gaps are silence): a second of the
    // tone's samples well off silence is enough.
    EXPECT_GT(loud, 96000u) << r.log;
}


// The pointer put a quarter of the way into the window: the gun registers take the aim
// (68 + 626 / 4, 43 + 241 / 4) and the window shot shows the red cross there, nowhere else.
TEST(HostxWindow, MovedPointerAimsTheGunAndDrawsTheCross) {
    ProgramFolder pf(kBin, "testgame_enhanced.log");
    ASSERT_TRUE(pf.copy_folder(kDir + "/extracted", "extracted"));
    TeRun r = run(pf, {{"KVRA_AIMDBG", "1"}, {"TE_WINSHOT", "150"}, {"TE_MENU_AT", "200:0:2"}, {"TE_MENU_KEYS", "o"}},
                  60, "xdotool search --sync --name 'Enhanced Test Game' mousemove --window %1 320 240");
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(has(r.log, "[AIM] src 1 on 1  norm 0.250,0.250  port 224,103  buttons 0x0\n")) << r.log;
    ASSERT_TRUE(has(r.log, "[HOST] saved screenshots/testgame_enhanced_window_150.ppm (1280x960)\n")) << r.log;
    std::string ppm = pf.read_file("screenshots/testgame_enhanced_window_150.ppm");
    ASSERT_EQ(ppm.compare(0, 15, "P6\n1280 960\n255"), 0);
    const unsigned char* px = (const unsigned char*)ppm.data() + 16;
    auto red_in = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                const unsigned char* p = px + ((size_t)y * 1280 + x) * 3;
                n += p[0] > 240 && p[1] < 60 && p[2] < 60;  // the cross's red, not the sprites' orange
            }
        return n;
    };
    // The cross's arms run 12 to 40 pixels out from the aim (a 960-line picture / 24).
    EXPECT_GT(red_in(320 + 14, 237, 320 + 38, 244), 20);  // right arm
    EXPECT_GT(red_in(317, 240 + 14, 324, 240 + 38), 20);  // lower arm
    EXPECT_EQ(red_in(320 - 8, 240 - 8, 320 + 8, 240 + 8), 0) << "the gap at the aim";
    EXPECT_EQ(red_in(0, 400, 1280, 960), 0) << "no cross elsewhere";
}

}  // namespace
