// testgame_mips's caption in a window under Xvfb: with the table the build writes beside
// it, the English line stands over the caption while it is steady and is gone once the
// caption changes every frame; the dump folder gets the untranslated steady block; without
// the table the program says so and runs on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "games/testgame_mips/testgame_mips.h"
#include "tests/e2e/run_program.h"

namespace {

const std::string kExe = TM_EXE;
const std::string kBuild = TM_BUILD_DIR;

struct Shot {
    int w = 0, h = 0;
    std::string rgb;
    bool load(const std::string& ppm) {
        int used = 0;
        if (sscanf(ppm.c_str(), "P6\n%d %d\n255\n%n", &w, &h, &used) != 2 || used == 0) return false;
        rgb = ppm.substr((size_t)used);
        return rgb.size() == (size_t)w * (size_t)h * 3;
    }
    // Pixels of the rectangle within tol of the colour.
    long count(int x0, int y0, int x1, int y1, int r, int g, int b, int tol) const {
        long n = 0;
        for (int y = y0; y < y1 && y < h; y++)
            for (int x = x0; x < x1 && x < w; x++) {
                const uint8_t* p = (const uint8_t*)rgb.data() + ((size_t)y * (size_t)w + (size_t)x) * 3;
                if (abs(p[0] - r) <= tol && abs(p[1] - g) <= tol && abs(p[2] - b) <= tol) n++;
            }
        return n;
    }
};

struct MipsSubtitleWindow : testing::Test {
    ProgramFolder pf{kExe, "testgame_mips.log"};
    void SetUp() override {
        ASSERT_TRUE(pf.copy_folder(kBuild + "/extracted", "extracted"));
        ASSERT_TRUE(pf.write_file("testgame_mips.cfg", "out_net = 0\n"));
    }
};

TEST_F(MipsSubtitleWindow, TheEnglishLineOverTheSteadyCaptionOnly) {
    std::string table;
    {
        FILE* f = fopen((kBuild + "/testgame_mips_subtitles.txt").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buf[512];
        size_t n = fread(buf, 1, sizeof buf, f);
        fclose(f);
        table.assign(buf, n);
    }
    ASSERT_TRUE(pf.write_file("testgame_mips_subtitles.txt", table));
    int status = pf.run_on_screen(1920, 1080, {},
                                  {{"TM_WINSHOTS", "shots:100"}, {"TM_SUBLOG", "dumps"}}, 60,
                                  "mkdir -p shots dumps; while [ ! -s shots/w000300.ppm ]; do sleep 0.2; done; "
                                  "sleep 0.3; kill -TERM $$");
    std::string log = pf.read_file("testgame_mips.log");
    EXPECT_EQ(status, 0) << log;
    EXPECT_NE(log.find("[SUB] 1 subtitles from testgame_mips_subtitles.txt\n"), std::string::npos) << log;

    // 1280 x 960: rows of 32 pixels; the 40-pixel menu font.
    Shot steady, changing;
    ASSERT_TRUE(steady.load(pf.read_file("shots/w000100.ppm")));
    ASSERT_TRUE(changing.load(pf.read_file("shots/w000300.ppm")));
    ASSERT_EQ(steady.w, 1280);
    ASSERT_EQ(steady.h, 960);
    const int row = 32, caption_y = TM_CAPTION_ROW * row;
    // The box ends 4 pixels above the row over the caption; its text colour only there.
    const int box_bottom = (TM_CAPTION_ROW - 1) * row - 4;
    EXPECT_GT(steady.count(0, box_bottom - 60, 1280, box_bottom, 255, 245, 200, 40), 200);
    EXPECT_EQ(steady.count(0, caption_y, 1280, 960, 255, 245, 200, 40), 0);
    EXPECT_EQ(changing.count(0, box_bottom - 60, 1280, box_bottom, 255, 245, 200, 40), 0);
    // The caption itself, pen 1 of the test game's palette, on screen in both.
    EXPECT_GT(steady.count(18, caption_y, 370, caption_y + row, 70, 137, 229, 8), 1000);
    EXPECT_GT(changing.count(18, caption_y, 370, caption_y + row, 70, 137, 229, 8), 1000);

    // Only the frame counter's cell is untranslated and steady for ten frames: one dump.
    size_t at = log.find("[SUB] new ");
    ASSERT_NE(at, std::string::npos) << log;
    unsigned key = 0, frame = 0;
    ASSERT_EQ(sscanf(log.c_str() + at, "[SUB] new %08X frame %u rows 0-0 cols 0-0\n", &key, &frame), 2) << log;
    EXPECT_EQ(log.find("[SUB] new ", at + 1), std::string::npos) << log;
    char name[32];
    snprintf(name, sizeof name, "dumps/%08X.pgm", key);
    EXPECT_EQ(pf.read_file(name), std::string("P5\n16 16\n255\n") + std::string(256, (char)255));
}

TEST_F(MipsSubtitleWindow, NoTableNoSubtitles) {
    int status = pf.run_on_screen(1920, 1080, {}, {{"TM_WINSHOT", "shot.ppm:30"}}, 60,
                                  "while [ ! -s shot.ppm ]; do sleep 0.2; done; sleep 0.3; kill -TERM $$");
    std::string log = pf.read_file("testgame_mips.log");
    EXPECT_EQ(status, 0) << log;
    EXPECT_NE(log.find("[SUB] no testgame_mips_subtitles.txt: no subtitles\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("[SUB] new "), std::string::npos) << log;
}

}  // namespace
