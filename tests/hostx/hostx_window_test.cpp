// testgame_enhanced in a window on a virtual X display: the menu on Escape (seen in the
// window shot), the pause key, and File > Exit ending the run with status 0.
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

TeRun run(ProgramFolder& pf, const std::vector<std::pair<std::string, std::string>>& env, int timeout_s) {
    std::vector<std::pair<std::string, std::string>> e = env;
    bool driver = false;
    for (const auto& kv : e) driver = driver || kv.first == "SDL_AUDIODRIVER";
    if (!driver) e.push_back({"SDL_AUDIODRIVER", "dummy"});
    TeRun r;
    r.status = pf.run_on_screen(1920, 1080, {}, e, timeout_s);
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

}  // namespace
