// testgame_mips in a window under Xvfb (1920x1080, dummy audio): the start lines, F12 and
// P sent as XTest keys, SIGTERM as the quit, window shots at an unfitted scale, and the
// second instance's settings copy; a window shot shows the 3D scene.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "tests/e2e/run_program.h"

namespace {

const std::string kExe = TM_EXE;
const std::string kExtracted = std::string(TM_BUILD_DIR) + "/extracted";
// The settings every run starts from: no output server (the port is another test's).
const std::string kBaseCfg = "out_net = 0\n";

// Waits for the window, runs the keys, then ends the program as a desktop's logout does.
std::string keys_then_term(const std::string& keys) {
    return "xdotool search --sync --name 'MIPS' >/dev/null; sleep 1.5; " + keys + " kill -TERM $$";
}

size_t count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
    return n;
}

struct MipsWindow : testing::Test {
    ProgramFolder pf{kExe, "testgame_mips.log"};
    void SetUp() override {
        ASSERT_TRUE(pf.copy_folder(kExtracted, "extracted"));
        ASSERT_TRUE(pf.write_file("testgame_mips.cfg", kBaseCfg));
    }
    int run(const std::string& beside, const std::vector<std::pair<std::string, std::string>>& env = {}) {
        return pf.run_on_screen(1920, 1080, {}, env, 60, beside);
    }
};

TEST_F(MipsWindow, StartLinesScreenshotsPauseAndQuit) {
    int status = run(keys_then_term("xdotool key F12; sleep 0.5; xdotool key p; sleep 0.5; xdotool keydown p; "
                                    "sleep 1.2; xdotool keyup p; sleep 0.5;"));
    std::string log = pf.read_file("testgame_mips.log");
    EXPECT_EQ(status, 0) << log;
    EXPECT_NE(log.find("[HOST] OpenGL: "), std::string::npos) << log;
    EXPECT_NE(log.find(" Hz, timer-paced at 59.906 Hz\n"), std::string::npos) << log;
    EXPECT_NE(log.find("; menu pages: File Display Audio Controls"), std::string::npos) << log;
    EXPECT_NE(log.find("[HOST] screenshot screenshots/testgame_mips_0000.ppm\n"), std::string::npos) << log;
    EXPECT_EQ(pf.read_file("screenshots/testgame_mips_0000.ppm").substr(0, 15), "P6\n640 480\n255\n");
    EXPECT_EQ(pf.file_size("screenshots/testgame_mips_0000.ppm"), 15 + 640 * 480 * 3);
    // A tap pauses, a hold resumes once: no repeats.
    EXPECT_EQ(count(log, "[HOST] paused\n"), 1u) << log;
    EXPECT_EQ(count(log, "[HOST] running\n"), 1u) << log;
    EXPECT_LT(log.find("[HOST] paused\n"), log.find("[HOST] running\n"));
    EXPECT_NE(log.find("[HOST] quit\n"), std::string::npos) << log;
    EXPECT_EQ(pf.file_size("testgame_mips_backup.nv"), 8 + 65536 + 4);

    // A second run counts on past the shot already there.
    status = run(keys_then_term("xdotool key F12; sleep 0.5;"));
    log = pf.read_file("testgame_mips.log");
    EXPECT_EQ(status, 0) << log;
    EXPECT_NE(log.find("[HOST] screenshot screenshots/testgame_mips_0001.ppm\n"), std::string::npos) << log;
    EXPECT_TRUE(pf.exists("screenshots/testgame_mips_0000.ppm"));
}

TEST_F(MipsWindow, WindowShotAtAnUnfittedScale3) {
    int status = run("while [ ! -s win.ppm ]; do sleep 0.2; done; sleep 0.3; kill -TERM $$",
                     {{"ENG_DISP_NOFIT", "1"}, {"TM_WINDOW", "0,0,3"}, {"TM_WINSHOT", "win.ppm:30"}});
    std::string log = pf.read_file("testgame_mips.log");
    EXPECT_EQ(status, 0) << log;
    EXPECT_NE(log.find("[HOST] window -> win.ppm\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("does not fit"), std::string::npos) << log;
    const std::string shot = pf.read_file("win.ppm");
    ASSERT_EQ(shot.substr(0, 17), "P6\n1920 1440\n255\n");
    ASSERT_EQ(shot.size(), 17u + 1920 * 1440 * 3);
    // The game set up its layers and palette from power-on: the 3D scene stands in many
    // colours over the background, which is the commonest colour and not all of it.
    std::map<uint32_t, size_t> colours;
    for (size_t at = 17; at + 3 <= shot.size(); at += 3)
        colours[(uint8_t)shot[at] << 16 | (uint8_t)shot[at + 1] << 8 | (uint8_t)shot[at + 2]]++;
    size_t background = 0;
    for (const auto& [rgb, n] : colours) background = std::max(background, n);
    EXPECT_GE(colours.size(), 16u);
    EXPECT_GT(1920 * 1440 - background, 1920u * 1440 / 8) << "the 3D layer covers too little";
}

TEST_F(MipsWindow, TwoCopiesOnOneSeamedScreenTakeTheRightHalf) {
    // One display twice as wide as a monitor: the largest scale that fits twice.
    int status = pf.run_on_screen(3840, 1080, {}, {{"TM_2P", "2:0"}, {"ENG_DISPLAY_HZ", "5000"}}, 60,
                                  keys_then_term("xdotool search --name MIPS getwindowgeometry > geometry.txt;"));
    std::string log = pf.read_file("testgame_mips.log");
    EXPECT_EQ(status, 0) << log;
    EXPECT_NE(log.find("[HOST] two players on this computer: one monitor, right half, 1280x960\n"),
              std::string::npos)
        << log;
    std::string geometry = pf.read_file("geometry.txt");
    EXPECT_NE(geometry.find("Position: 2560,60 "), std::string::npos) << geometry;  // at the right edge
    EXPECT_NE(geometry.find("Geometry: 1280x960"), std::string::npos) << geometry;
    // A display rate outside 1..1000 counts as unknown.
    EXPECT_NE(log.find("; display 0 Hz, timer-paced at 59.906 Hz\n"), std::string::npos) << log;
}

TEST_F(MipsWindow, SecondInstanceCopiesTheSettingsWithoutTheGunDevices) {
    ASSERT_TRUE(pf.write_file("testgame_mips.cfg", kBaseCfg + "gun_device = 1 mouse0\nvolume = 80\ngun_device_2 = x\n"));
    const std::vector<std::pair<std::string, std::string>> env = {{"TM_INSTANCE", "2"}};
    int status = run(keys_then_term(""), env);
    std::string log = pf.read_file("testgame_mips_2.log");
    EXPECT_EQ(status, 0) << log;
    EXPECT_NE(log.find("[HOST] testgame_mips_2.cfg made from testgame_mips.cfg\n"), std::string::npos) << log;
    std::string copy = pf.read_file("testgame_mips_2.cfg");
    EXPECT_EQ(copy.find("gun_device"), std::string::npos) << copy;
    EXPECT_NE(copy.find("volume = 80\n"), std::string::npos) << copy;
    // A second start leaves the copy alone.
    ASSERT_TRUE(pf.write_file("testgame_mips_2.cfg", "out_net = 0\nvolume = 55\n"));
    status = run(keys_then_term(""), env);
    log = pf.read_file("testgame_mips_2.log");
    EXPECT_EQ(status, 0) << log;
    EXPECT_EQ(log.find("made from"), std::string::npos) << log;
    EXPECT_NE(pf.read_file("testgame_mips_2.cfg").find("volume = 55\n"), std::string::npos);
}

TEST_F(MipsWindow, MenuExitFromTheTestLetters) {
    int status = run("sleep 50", {{"TM_MENU_AT", "120:0:2"}, {"TM_MENU_KEYS", "o"}});
    std::string log = pf.read_file("testgame_mips.log");
    EXPECT_EQ(status, 0) << log;
    EXPECT_NE(log.find("[HOST] quit\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("[HOST] no menu"), std::string::npos) << log;
}

// A window shot of each open page; MB_MENU_SHOTS=dir keeps them there to be looked at.
TEST_F(MipsWindow, WindowShotsOfTheOpenPages) {
    const char* keep = getenv("MB_MENU_SHOTS");
    for (int page = 0; page < 4; page++) {
        SCOPED_TRACE(page);
        std::string shot = "page" + std::to_string(page) + ".ppm";
        unlink(pf.path(shot).c_str());
        int status = run("while [ ! -s " + shot + " ]; do sleep 0.2; done; sleep 0.3; kill -TERM $$",
                         {{"TM_MENU_AT", "30:" + std::to_string(page) + ":1"}, {"TM_WINSHOT", shot + ":60"}});
        std::string log = pf.read_file("testgame_mips.log");
        EXPECT_EQ(status, 0) << log;
        EXPECT_NE(log.find("[HOST] window -> " + shot + "\n"), std::string::npos) << log;
        std::string ppm = pf.read_file(shot);
        ASSERT_EQ(ppm.substr(0, 15), "P6\n1280 960\n255") << ppm.substr(0, 20);
        EXPECT_EQ(ppm.size(), 16u + 1280 * 960 * 3);
        if (keep) {
            std::string cmd = std::string("cp '") + pf.path(shot) + "' '" + keep + "/'";
            EXPECT_EQ(system(cmd.c_str()), 0);
        }
    }
}

// A click on the picture (XTest, through xdotool) is the trigger at that place: the
// recording has the switch word's trigger bit with the aim ports of that point.
TEST_F(MipsWindow, AClickOnThePictureIsRecordedAsTheTriggerThere) {
    // The 1280x960 window: a quarter down, three quarters across.
    int status = run(keys_then_term("xdotool search --name MIPS mousemove --window %1 960 240; sleep 0.5; "
                                    "xdotool mousedown 1; sleep 0.5; xdotool mouseup 1; sleep 0.5;"));
    std::string log = pf.read_file("testgame_mips.log");
    EXPECT_EQ(status, 0) << log;
    const std::string rec = pf.read_file("testgame_mips_last.rec");
    // X = trunc(0.75 x 733 + 91), Y = trunc(0.25 x 247 + 38) on the test game's ranges.
    EXPECT_NE(rec.find(" 0010 640 99 0\n"), std::string::npos) << rec;
    EXPECT_NE(rec.find(" 0000 640 99 0\n"), std::string::npos) << "released over the picture: " << rec;
}

// The GPU path: its start line, the size a scale-2 window gives it, F12 at that size, and
// the comparison gate against the software picture within the limits (mean channel
// difference at most 0.5, at most 0.5% of pixels more than 16 apart).
void expect_gate_lines_within_limits(const std::string& log) {
    int lines = 0;
    for (size_t at = log.find("[GATE] frame "); at != std::string::npos; at = log.find("[GATE] frame ", at + 1)) {
        unsigned frame = 0;
        int polygons = 0, max = 0;
        double mean = 0, pct = 0;
        long differ = 0, over = 0;
        ASSERT_EQ(sscanf(log.c_str() + at, "[GATE] frame %u: %d polygons; mean %lf/255, %ld px differ, %ld px > 16 (%lf%%), max %d",
                         &frame, &polygons, &mean, &differ, &over, &pct, &max),
                  7)
            << log.substr(at, 120);
        EXPECT_GT(polygons, 0);
        EXPECT_LE(mean, 0.5) << log.substr(at, 120);
        EXPECT_LE(pct, 0.5) << log.substr(at, 120);
        lines++;
    }
    EXPECT_GE(lines, 2) << log;
}

TEST_F(MipsWindow, GpuPictureAtScaleTwoScreenshotAndGate) {
    ASSERT_EQ(mkdir(pf.path("gate").c_str(), 0777), 0);
    ASSERT_TRUE(pf.write_file("testgame_mips.cfg", kBaseCfg + "resolution = 1280x960\n"));
    int status = run("while [ ! -s gate/gpufull_00020.ppm ]; do sleep 0.2; done; sleep 0.5; xdotool key F12; sleep 1; "
                     "kill -TERM $$",
                     {{"ENG_DISP_NOFIT", "1"}, {"TM_WINDOW", "0,0,2"}, {"TM_GPU_GATE", "gate:10"},
                      {"LP_NUM_THREADS", "2"}});
    std::string log = pf.read_file("testgame_mips.log");
    EXPECT_EQ(status, 0) << log;
    const size_t start = log.find("[GPU] the picture is drawn on the GPU (llvmpipe");
    ASSERT_NE(start, std::string::npos) << log;
    EXPECT_EQ(log.substr(log.find(", GLSL ", start), 7), ", GLSL ");
    EXPECT_NE(log.find("), internal resolution 640 x 480\n", start), std::string::npos) << log;
    EXPECT_NE(log.find("[GPU] internal resolution 1280 x 960\n"), std::string::npos) << log;
    EXPECT_EQ(pf.read_file("screenshots/testgame_mips_0000.ppm").substr(0, 16), "P6\n1280 960\n255\n");
    EXPECT_EQ(pf.file_size("screenshots/testgame_mips_0000.ppm"), 16 + 1280 * 960 * 3);
    expect_gate_lines_within_limits(log);
    EXPECT_EQ(pf.read_file("gate/gpufull_00020.ppm").substr(0, 16), "P6\n1280 960\n255\n");
    EXPECT_EQ(pf.file_size("gate/gpu_00020.ppm"), 15 + 640 * 480 * 3);
}

TEST_F(MipsWindow, GpuOffKeepsTheSoftwarePicture) {
    int status = run(keys_then_term("xdotool key F12; sleep 0.5;"), {{"TM_GPU", "0"}});
    std::string log = pf.read_file("testgame_mips.log");
    EXPECT_EQ(status, 0) << log;
    EXPECT_NE(log.find("[GPU] off (TM_GPU=0): the software picture\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("drawn on the GPU"), std::string::npos) << log;
    EXPECT_EQ(pf.file_size("screenshots/testgame_mips_0000.ppm"), 15 + 640 * 480 * 3);
}

// Without a window the gate opens its hidden window with a renderer of its own.
TEST_F(MipsWindow, WindowlessGateDrawsWithItsOwnRenderer) {
    ASSERT_EQ(mkdir(pf.path("gate").c_str(), 0777), 0);
    int status = pf.run_on_screen(640, 480, {"reset", "0x8000000"},
                                  {{"TM_GPU_GATE", "gate:20"}, {"LP_NUM_THREADS", "2"}, {"TM_GATE_TEXTMASK", "1"},
                                   {"TM_GATE_WIDEPOLYS", "1"}},
                                  60);
    std::string log = pf.read_file("testgame_mips.log");
    EXPECT_EQ(status, 0) << log;
    EXPECT_EQ(log.find("[GATE] no GPU renderer"), std::string::npos) << log;
    expect_gate_lines_within_limits(log);
    EXPECT_TRUE(pf.exists("gate/gpu_00020.ppm"));
    EXPECT_FALSE(pf.exists("gate/gpufull_00020.ppm"));  // native size
    EXPECT_EQ(pf.file_size("gate/text_00020.ppm"), 15 + 640 * 480 * 3);
    EXPECT_NE(log.find(" blend, prioverchar 0:"), std::string::npos) << log;
}

}  // namespace
