// testgame_older in a window on a virtual X display with SDL's disk audio: the host's
// start-up, the software picture in the window shot, and the NVRAM saved at the end.
#include <gtest/gtest.h>

#include <string>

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
}

}  // namespace
